#include "platform/win32/layouts/drive_layout_translation.h"

#include <algorithm>

#include "platform/win32/layouts/byte_fields.h"

namespace kmp::platform::win32 {
namespace {

namespace f = layout_field;

Guid ReadGuid(std::span<const std::uint8_t> bytes, std::size_t offset) {
    Guid guid{};
    if (offset <= bytes.size() && bytes.size() - offset >= guid.size()) {
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), guid.size(), guid.begin());
    }
    return guid;
}

void WriteGuid(std::span<std::uint8_t> bytes, std::size_t offset, const Guid& guid) {
    if (offset <= bytes.size() && bytes.size() - offset >= guid.size()) {
        std::copy(guid.begin(), guid.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    }
}

// The GPT name field: UTF-16 up to its first 0; our text is UTF-8.
std::string ReadGptName(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::string name;
    for (std::size_t i = 0; i < kGptNameCharacters; ++i) {
        std::uint32_t c = ReadLe<std::uint16_t>(bytes, offset + 2 * i);
        if (c == 0) break;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < kGptNameCharacters) {
            const std::uint32_t low = ReadLe<std::uint16_t>(bytes, offset + 2 * (i + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        if (c < 0x80) {
            name.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            name.push_back(static_cast<char>(0xC0 | (c >> 6)));
            name.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            name.push_back(static_cast<char>(0xE0 | (c >> 12)));
            name.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            name.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            name.push_back(static_cast<char>(0xF0 | (c >> 18)));
            name.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            name.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            name.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return name;
}

std::u16string Utf16Of(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t c = 0xFFFD;
        std::size_t extra = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1Fu, extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0Fu, extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07u, extra = 3;
        }
        ++i;
        for (std::size_t k = 0; k < extra; ++k, ++i) {
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
        }
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c > 0xFFFF ? 0xFFFD : c));
        }
    }
    return out;
}

// At most 36 characters, never half a surrogate pair.
void WriteGptName(std::span<std::uint8_t> bytes, std::size_t offset, const std::string& name) {
    std::u16string wide = Utf16Of(name);
    if (wide.size() > kGptNameCharacters) {
        wide.resize(kGptNameCharacters);
        if (wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.pop_back();
    }
    for (std::size_t i = 0; i < wide.size(); ++i) WriteLe<std::uint16_t>(bytes, offset + 2 * i, wide[i]);
}

void WriteGptFields(std::span<std::uint8_t> bytes, std::size_t type, std::size_t id, std::size_t attributes,
                    std::size_t name, const GptPartitionFields& gpt) {
    WriteGuid(bytes, type, gpt.partitionType);
    WriteGuid(bytes, id, gpt.partitionId);
    WriteLe<std::uint64_t>(bytes, attributes, gpt.attributes);
    WriteGptName(bytes, name, gpt.name);
}

PartitionInformation ParseLegacyEntry(std::span<const std::uint8_t> entry) {
    PartitionInformation partition;
    partition.style = PartitionStyle::Mbr;
    partition.startingOffset = ReadLe<std::int64_t>(entry, f::kStartingOffset);
    partition.partitionLength = ReadLe<std::int64_t>(entry, f::kPartitionLength);
    partition.mbr.hiddenSectors = ReadLe<std::uint32_t>(entry, f::kHiddenSectors);
    partition.partitionNumber = ReadLe<std::uint32_t>(entry, f::kPartitionNumber);
    partition.mbr.partitionType = ReadLe<std::uint8_t>(entry, f::kPartitionType);
    partition.mbr.bootIndicator = ReadLe<std::uint8_t>(entry, f::kBootIndicator) != 0;
    partition.mbr.recognizedPartition = ReadLe<std::uint8_t>(entry, f::kRecognizedPartition) != 0;
    partition.rewritePartition = ReadLe<std::uint8_t>(entry, f::kRewritePartition) != 0;
    return partition;
}

void WriteLegacyEntry(const PartitionInformation& partition, std::span<std::uint8_t> entry) {
    WriteLe<std::int64_t>(entry, f::kStartingOffset, partition.startingOffset);
    WriteLe<std::int64_t>(entry, f::kPartitionLength, partition.partitionLength);
    WriteLe<std::uint32_t>(entry, f::kHiddenSectors, partition.mbr.hiddenSectors);
    WriteLe<std::uint32_t>(entry, f::kPartitionNumber, partition.partitionNumber);
    WriteLe<std::uint8_t>(entry, f::kPartitionType, partition.mbr.partitionType);
    WriteLe<std::uint8_t>(entry, f::kBootIndicator, partition.mbr.bootIndicator ? 1 : 0);
    WriteLe<std::uint8_t>(entry, f::kRecognizedPartition, partition.mbr.recognizedPartition ? 1 : 0);
    WriteLe<std::uint8_t>(entry, f::kRewritePartition, partition.rewritePartition ? 1 : 0);
}

std::size_t HeaderSize(LayoutForm form) {
    return form == LayoutForm::Extended ? kDriveLayoutExHeaderSize : kDriveLayoutHeaderSize;
}
std::size_t EntrySize(LayoutForm form) {
    return form == LayoutForm::Extended ? kPartitionInformationExSize : kPartitionInformationSize;
}

}  // namespace

