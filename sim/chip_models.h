#pragma once
// Bridge models as data: what each model answers to the identification commands.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kmp::sim {

struct RegisterDefault {
    std::uint16_t address = 0;
    std::uint8_t value = 0;
};

struct ChipModel {
    std::string_view name;             // table key, e.g. "d768"
    std::string_view inquiryVendor;    // INQUIRY bytes 8-15
    std::string_view inquiryProduct;   // bytes 16-31
    std::string_view inquiryRevision;  // bytes 32-35
    std::string_view modelTag;         // bytes 36-39; empty for models that carry none
    bool hasInfoBlock = false;
    std::array<std::uint8_t, 16> infoBlock{};  // answer of E0 F4 E7
    std::string_view revisionTag;              // first bytes of the FF 04 30 answer (up to 8)
    std::uint8_t revisionCode = 0;             // revision block byte 8
    std::uint8_t subRevisionCode = 0;          // byte 18
    std::uint8_t revisionFlags = 0;            // byte 19
    std::array<std::uint8_t, 2> chipId{};      // DF .. FF answer
    bool answersSat = false;                   // ATA PASS-THROUGH (12/16)
    bool cdromCapable = false;
    std::span<const RegisterDefault> registerDefaults;
    // Bytes 4-5 of the header of a firmware file made for the model (models 403, 340, 466, 479,
    // 688, whose files carry no model text); the second pair for the model's revision 2.
    std::array<std::uint8_t, 2> firmwareHeaderBytes{};
    std::array<std::uint8_t, 2> firmwareHeaderBytesRev2{};
};

std::span<const ChipModel> ChipModels();
// Null when no model has that name.
const ChipModel* FindChipModel(std::string_view name);

}  // namespace kmp::sim
