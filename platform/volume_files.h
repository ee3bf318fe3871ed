#pragma once
// Files on a volume, by the program's own paths ("E:\targetTestFile.mas"), for the read/write
// test: create new or open existing, without the system's file cache and without sharing;
// transfers of whole buffers; delete. The bench charges each transfer bench time. Paths go
// through the volumes' path rule; a path it refuses fails as not found.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/request_result.h"

namespace kmp::platform {

// An open file. Closing is destruction.
class VolumeFile {
public:
    virtual ~VolumeFile() = default;
    // One transfer at the file's position; `transferred` may fall short of the buffer.
    virtual IoResult Write(std::span<const std::uint8_t> data) = 0;
    virtual IoResult Read(std::span<std::uint8_t> data) = 0;
};

enum class FileOpenMode {
    CreateNew,     // fails with kErrorFileExists when the file is there
    OpenExisting,  // fails with kErrorFileNotFound when it is not
};

struct OpenedFile {
    std::unique_ptr<VolumeFile> file;  // null on failure
    std::uint32_t lastError = 0;
};

class VolumeFiles {
public:
    virtual ~VolumeFiles() = default;
    virtual OpenedFile Open(const std::string& path, FileOpenMode mode) = 0;
    // kErrorFileNotFound when there is no such file.
    virtual RequestResult Delete(const std::string& path) = 0;
    virtual bool Exists(const std::string& path) = 0;
};

// Files on the host at the host paths the installed volumes give (GetVolumes().HostPath).
class HostVolumeFiles final : public VolumeFiles {
public:
    OpenedFile Open(const std::string& path, FileOpenMode mode) override;
    RequestResult Delete(const std::string& path) override;
    bool Exists(const std::string& path) override;
};

VolumeFiles& GetVolumeFiles();

// The host's own file operations behind HostVolumeFiles and the bench's volume files, by host
// path: opened unshared, `unbuffered` past the system's file cache (the caller's buffers then
// aligned and whole sectors). Failures carry the system's error number.
OpenedFile OpenHostFile(const std::filesystem::path& file, FileOpenMode mode, bool unbuffered);
RequestResult DeleteHostFile(const std::filesystem::path& file);
bool IsHostFile(const std::filesystem::path& file);

}  // namespace kmp::platform
