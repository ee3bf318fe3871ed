#pragma once
// Operator dialogs on the bench: every message is recorded; answers come from a scripted queue,
// else the default. Safe from any thread; never blocks.
#include <deque>
#include <mutex>
#include <vector>

#include "platform/operator_dialogs.h"

namespace kmp::sim {

struct InputBoxCall {
    std::string caption;
    std::string prompt;
    std::string initial;
    bool masked = false;
};

class SimDialogs final : public platform::OperatorDialogs {
public:
    platform::MessageAnswer ShowMessage(const platform::MessageRequest& request) override;
    std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& initial) override;
    // Recorded as masked; answered from the same queue as the plain box.
    std::optional<std::string> MaskedInputBox(const std::string& caption, const std::string& prompt,
                                              const std::string& initial) override;

    void QueueAnswer(platform::MessageAnswer answer);
    // Without a queued answer: this one (Ok unless set).
    void SetDefaultAnswer(platform::MessageAnswer answer);
    // nullopt = the operator cancels. Without a queued reply the box returns its initial text.
    void QueueInput(std::optional<std::string> reply);

    std::vector<platform::MessageRequest> Messages() const;
    std::vector<InputBoxCall> InputBoxes() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::deque<platform::MessageAnswer> answers_;
    platform::MessageAnswer defaultAnswer_ = platform::MessageAnswer::Ok;
    std::deque<std::optional<std::string>> inputs_;
    std::vector<platform::MessageRequest> messages_;
    std::vector<InputBoxCall> inputBoxes_;
};

}  // namespace kmp::sim
