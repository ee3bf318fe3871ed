/*
 * Launches a helper process on a file and steers it through two named events: the constructor
 * waits on one for readiness, Release sets the other.
 */
#include "support/lock_holder_process.h"

#include "platform_win32/helper_process.h"

namespace kmp::test {

struct LockHolderProcess::Child {
    NamedEvent ready{UniqueName("holder-ready")};
    NamedEvent release{UniqueName("holder-release")};
    std::unique_ptr<HelperProcess> process;
};

LockHolderProcess::LockHolderProcess(const std::filesystem::path& file, bool dieHolding)
    : child_(std::make_unique<Child>()) {
    if (dieHolding) return;
    child_->process = std::make_unique<HelperProcess>("hold-log \"" + file.string() + "\" " + child_->ready.Name() +
                                                      " " + child_->release.Name());
    // A helper that failed to start skips the wait of up to 20 seconds.
    holding_ = child_->process->Started() && child_->ready.WaitMs(20000);
}

LockHolderProcess::~LockHolderProcess() {
    // Must come before the reset, which waits for a helper not yet told to let go.
    Release();
    child_->process.reset();  // waits for it to end
}

void LockHolderProcess::Release() {
    // The process is null when dieHolding skipped the launch.
    if (released_ || !child_->process) return;
    released_ = true;
    child_->release.Set();
}

}  // namespace kmp::test