DiskGeometry ParseDiskGeometry(std::span<const std::uint8_t> answer) {
    DiskGeometry geometry;
    geometry.cylinders = ReadLe<std::int64_t>(answer, f::kCylinders);
    geometry.mediaType = ReadLe<std::uint32_t>(answer, f::kMediaType);
    geometry.tracksPerCylinder = ReadLe<std::uint32_t>(answer, f::kTracksPerCylinder);
    geometry.sectorsPerTrack = ReadLe<std::uint32_t>(answer, f::kSectorsPerTrack);
    geometry.bytesPerSector = ReadLe<std::uint32_t>(answer, f::kBytesPerSector);
    return geometry;
}

DeviceNumber ParseDeviceNumber(std::span<const std::uint8_t> answer) {
    return DeviceNumber{ReadLe<std::uint32_t>(answer, 0), ReadLe<std::uint32_t>(answer, 4),
                        ReadLe<std::uint32_t>(answer, 8)};
}

PartitionInformation ParsePartitionInformationEx(std::span<const std::uint8_t> entry) {
    PartitionInformation partition;
    partition.style = static_cast<PartitionStyle>(ReadLe<std::uint32_t>(entry, f::kExStyle));
    partition.startingOffset = ReadLe<std::int64_t>(entry, f::kExStartingOffset);
    partition.partitionLength = ReadLe<std::int64_t>(entry, f::kExPartitionLength);
    partition.partitionNumber = ReadLe<std::uint32_t>(entry, f::kExPartitionNumber);
    partition.rewritePartition = ReadLe<std::uint8_t>(entry, f::kExRewritePartition) != 0;
    if (partition.style == PartitionStyle::Mbr) {
        partition.mbr.partitionType = ReadLe<std::uint8_t>(entry, f::kExMbrPartitionType);
        partition.mbr.bootIndicator = ReadLe<std::uint8_t>(entry, f::kExMbrBootIndicator) != 0;
        partition.mbr.recognizedPartition = ReadLe<std::uint8_t>(entry, f::kExMbrRecognized) != 0;
        partition.mbr.hiddenSectors = ReadLe<std::uint32_t>(entry, f::kExMbrHiddenSectors);
    } else if (partition.style == PartitionStyle::Gpt) {
        partition.gpt.partitionType = ReadGuid(entry, f::kExGptPartitionType);
        partition.gpt.partitionId = ReadGuid(entry, f::kExGptPartitionId);
        partition.gpt.attributes = ReadLe<std::uint64_t>(entry, f::kExGptAttributes);
        partition.gpt.name = ReadGptName(entry, f::kExGptName);
    }
    return partition;
}

