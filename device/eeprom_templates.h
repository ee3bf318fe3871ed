#pragma once
// The default templates an image is built from, one per layout family of bytes.
#include "device/eeprom_byte_table.h"
#include "device/eeprom_image.h"

namespace kmp {

enum class EEPROMTemplateKind { Type1, Type2, Type3, Chip745Normal };

inline constexpr EEPROMByteTable kType1Template =
    ByteTableBuilder()
        // USB device descriptor head: length 18, type 1, USB 2.00, class 0, packet size 64.
        .Bytes(0, {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40})
        .Bytes(14, {0x0A, 0x0B, 0x05, 0x01, 0x00, 0x00})
        .Bytes(21, {0x03})
        .OddFill(23, 63, 0x00)
        .Bytes(65, {0x03})
        .OddFill(67, 105, 0x00)
        .Fill(107, 125, 0x00)
        .Bytes(126, {kGuardPair[0], kGuardPair[1]})
        .Done();

inline constexpr EEPROMByteTable kType2Template =
    ByteTableBuilder()
        .Bytes(6, {0x0A, 0x0B, 0x03, 0x01, 0x00, 0x00})
        .Bytes(13, {0x03})
        .OddFill(15, 51, 0x00)
        .Bytes(53, {0x03})
        .OddFill(55, 95, 0x00)
        .Bytes(97, {0x03})
        .OddFill(99, 121, 0x00)
        .Bytes(123, {0x00, 0x08, 0xB6})
        .Bytes(126, {kGuardPair[0], kGuardPair[1]})
        .Done();

inline constexpr EEPROMByteTable kType3Template =
    ByteTableBuilder()
        .Bytes(6, {0x0A, 0x0B, 0x03, 0x01, 0x00, 0x00})
        .Bytes(13, {0x03})
        .Fill(45, 47, 0x00)
        .Bytes(49, {0x03})
        .Fill(81, 83, 0x00)
        .Bytes(85, {0x03})
        .Fill(117, 123, 0x00)
        .Bytes(124, {0x08, 0xC0})
        .Bytes(126, {kGuardPair[0], kGuardPair[1]})
        .Done();

inline constexpr EEPROMByteTable kChip745NormalTemplate =
    ByteTableBuilder()
        .Bytes(0, {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40})
        .Bytes(14, {0x0A, 0x0B, 0x0C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})
        .Bytes(25, {0x03})
        .Fill(48, 55, 0x00)
        .Bytes(57, {0x03})
        .Fill(80, 87, 0x00)
        .Bytes(89, {0x03})
        .Fill(112, 125, 0x00)
        .Bytes(126, {kChip745Mark[0], kChip745Mark[1]})
        .Done();

constexpr const EEPROMByteTable& EEPROMTemplateTable(EEPROMTemplateKind kind) {
    switch (kind) {
        case EEPROMTemplateKind::Type1: return kType1Template;
        case EEPROMTemplateKind::Type2: return kType2Template;
        case EEPROMTemplateKind::Type3: return kType3Template;
        case EEPROMTemplateKind::Chip745Normal: return kChip745NormalTemplate;
    }
    return kType3Template;  // not reached: every kind is named above
}

// Bytes 0-3 are cleared, then every fixed byte of the template is written; the rest stay.
void ApplyEEPROMTemplate(EEPROMImage& image, EEPROMTemplateKind kind);

// Every fixed byte of a table written into the image (no clearing first).
void ApplyByteTable(EEPROMImage& image, const EEPROMByteTable& table);

}  // namespace kmp
