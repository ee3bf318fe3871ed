#include "platform/win32/win32_transport.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "platform/win32/layouts/aligned_buffer.h"
#include "platform/win32/layouts/drive_layout_translation.h"
#include "platform/win32/layouts/pass_through_block.h"
#include "platform/win32/layouts/pass_through_carrier.h"
#include "platform/win32/layouts/transfer_plan.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"

#include <ntddscsi.h>
#include <winioctl.h>

namespace kmp::platform::win32 {
namespace {

static_assert(sizeof(void*) == 4, "the pass-through block carries a 32-bit buffer address");

// Reads and writes go to the system in pieces of at most this many bytes (whole sectors).
constexpr std::uint64_t kMaxPiece = 0x40000000;
// A verify request carries a 32-bit length.
constexpr std::uint64_t kMaxVerifyPiece = 0x80000000;

struct IoctlAnswer {
    bool ok = false;
    std::uint32_t lastError = 0;
    std::uint32_t returned = 0;
};

class Win32DeviceHandle final : public DeviceHandle {
public:
    explicit Win32DeviceHandle(UniqueHandle handle) : handle_(std::move(handle)) {}

    CommandResult Execute(const CommandRequest& request) override {
        return CarryPassThrough(
            request, [this] { return AlignmentMask(); },
            [this](PassThroughBlock& block, std::span<std::uint8_t>) -> IssueResult {
                // The block goes to the system from the program's own 8 KB-aligned zeroed area.
                AlignedBuffer area(kPassThroughAreaSize);
                if (!area) return {false, ERROR_NOT_ENOUGH_MEMORY};
                std::copy(block.begin(), block.end(), area.bytes().begin());
                DWORD returned = 0;
                const BOOL ok = DeviceIoControl(handle_.Get(), IOCTL_SCSI_PASS_THROUGH_DIRECT, area.bytes().data(),
                                                kPassThroughBlockSize, area.bytes().data(), kPassThroughBlockSize,
                                                &returned, nullptr);
                const IssueResult result{ok != FALSE, ok ? 0u : static_cast<std::uint32_t>(GetLastError())};
                std::copy_n(area.bytes().begin(), block.size(), block.begin());
                return result;
            });
    }

    std::optional<DeviceNumber> QueryDeviceNumber() override {
        std::array<std::uint8_t, kDeviceNumberSize> out{};
        const IoctlAnswer answer = Ioctl(IOCTL_STORAGE_GET_DEVICE_NUMBER, {}, out);
        if (!answer.ok || answer.returned < out.size()) return std::nullopt;
        return ParseDeviceNumber(out);
    }

    std::optional<DiskGeometry> DriveGeometry() override {
        std::array<std::uint8_t, kDiskGeometrySize> out{};
        const IoctlAnswer answer = Ioctl(IOCTL_DISK_GET_DRIVE_GEOMETRY, {}, out);
        if (!answer.ok || answer.returned < out.size()) return std::nullopt;
        return ParseDiskGeometry(out);
    }

    std::optional<PartitionInformation> GetPartitionInfo() override {
        std::array<std::uint8_t, kPartitionInformationExSize> out{};
        const IoctlAnswer answer = Ioctl(IOCTL_DISK_GET_PARTITION_INFO_EX, {}, out);
        if (!answer.ok || answer.returned < out.size()) return std::nullopt;
        return ParsePartitionInformationEx(out);
    }

    RequestResult SetPartitionInfo(const PartitionInfoUpdate& update) override {
        return Request(IOCTL_DISK_SET_PARTITION_INFO_EX, SetPartitionInformationRequest(update));
    }

    RequestResult CreateDisk(const CreateDiskRequest& request) override {
        return Request(IOCTL_DISK_CREATE_DISK, CreateDiskRequestBytes(request));
    }