void WritePartitionInformationEx(const PartitionInformation& partition, std::span<std::uint8_t> entry) {
    std::fill(entry.begin(), entry.end(), std::uint8_t{0});
    WriteLe<std::uint32_t>(entry, f::kExStyle, static_cast<std::uint32_t>(partition.style));
    WriteLe<std::int64_t>(entry, f::kExStartingOffset, partition.startingOffset);
    WriteLe<std::int64_t>(entry, f::kExPartitionLength, partition.partitionLength);
    WriteLe<std::uint32_t>(entry, f::kExPartitionNumber, partition.partitionNumber);
    WriteLe<std::uint8_t>(entry, f::kExRewritePartition, partition.rewritePartition ? 1 : 0);
    if (partition.style == PartitionStyle::Mbr) {
        WriteLe<std::uint8_t>(entry, f::kExMbrPartitionType, partition.mbr.partitionType);
        WriteLe<std::uint8_t>(entry, f::kExMbrBootIndicator, partition.mbr.bootIndicator ? 1 : 0);
        WriteLe<std::uint8_t>(entry, f::kExMbrRecognized, partition.mbr.recognizedPartition ? 1 : 0);
        WriteLe<std::uint32_t>(entry, f::kExMbrHiddenSectors, partition.mbr.hiddenSectors);
    } else if (partition.style == PartitionStyle::Gpt) {
        WriteGptFields(entry, f::kExGptPartitionType, f::kExGptPartitionId, f::kExGptAttributes, f::kExGptName,
                       partition.gpt);
    }
}

std::size_t DriveLayoutBufferSize(LayoutForm form, std::uint32_t entries) {
    return HeaderSize(form) + EntrySize(form) * std::max<std::size_t>(entries, 1);
}

std::optional<DriveLayout> ParseDriveLayout(LayoutForm form, std::span<const std::uint8_t> answer) {
    const std::size_t header = HeaderSize(form);
    const std::size_t entrySize = EntrySize(form);
    if (answer.size() < header) return std::nullopt;
    DriveLayout layout;
    std::uint32_t count = 0;
    if (form == LayoutForm::Extended) {
        layout.style = static_cast<PartitionStyle>(ReadLe<std::uint32_t>(answer, f::kLayoutExStyle));
        count = ReadLe<std::uint32_t>(answer, f::kLayoutExCount);
        if (layout.style == PartitionStyle::Mbr) {
            layout.mbrSignature = ReadLe<std::uint32_t>(answer, f::kLayoutExMbrSignature);
        } else if (layout.style == PartitionStyle::Gpt) {
            layout.gptDiskId = ReadGuid(answer, f::kLayoutExGptDiskId);
            layout.gptStartingUsableOffset = ReadLe<std::int64_t>(answer, f::kLayoutExGptStartingUsableOffset);
            layout.gptUsableLength = ReadLe<std::int64_t>(answer, f::kLayoutExGptUsableLength);
            layout.gptMaxPartitionCount = ReadLe<std::uint32_t>(answer, f::kLayoutExGptMaxPartitionCount);
        }
    } else {
        layout.style = PartitionStyle::Mbr;
        count = ReadLe<std::uint32_t>(answer, f::kLayoutCount);
        layout.mbrSignature = ReadLe<std::uint32_t>(answer, f::kLayoutSignature);
    }
    const std::size_t room = (answer.size() - header) / entrySize;
    const std::size_t kept = std::min<std::size_t>(count, room);
    for (std::size_t i = 0; i < kept; ++i) {
        const auto entry = answer.subspan(header + i * entrySize, entrySize);
        layout.entries.push_back(form == LayoutForm::Extended ? ParsePartitionInformationEx(entry)
                                                              : ParseLegacyEntry(entry));
    }
    return layout;
}

