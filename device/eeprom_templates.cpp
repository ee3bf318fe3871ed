/*
 * Builds an image from a template: bytes 0-3 are zeroed first, then table entries below 256
 * overwrite their byte and the others leave it alone.
 */
#include "device/eeprom_templates.h"

namespace kmp {

void ApplyByteTable(EEPROMImage& image, const EEPROMByteTable& table) {
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (table[i] < 256) image[i] = static_cast<std::uint8_t>(table[i]);
    }
}

void ApplyEEPROMTemplate(EEPROMImage& image, EEPROMTemplateKind kind) {
    for (std::size_t i = 0; i < 4; ++i) image[i] = 0;
    ApplyByteTable(image, EEPROMTemplateTable(kind));
}

}  // namespace kmp