    std::optional<DriveLayout> GetDriveLayout(LayoutForm form, std::uint32_t maxEntries) override {
        std::vector<std::uint8_t> out(DriveLayoutBufferSize(form, maxEntries), 0);
        const DWORD code = form == LayoutForm::Extended ? IOCTL_DISK_GET_DRIVE_LAYOUT_EX : IOCTL_DISK_GET_DRIVE_LAYOUT;
        const IoctlAnswer answer = Ioctl(code, {}, out);
        if (!answer.ok) return std::nullopt;
        out.resize(std::min<std::size_t>(answer.returned, out.size()));
        return ParseDriveLayout(form, out);
    }

    RequestResult SetDriveLayout(LayoutForm form, const DriveLayout& layout) override {
        std::vector<std::uint8_t> in = DriveLayoutRequest(form, layout);
        // The buffer of the program's own layout requests, whatever the entry count.
        in.resize(std::max(in.size(), DriveLayoutBufferSize(form, kLayoutBufferEntries)), 0);
        const DWORD code = form == LayoutForm::Extended ? IOCTL_DISK_SET_DRIVE_LAYOUT_EX : IOCTL_DISK_SET_DRIVE_LAYOUT;
        return Request(code, in);
    }

    RequestResult UpdateProperties() override { return Request(IOCTL_DISK_UPDATE_PROPERTIES, {}); }
    RequestResult LockVolume() override { return Request(FSCTL_LOCK_VOLUME, {}); }
    RequestResult DismountVolume() override { return Request(FSCTL_DISMOUNT_VOLUME, {}); }
    RequestResult UnlockVolume() override { return Request(FSCTL_UNLOCK_VOLUME, {}); }

    RequestResult VerifyRange(std::uint64_t offset, std::uint64_t length) override {
        do {
            const std::uint64_t piece = std::min(length, kMaxVerifyPiece);
            const RequestResult result =
                Request(IOCTL_DISK_VERIFY, VerifyRequest(offset, static_cast<std::uint32_t>(piece)));
            if (!result) return result;
            offset += piece;
            length -= piece;
        } while (length != 0);
        return RequestResult::Success();
    }

    IoResult ReadAt(std::uint64_t offset, std::span<std::uint8_t> data) override {
        const TransferPlan plan = PlanTransfer(reinterpret_cast<std::uintptr_t>(data.data()), offset, data.size(),
                                               AlignmentMask(), SectorSize(), false);
        if (!plan.bounce) return Transfer(false, offset, data);
        AlignedBuffer bounce(static_cast<std::size_t>(plan.length));
        if (!bounce) return {false, ERROR_NOT_ENOUGH_MEMORY, 0};
        const IoResult io = Transfer(false, plan.offset, bounce.bytes());
        const std::uint64_t usable = io.transferred > plan.skip ? io.transferred - plan.skip : 0;
        const auto copied = static_cast<std::size_t>(std::min<std::uint64_t>(usable, data.size()));
        std::copy_n(bounce.bytes().begin() + static_cast<std::ptrdiff_t>(plan.skip), copied, data.begin());
        return {io.ok, io.lastError, copied};
    }

    IoResult WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
        const TransferPlan plan = PlanTransfer(reinterpret_cast<std::uintptr_t>(data.data()), offset, data.size(),
                                               AlignmentMask(), SectorSize(), true);
        if (!plan.bounce) {
            // The system only reads a write's buffer.
            return Transfer(true, offset, std::span<std::uint8_t>(const_cast<std::uint8_t*>(data.data()), data.size()));
        }
        AlignedBuffer bounce(static_cast<std::size_t>(plan.length));
        if (!bounce) return {false, ERROR_NOT_ENOUGH_MEMORY, 0};
        if (plan.readBeforeWrite) {
            // The rest of a partly written sector stays as it was on the device.
            const IoResult before = Transfer(false, plan.offset, bounce.bytes());
            if (!before.ok) return {false, before.lastError, 0};
        }
        std::copy(data.begin(), data.end(), bounce.bytes().begin() + static_cast<std::ptrdiff_t>(plan.skip));
        const IoResult io = Transfer(true, plan.offset, bounce.bytes());
        const std::uint64_t usable = io.transferred > plan.skip ? io.transferred - plan.skip : 0;
        return {io.ok, io.lastError, std::min<std::uint64_t>(usable, data.size())};
    }

private:
    IoctlAnswer Ioctl(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
        DWORD returned = 0;
        // The system does not write into an input buffer.
        void* input = in.empty() ? nullptr : const_cast<std::uint8_t*>(in.data());
        const BOOL ok = DeviceIoControl(handle_.Get(), code, input, static_cast<DWORD>(in.size()),
                                        out.empty() ? nullptr : out.data(), static_cast<DWORD>(out.size()), &returned,
                                        nullptr);
        if (!ok) return {false, static_cast<std::uint32_t>(GetLastError()), 0};
        return {true, 0, returned};
    }