std::vector<std::uint8_t> DriveLayoutRequest(LayoutForm form, const DriveLayout& layout) {
    const auto count = static_cast<std::uint32_t>(layout.entries.size());
    std::vector<std::uint8_t> bytes(DriveLayoutBufferSize(form, count), 0);
    const std::size_t header = HeaderSize(form);
    const std::size_t entrySize = EntrySize(form);
    if (form == LayoutForm::Extended) {
        WriteLe<std::uint32_t>(bytes, f::kLayoutExStyle, static_cast<std::uint32_t>(layout.style));
        WriteLe<std::uint32_t>(bytes, f::kLayoutExCount, count);
        if (layout.style == PartitionStyle::Mbr) {
            WriteLe<std::uint32_t>(bytes, f::kLayoutExMbrSignature, layout.mbrSignature);
        } else if (layout.style == PartitionStyle::Gpt) {
            WriteGuid(bytes, f::kLayoutExGptDiskId, layout.gptDiskId);
            WriteLe<std::int64_t>(bytes, f::kLayoutExGptStartingUsableOffset, layout.gptStartingUsableOffset);
            WriteLe<std::int64_t>(bytes, f::kLayoutExGptUsableLength, layout.gptUsableLength);
            WriteLe<std::uint32_t>(bytes, f::kLayoutExGptMaxPartitionCount, layout.gptMaxPartitionCount);
        }
    } else {
        WriteLe<std::uint32_t>(bytes, f::kLayoutCount, count);
        WriteLe<std::uint32_t>(bytes, f::kLayoutSignature, layout.mbrSignature);
    }
    for (std::size_t i = 0; i < layout.entries.size(); ++i) {
        const auto entry = std::span<std::uint8_t>(bytes).subspan(header + i * entrySize, entrySize);
        if (form == LayoutForm::Extended) {
            WritePartitionInformationEx(layout.entries[i], entry);
        } else {
            WriteLegacyEntry(layout.entries[i], entry);
        }
    }
    return bytes;
}

std::vector<std::uint8_t> SetPartitionInformationRequest(const PartitionInfoUpdate& update) {
    std::vector<std::uint8_t> bytes(kSetPartitionInformationExSize, 0);
    WriteLe<std::uint32_t>(bytes, f::kSetStyle, static_cast<std::uint32_t>(update.style));
    if (update.style == PartitionStyle::Gpt) {
        WriteGptFields(bytes, f::kSetGptPartitionType, f::kSetGptPartitionId, f::kSetGptAttributes, f::kSetGptName,
                       update.gpt);
    } else {
        WriteLe<std::uint8_t>(bytes, f::kSetMbrPartitionType, update.mbrPartitionType);
    }
    return bytes;
}

std::vector<std::uint8_t> CreateDiskRequestBytes(const CreateDiskRequest& request) {
    std::vector<std::uint8_t> bytes(kCreateDiskSize, 0);
    WriteLe<std::uint32_t>(bytes, f::kCreateStyle, static_cast<std::uint32_t>(request.style));
    if (request.style == PartitionStyle::Gpt) {
        WriteGuid(bytes, f::kCreateGptDiskId, request.gptDiskId);
        WriteLe<std::uint32_t>(bytes, f::kCreateGptMaxPartitionCount, request.gptMaxPartitionCount);
    } else {
        WriteLe<std::uint32_t>(bytes, f::kCreateMbrSignature, request.mbrSignature);
    }
    return bytes;
}

std::vector<std::uint8_t> VerifyRequest(std::uint64_t offset, std::uint32_t length) {
    std::vector<std::uint8_t> bytes(kVerifyInformationSize, 0);
    WriteLe<std::uint64_t>(bytes, f::kVerifyStartingOffset, offset);
    WriteLe<std::uint32_t>(bytes, f::kVerifyLength, length);
    return bytes;
}

}  // namespace kmp::platform::win32
