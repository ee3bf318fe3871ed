#include "device/parameter_sector.h"

#include <algorithm>

#include "device/chip_identification.h"
#include "device/disk_resident.h"
#include "device/eeprom_write.h"
#include "device/vendor_commands.h"
#include "platform/services.h"
#include "device/io_buffer.h"
#include "device/standard_commands.h"

namespace kmp {
namespace {

constexpr std::size_t kFrame = 512;
constexpr std::size_t kSecondCopy = 256;

std::uint32_t Lo(std::uint64_t lba) { return static_cast<std::uint32_t>(lba); }
std::uint32_t Hi(std::uint64_t lba) { return static_cast<std::uint32_t>(lba >> 32); }

}  // namespace

bool BuildParameterSector(std::span<std::uint8_t> sector, std::span<const std::uint8_t> image) {
    if (sector.size() < kFrame) return false;
    std::fill(sector.begin(), sector.end(), std::uint8_t{0});
    const std::size_t n = std::min(image.size(), kEEPROMImageSize);
    // Each copy is a run of guard bytes as long as the image, with the image itself starting
    // kEEPROMImageSize after the copy's start.
    for (std::size_t copy : {std::size_t{0}, kSecondCopy}) {
        for (std::size_t i = 0; i < n; ++i) sector[copy + i] = kGuardPair[i % 2];
        std::copy_n(image.begin(), n, sector.begin() + static_cast<std::ptrdiff_t>(copy + kEEPROMImageSize));
    }
    std::size_t repeatAt = 0;
    if (sector.size() == 1024) repeatAt = 512;
    if (sector.size() == 4096) repeatAt = 3584;
    // Puts the first 512 bytes again at the very end of the sector: 3584 + 512 = 4096. Other
    // sizes, such as 512 or 2048, get no repeat.
    if (repeatAt != 0) std::copy_n(sector.begin(), kFrame, sector.begin() + static_cast<std::ptrdiff_t>(repeatAt));
    return true;
}

int WriteParameterSector(const std::string& path, std::span<std::uint8_t> image, ChipCode chipCode) {
    // This changes the caller's array, so an EEPROM write made later from the same image carries
    // the bit too.
    if (image.size() > kParameterImageByte) image[kParameterImageByte] |= kParameterImageBit;
    const std::uint32_t sectorSize = GetLogicalSectorSize(path);
    const DiskAreaPlace place = LocateDiskFirmwareArea(path, sectorSize, chipCode);
    if (place.status != DiskAreaStatus::Placed) return 0;
    IoBuffer writeBuffer = AllocIoBuffer(sectorSize, kIoAlignment);
    IoBuffer readBuffer = AllocIoBuffer(sectorSize, kIoAlignment);
    if (!writeBuffer || !readBuffer) return 0;
    const auto sector = writeBuffer.aligned();
    const auto back = readBuffer.aligned();
    if (!BuildParameterSector(sector, image)) return 0;

    // The two commands' own results are not the verdict: the bytes read back are.
    (void)WriteDmaExt(path, sector, Lo(place.endLba), Hi(place.endLba), sectorSize);
    (void)ReadDmaExt(path, back, Lo(place.endLba), Hi(place.endLba), sectorSize);
    const int result = std::equal(sector.begin(), sector.end(), back.begin()) ? 1 : 0;
    // The flushes run after a mismatch as well, and their results do not alter the verdict.
    for (int i = 0; i < kParameterFlushes; ++i) (void)FlushCacheExt(path);
    return result;
}

int WriteEEPROMSimplePath(const std::string& path, ChipCode chipCode, EEPROMImage& image,
                          const SimpleEEPROMOptions& options, const SimpleEEPROMCall& call) {
    using Op = SimpleEEPROMOperation;
    auto run = [&call](Op op, const std::function<int()>& real) { return call ? call(op, real) : real(); };
    const bool d2 = IsRevisionD2(path, chipCode) == 1;
    bool present = true;
    // Every write that ran must have succeeded; a later success never hides an earlier failure.
    bool ok = true;
    bool anyWrite = false;
    auto parameterSector = [&] {
        anyWrite = true;
        const bool written = run(Op::ParameterSector, [&] { return WriteParameterSector(path, image, chipCode); }) == 1;
        ok = written && ok;
        return written;
    };
    const bool diskCapable = chipCode == 7 || (chipCode == 8 && GetChipRevision(path) >= kDiskParameterRevision);
    if (diskCapable) {
        present = run(Op::TestEEPROM, [&] { return TestEEPROMBuffer(path); }) == 1;
        if (!present && options.eepromAtHdd) parameterSector();
        if (chipCode == 8 && d2 && options.customerBuild) {
            image[kParameterImageByte] |= kParameterImageBit;
            // The disk-resident firmware's result is not part of the EEPROM write.
            if (parameterSector() && run(Op::DiskFirmware, [&] { return WriteDiskFirmwareImage(path, chipCode); }) != 1) {
                platform::GetSystem().DebugOutput("The disk-resident firmware of the D2 bridge was not written");
            }
        }
    }
    if (present) {
        anyWrite = true;
        const std::int32_t tries = options.eepromRetry;
        ok = run(Op::EEPROMWriteVerify, [&] { return EEPROMWriteVerify(path, image, tries); }) == 1 && ok;
    }
    // No EEPROM and no sector on the disk: nothing took the configuration.
    return ok && anyWrite ? 1 : 0;
}

}  // namespace kmp
