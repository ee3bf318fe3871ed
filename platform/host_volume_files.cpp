#include "platform/services.h"
#include "platform/volume_files.h"
#include "platform/volumes.h"

namespace kmp::platform {

OpenedFile HostVolumeFiles::Open(const std::string& path, FileOpenMode mode) {
    const auto host = GetVolumes().HostPath(path);
    if (!host) return {nullptr, kErrorPathNotFound};
    return OpenHostFile(*host, mode, true);
}

RequestResult HostVolumeFiles::Delete(const std::string& path) {
    const auto host = GetVolumes().HostPath(path);
    if (!host) return RequestResult::Failure(kErrorPathNotFound);
    return DeleteHostFile(*host);
}

bool HostVolumeFiles::Exists(const std::string& path) {
    const auto host = GetVolumes().HostPath(path);
    return host && IsHostFile(*host);
}

}  // namespace kmp::platform