    RequestResult Request(DWORD code, std::span<const std::uint8_t> in) {
        const IoctlAnswer answer = Ioctl(code, in, {});
        return answer.ok ? RequestResult::Success() : RequestResult::Failure(answer.lastError);
    }

    IoResult Transfer(bool write, std::uint64_t offset, std::span<std::uint8_t> data) {
        std::uint64_t done = 0;
        while (done < data.size()) {
            const auto piece = static_cast<DWORD>(std::min<std::uint64_t>(data.size() - done, kMaxPiece));
            OVERLAPPED at{};
            const std::uint64_t position = offset + done;
            at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
            at.OffsetHigh = static_cast<DWORD>(position >> 32);
            DWORD moved = 0;
            std::uint8_t* first = data.data() + done;
            const BOOL ok = write ? WriteFile(handle_.Get(), first, piece, &moved, &at)
                                  : ReadFile(handle_.Get(), first, piece, &moved, &at);
            if (!ok) return {false, static_cast<std::uint32_t>(GetLastError()), done + moved};
            done += moved;
            if (moved < piece) {
                return {false, write ? kErrorWriteFault : kErrorReadFault, done};
            }
        }
        return {true, 0, done};
    }

    std::uint32_t AlignmentMask() {
        if (!alignmentMask_) {
            STORAGE_PROPERTY_QUERY query{};
            query.PropertyId = StorageAdapterProperty;
            query.QueryType = PropertyStandardQuery;
            STORAGE_ADAPTER_DESCRIPTOR adapter{};
            DWORD returned = 0;
            const BOOL ok = DeviceIoControl(handle_.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query),
                                            &adapter, sizeof(adapter), &returned, nullptr);
            const bool read = ok && returned >= offsetof(STORAGE_ADAPTER_DESCRIPTOR, AlignmentMask) + sizeof(DWORD);
            alignmentMask_ = read ? adapter.AlignmentMask : 0;
        }
        return *alignmentMask_;
    }

    std::uint32_t SectorSize() {
        if (!sectorSize_) {
            const auto geometry = DriveGeometry();
            sectorSize_ = geometry && geometry->bytesPerSector != 0 ? geometry->bytesPerSector : kDefaultSectorSize;
        }
        return *sectorSize_;
    }

    UniqueHandle handle_;
    // Facts of this open device, asked once per handle.
    std::optional<std::uint32_t> alignmentMask_;
    std::optional<std::uint32_t> sectorSize_;
};

}  // namespace

bool IsVolumePath(const std::string& path) {
    return path.size() == 6 && path.compare(0, 4, "\\\\.\\") == 0 && path[5] == ':' &&
           ((path[4] >= 'A' && path[4] <= 'Z') || (path[4] >= 'a' && path[4] <= 'z'));
}

std::unique_ptr<DeviceHandle> Win32Transport::Open(const std::string& path, Access access) {
    const DWORD rights = access == Access::ReadWrite ? GENERIC_READ | GENERIC_WRITE : 0;
    // The FAT32 writer reads and writes the volume around the system's cache.
    const DWORD flags = access == Access::ReadWrite && IsVolumePath(path) ? FILE_FLAG_NO_BUFFERING : 0;
    HANDLE handle = CreateFileA(path.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32DeviceHandle>(UniqueHandle(handle));
}

}  // namespace kmp::platform::win32
