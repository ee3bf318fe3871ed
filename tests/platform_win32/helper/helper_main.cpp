// A second process for the backend tests, started with CreateProcess:
//   exit N                          ends with N
//   sleep MS                        waits MS milliseconds, then ends with 0
//   hold-mutex NAME READY RELEASE   takes the named mutex, signals the event READY, waits for
//                                   the event RELEASE, releases it
//   die-holding NAME READY          takes the named mutex, signals READY, ends without releasing
//   hold-log FILE READY RELEASE     holds FILE as the production log does until RELEASE
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/locked_file.h"
#include "platform/named_mutex.h"
#include "platform/win32/windows_api.h"

namespace {

HANDLE OpenEvent(const char* name) { return ::OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name); }

int HoldUntilReleased(const char* ready, const char* release) {
    HANDLE readyEvent = OpenEvent(ready);
    HANDLE releaseEvent = OpenEvent(release);
    if (readyEvent == nullptr || releaseEvent == nullptr) return 90;
    ::SetEvent(readyEvent);
    ::WaitForSingleObject(releaseEvent, 60000);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 99;
    const std::string_view mode = argv[1];
    if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
    if (mode == "sleep" && argc == 3) {
        ::Sleep(static_cast<DWORD>(std::atoi(argv[2])));
        return 0;
    }
    if (mode == "hold-mutex" && argc == 5) {
        kmp::platform::NamedMutex mutex(argv[2]);
        mutex.lock();
        const int result = HoldUntilReleased(argv[3], argv[4]);
        mutex.unlock();
        return result;
    }
    if (mode == "die-holding" && argc == 4) {
        kmp::platform::NamedMutex mutex(argv[2]);
        mutex.lock();
        HANDLE readyEvent = OpenEvent(argv[3]);
        if (readyEvent != nullptr) ::SetEvent(readyEvent);
        ::ExitProcess(0);  // the mutex is left abandoned
    }
    if (mode == "hold-log" && argc == 5) {
        auto file = kmp::platform::LockedFile::Open(argv[2], kmp::platform::LockedOpen::Existing);
        if (!file) return 91;
        return HoldUntilReleased(argv[3], argv[4]);
    }
    return 98;
}
