/*
 * Hands out scripted operator replies in the order they were queued and logs what was asked.
 * Message answers and text replies wait in separate queues, so queueing one kind does not shift
 * the other. Each call holds the one mutex for its whole body, so under concurrent calls the reply
 * taken belongs to the request just logged.
 */
#include "sim/sim_dialogs.h"

namespace kmp::sim {

platform::MessageAnswer SimDialogs::ShowMessage(const platform::MessageRequest& request) {
    std::lock_guard lock(mutex_);
    messages_.push_back(request);
    if (answers_.empty()) return defaultAnswer_;
    const auto answer = answers_.front();
    answers_.pop_front();
    return answer;
}

std::optional<std::string> SimDialogs::InputBox(const std::string& caption, const std::string& prompt,
                                                const std::string& initial) {
    std::lock_guard lock(mutex_);
    inputBoxes_.push_back(InputBoxCall{caption, prompt, initial});
    if (inputs_.empty()) return initial;
    auto reply = inputs_.front();
    inputs_.pop_front();
    return reply;
}

std::optional<std::string> SimDialogs::MaskedInputBox(const std::string& caption, const std::string& prompt,
                                                      const std::string& initial) {
    std::lock_guard lock(mutex_);
    inputBoxes_.push_back(InputBoxCall{caption, prompt, initial, true});
    if (inputs_.empty()) return initial;
    auto reply = inputs_.front();
    inputs_.pop_front();
    return reply;
}

void SimDialogs::QueueAnswer(platform::MessageAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

void SimDialogs::SetDefaultAnswer(platform::MessageAnswer answer) {
    std::lock_guard lock(mutex_);
    defaultAnswer_ = answer;
}

void SimDialogs::QueueInput(std::optional<std::string> reply) {
    std::lock_guard lock(mutex_);
    inputs_.push_back(std::move(reply));
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on showing
// messages.
std::vector<platform::MessageRequest> SimDialogs::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<InputBoxCall> SimDialogs::InputBoxes() const {
    std::lock_guard lock(mutex_);
    return inputBoxes_;
}

// Drops both logs and the unused replies but leaves defaultAnswer_ alone, so a changed default
// outlives this call.
void SimDialogs::Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    inputBoxes_.clear();
    answers_.clear();
    inputs_.clear();
}

}  // namespace kmp::sim
