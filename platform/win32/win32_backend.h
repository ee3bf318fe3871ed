#pragma once
// The whole Windows backend, installed by the Windows programs as the bench is installed by
// the Linux ones. A seam piece this backend does not hold yet keeps the default of
// platform/services.h.
#include <memory>

#include "platform/services.h"

namespace kmp::platform::win32 {

// Once at start-up, before any window or thread: an empty card-reader letter never raises the
// system's "no disk" box during a refresh, and no failed open raises one either.
void PrepareProcess();

class Win32Backend {
public:
    // `fallbackResources`: the images the program file does not hold (the folder provider).
    explicit Win32Backend(Resources& fallbackResources);
    ~Win32Backend();
    Win32Backend(const Win32Backend&) = delete;
    Win32Backend& operator=(const Win32Backend&) = delete;

    // Every piece of the backend, for Install or ScopedServices.
    [[nodiscard]] Services AsServices() const;

private:
    struct Pieces;
    std::unique_ptr<Pieces> pieces_;
};

}  // namespace kmp::platform::win32
