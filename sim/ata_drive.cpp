#include "sim/ata_drive.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace kmp::sim {
namespace {

// Words are stored low byte first: 0x4000 in word 106 puts 0x00 in byte 212 and 0x40 in byte 213.
void PutWord(IdentifyData& id, std::size_t word, std::uint16_t value) {
    id[word * 2] = static_cast<std::uint8_t>(value & 0xFF);
    id[word * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

void PutAtaString(std::span<std::uint8_t> identify, std::size_t wordOffset, std::size_t words,
                  std::string_view text) {
    for (std::size_t i = 0; i < words * 2; ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        // Flipping the lowest bit swaps the bytes of each word. With "1.00" at word 23, '1' lands
        // in byte 47, '.' in 46, and the two zeros in 49 and 48.
        const std::size_t byte = (wordOffset * 2) + (i ^ 1);  // first character in the high byte
        if (byte < identify.size()) identify[byte] = static_cast<std::uint8_t>(c);
    }
}

AtaDrive::AtaDrive(AtaDriveConfig config, std::filesystem::path imageFile)
    : config_(std::move(config)), imageFile_(std::move(imageFile)) {
    if (config_.logicalSectorSize != 512 && config_.logicalSectorSize != 4096) {
        throw std::invalid_argument("logical sector size must be 512 or 4096");
    }
    image_ = platform::PositionalFile::Create(imageFile_, CapacityBytes());
    if (!image_) throw std::runtime_error("drive image: cannot create " + imageFile_.string());
}

AtaDrive::~AtaDrive() = default;

std::uint64_t AtaDrive::CapacityBytes() const { return config_.sectors * config_.logicalSectorSize; }

IdentifyData AtaDrive::Identify() const {
    IdentifyData id{};
    PutWord(id, 0, config_.atapi ? 0x85C0 : 0x0040);
    PutAtaString(id, 10, 10, config_.serial);
    PutAtaString(id, 23, 4, config_.firmware);
    PutAtaString(id, 27, 20, config_.model);
    PutWord(id, 49, 0x0300);  // LBA and DMA
    PutWord(id, 53, 0x0006);
    if (!config_.atapi) {
        const std::uint64_t reported = reportedSectors_.value_or(config_.sectors);
        // The 28-bit field saturates, while words 100 to 103 carry the full count when lba48 is
        // on. The default 131072 sectors (0x20000) give word 60 = 0 and word 61 = 2.
        const std::uint64_t lba28 = std::min<std::uint64_t>(reported, 0x0FFFFFFF);
        PutWord(id, 60, static_cast<std::uint16_t>(lba28 & 0xFFFF));
        PutWord(id, 61, static_cast<std::uint16_t>(lba28 >> 16));
        PutWord(id, 80, 0x01F0);
        PutWord(id, 82, 0x0001);  // SMART
        PutWord(id, 83, static_cast<std::uint16_t>(0x4000 | (config_.lba48 ? 0x0400 : 0)));
        PutWord(id, 85, 0x0001);
        PutWord(id, 86, static_cast<std::uint16_t>(config_.lba48 ? 0x0400 : 0));
        if (config_.lba48) {
            for (std::size_t w = 0; w < 4; ++w) {
                PutWord(id, 100 + w, static_cast<std::uint16_t>(reported >> (16 * w)));
            }
        }
        if (config_.logicalSectorSize == 512) {
            PutWord(id, 106, 0x4000);
        } else {
            // The length is given in 16-bit words: 4096 bytes are 2048 words, so word 117 is
            // 0x0800 and word 118 is 0.
            const std::uint32_t words = config_.logicalSectorSize / 2;
            PutWord(id, 106, 0x5000);  // valid, logical sector longer than 256 words
            PutWord(id, 117, static_cast<std::uint16_t>(words & 0xFFFF));
            PutWord(id, 118, static_cast<std::uint16_t>(words >> 16));
        }
    }
    // Integrity word: signature A5h and a checksum that makes all 512 bytes sum to 0.
    id[510] = 0xA5;
    std::uint8_t sum = 0;
    // Must run after every other byte is set, the signature included. A sum of 0x37 gives a
    // checksum of 0xC9; a sum of 0 gives 0x100, which the cast cuts to 0.
    for (std::size_t i = 0; i < 511; ++i) sum = static_cast<std::uint8_t>(sum + id[i]);
    id[511] = static_cast<std::uint8_t>(0x100 - sum);
    return id;
}

SmartSignature AtaDrive::SmartStatus() const {
    return config_.smartThresholdExceeded ? SmartSignature{0xF4, 0x2C} : SmartSignature{0x4F, 0xC2};
}

void AtaDrive::SetSmartThresholdExceeded(bool exceeded) { config_.smartThresholdExceeded = exceeded; }

void AtaDrive::SetReportedSectors(std::optional<std::uint64_t> sectors) { reportedSectors_ = sectors; }

bool AtaDrive::ReadSectors(std::uint64_t lba, std::span<std::uint8_t> out) const {
    const std::uint64_t size = config_.logicalSectorSize;
    if (out.size() % size != 0 || lba > config_.sectors || out.size() / size > config_.sectors - lba) {
        return false;
    }
    return image_->ReadAt(out, lba * size);
}

bool AtaDrive::WriteSectors(std::uint64_t lba, std::span<const std::uint8_t> in) {
    const std::uint64_t size = config_.logicalSectorSize;
    if (in.size() % size != 0 || lba > config_.sectors || in.size() / size > config_.sectors - lba) {
        return false;
    }
    return image_->WriteAt(in, lba * size);
}

}  // namespace kmp::sim
