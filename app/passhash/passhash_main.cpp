// Prints the settings line that stores a pass phrase as its salted hash, for the "setting"
// section of DVMassProd.ini:  kmp_passhash [--customer]
// The phrase is read from the terminal without echo (asked twice), or as one line from a pipe.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "console/engineering_lock.h"
#include "platform/pass_hash.h"

namespace {

// Echo off for the scope, where standard input is a terminal.
class NoEcho {
public:
    // Each early return leaves active_ false, so the destructor then leaves the terminal alone.
    NoEcho() {
        if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards input that was typed before echo went off, so it cannot become
        // part of the phrase.
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~NoEcho() {
        if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    // A copy would restore the terminal a second time, possibly while echo should still be off.
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

void Wipe(std::string& text) {
    // Writes through a volatile pointer are kept, although the text is cleared right afterwards
    // and nobody reads the zeros.
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}

bool ReadPhrase(const char* prompt, std::string& phrase) {
    const bool terminal = isatty(STDIN_FILENO) != 0;
    // Prompts go to standard error, so that standard output can be redirected and holds the
    // settings line alone.
    if (terminal) std::cerr << prompt << std::flush;
    bool ok = false;
    {
        // The inner block ends the quiet scope before the line break is written. The break is
        // needed because the operator's Enter was not echoed.
        const NoEcho quiet;
        ok = static_cast<bool>(std::getline(std::cin, phrase));
    }
    if (terminal) std::cerr << '\n';
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    bool customer = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--customer") {
            customer = true;
        } else {
            std::cerr << "usage: kmp_passhash [--customer]\n";
            return 2;
        }
    }
    std::string phrase;
    if (!ReadPhrase("Pass phrase: ", phrase) || phrase.empty()) {
        std::cerr << "kmp_passhash: no pass phrase given\n";
        Wipe(phrase);
        return 1;
    }
    if (isatty(STDIN_FILENO) != 0) {
        std::string again;
        const bool read = ReadPhrase("Again: ", again);
        // End of input at the second prompt counts as a difference, too.
        const bool same = read && again == phrase;
        Wipe(again);
        if (!same) {
            std::cerr << "kmp_passhash: the two entries differ\n";
            Wipe(phrase);
            return 1;
        }
    }
    const auto salt = kmp::platform::RandomBytes(16);
    if (!salt) {
        std::cerr << "kmp_passhash: no random salt available\n";
        Wipe(phrase);
        return 1;
    }
    const std::string saltText(salt->begin(), salt->end());
    const auto line = kmp::MakePassHash(phrase, saltText, kmp::kPassHashIterations);
    // Wiped before the result is tested, so that success and failure both leave the phrase
    // cleared.
    Wipe(phrase);
    if (!line) {
        std::cerr << "kmp_passhash: the hash could not be made\n";
        return 1;
    }
    // The option changes only the key name; the hash is made the same way for both.
    std::cout << (customer ? kmp::kCustomerPassHashKey : kmp::kEngPassHashKey) << '=' << *line << '\n';
    return 0;
}
