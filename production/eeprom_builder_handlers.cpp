// The text reactions of the EEPROM edits: each keeps its text within the current layout and
// writes the matching bytes into the window's image at once. START rebuilds every byte they
// write, so what reaches a device depends only on the texts they leave.
#include <algorithm>
#include <string>

#include "device/eeprom_layout.h"
#include "platform/services.h"
#include "production/eeprom_builder.h"
#include "production/eeprom_builder_bytes.h"
#include "production/process_settings.h"
#include "production/refresh.h"
#include "production/operator_messages.h"

namespace kmp {

namespace {

using C = SettingsControl;
using eeprom_bytes::Put;

// The two inquiry fields hold 8 and 16 characters, the sizes SCSI inquiry data gives vendor and
// product. Joined they make the 24 characters that `StringAEditChange` writes as one String A
// text.
constexpr std::size_t kInquiryVendorLength = 8;
constexpr std::size_t kInquiryProductLength = 16;
constexpr std::size_t kStringCMaxLength = 30;

// `maximum` counts characters, not bytes. An offset of 0 or less makes `WriteWindowDescriptor`
// write nothing.
struct Target {
    std::int32_t offset = 0;
    std::int32_t maximum = 0;
};

// The descriptor a window edit writes: bLength 4 for an empty text.
void WriteWindowDescriptor(EEPROMImage& image, const Target& target, std::string_view text, bool oneByte) {
    if (target.offset <= 0) return;
    const auto at = static_cast<std::size_t>(target.offset);
    const std::size_t width = oneByte ? 1 : 2;
    const std::size_t maxChars = static_cast<std::size_t>(std::max(target.maximum, 0));
    // With a start of 16, 24 characters and two bytes each, the text area ends at 16 + 2 + 48 =
    // 66, or at the end of the image if that comes first.
    const std::size_t end = std::min(image.size(), at + 2 + maxChars * width);
    // This must come before the fill: past this point `end` is at least `at + 2`, so the range
    // cannot run backwards.
    if (at + 2 > image.size()) return;
    // The whole text area is zeroed first, so a shorter text leaves no tail of a longer one behind
    // it.
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(at + 2), image.begin() + static_cast<std::ptrdiff_t>(end),
              std::uint8_t{0});
    const std::size_t n = std::min(text.size(), maxChars);
    // Three characters give 2 * 3 + 2 = 8 in both encodings; the one-byte form changes only how
    // the characters are stored.
    image[at] = n == 0 ? 4 : static_cast<std::uint8_t>((2 * n + 2) & 0xFF);
    image[at + 1] = kStringDescriptorType;
    std::size_t pos = at + 2;
    // A character goes in only if its full width fits before `end`, so the zero byte written after
    // it also stays inside.
    for (std::size_t i = 0; i < n && pos + width <= end; ++i) {
        image[pos++] = static_cast<std::uint8_t>(text[i]);
        if (!oneByte) image[pos++] = 0;
    }
}

// Both cases are accepted here, although the key filter raises letters to upper case, because text
// can reach the edit without passing that filter. An empty text passes.
bool IsSerialText(std::string_view text, bool aToZ) {
    return std::all_of(text.begin(), text.end(), [aToZ](char c) {
        if (c >= '0' && c <= '9') return true;
        if (aToZ) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

void ShowWarning(std::string_view text) { ShowSystemMessage("Warning", text, platform::MessageIcon::Warning); }

bool IsInquiryEdit(C edit) { return edit == C::VendorStrEdit || edit == C::ProdStrEdit; }

}  // namespace

// The edit picks the descriptor, then the text is checked in a fixed order: the unset marker, the
// length, the serial characters. Only a text that passes them all is written, and the inquiry
// edits are joined into String A first. A `SetText` on the same edit can re-enter this function,
// so each correction must leave a text that the next run accepts.
void StringAEditChange(MainForm& form, MainWindowView& view, SettingsControl edit) {
    MPSetting& s = form.Setting;
    const EEPROMLayout& layout = s.Layout;
    const bool family1 = form.EEPROMFamily == 1;
    // Before a layout is chosen there is nothing to keep the text within.
    if (!eeprom_bytes::LayoutChosen(form.EEPROMFamily, s.TableType)) return;
    if (!family1 && IsInquiryEdit(edit)) return;
    if (family1 && s.TableType == 1 && edit == C::String3Edit) return;  // Type 1 has no serial descriptor

    Target target;
    switch (edit) {
        case C::StringAEdit: target = {layout.StringAOffset, layout.StringAMax}; break;
        case C::StringBEdit: target = {layout.StringBOffset, layout.StringBMax}; break;
        case C::String3Edit: target = {layout.SNOffset, layout.SNMax}; break;
        case C::VendorStrEdit: target = {0, static_cast<std::int32_t>(kInquiryVendorLength)}; break;
        case C::ProdStrEdit: target = {0, static_cast<std::int32_t>(kInquiryProductLength)}; break;
        default: return;
    }
    const bool oneByte = !family1 || s.StringEncoding == 3;
    std::string text = view.Text(edit);

    // The marker stands for "no text" and must not be stored as characters. Only the length byte
    // becomes 4; the rest of the descriptor keeps its bytes.
    if (text == kUnsetTextMarker) {
        if (!IsInquiryEdit(edit)) {
            Put(s.Image, target.offset, 4);
            return;
        }
        // The inquiry pair counts as unset only when both edits show the marker. If one has a real
        // text, the other is emptied and takes part in the join as blanks.
        const C other = edit == C::VendorStrEdit ? C::ProdStrEdit : C::VendorStrEdit;
        if (view.Text(other) == kUnsetTextMarker) {
            Put(s.Image, layout.StringAOffset, 4);
            return;
        }
        text.clear();
        view.SetText(edit, text);
    }
    // A negative maximum counts as 0, which cuts the text to nothing. The cut text has exactly the
    // maximum length, so the repeated run does not cut again.
    if (text.size() > static_cast<std::size_t>(std::max(target.maximum, 0))) {
        text.resize(static_cast<std::size_t>(std::max(target.maximum, 0)));
        view.SetText(edit, text);  // runs this reaction again with the cut text
        return;
    }
    if (family1) {
        // String A is held to the serial characters only while its box is both checked and
        // visible; a hidden box has no effect.
        const bool serial = edit == C::String3Edit ||
                            (edit == C::StringAEdit && view.IsChecked(C::StrA2SNChk) && view.IsVisible(C::StrA2SNChk));
        // The return skips the write, so the edit shows the refused text while the image keeps its
        // earlier bytes.
        if (serial && !text.empty() && !IsSerialText(text, MPSnAToZ != 0)) {
            ShowPlainMessage(kSerialContentError);
            return;
        }
        if (IsInquiryEdit(edit)) {
            std::string vendor = view.Text(C::VendorStrEdit).substr(0, kInquiryVendorLength);
            // Padding the vendor to 8 makes the product start at the ninth character: "AB" and
            // "Disk" become "AB", six spaces, "Disk".
            vendor.resize(kInquiryVendorLength, ' ');
            std::string product = view.Text(C::ProdStrEdit).substr(0, kInquiryProductLength);
            view.SetText(C::StringAEdit, vendor + product);
            // The edit gets the product without padding, but the image gets it filled with zeros
            // to 16. The descriptor is thus 24 characters long with a length byte of 50, whatever
            // was typed. It is written after `SetText`, so it replaces whatever a reaction of
            // String A wrote.
            product.resize(kInquiryProductLength, '\0');
            WriteWindowDescriptor(s.Image, {layout.StringAOffset, 24}, vendor + product, oneByte);
            return;
        }
    }
    WriteWindowDescriptor(s.Image, target, text, oneByte);
}

void VenderIDEditChange(MainForm& form, MainWindowView& view, SettingsControl edit) {
    std::string text = view.Text(edit);
    if (text.size() > 4) {
        view.SetText(edit, text.substr(0, 4));  // runs this reaction again with the cut text
        return;
    }
    MPSetting& s = form.Setting;
    if (!eeprom_bytes::LayoutChosen(form.EEPROMFamily, s.TableType)) return;
    // An empty text gives 0, so clearing the edit writes a zero ID.
    const std::optional<std::uint16_t> value = eeprom_bytes::HexValue(text);
    if (!value) return;  // START refuses the text; the image keeps its bytes until then
    // The product ID follows the vendor ID directly. Both are stored low byte first: "1234"
    // becomes 0x34, 0x12.
    const std::int32_t offset = edit == C::ProductIDEdit ? s.Layout.VidOffset + 2 : s.Layout.VidOffset;
    eeprom_bytes::PutLittleEndian(s.Image, offset, *value);
}

void StrBFromDiskSNChkClick(MainForm& form, MainWindowView& view) {
    MPSetting& s = form.Setting;
    // Without a layout the position is -1, which `Put` ignores, so the edit is still enabled or
    // disabled but no byte changes.
    const std::int32_t indexBAt = eeprom_bytes::LayoutChosen(form.EEPROMFamily, s.TableType) ? s.Layout.IndexBPosition : -1;
    if (view.IsVisible(C::StrBFromDiskSNChk) && view.IsChecked(C::StrBFromDiskSNChk)) {
        view.SetEnabled(C::StringBEdit, false);
        Put(s.Image, indexBAt, 0x0B);
        return;
    }
    view.SetEnabled(C::StringBEdit, true);
    // The index follows the text again once the box no longer decides: 0x02 for an unset String B,
    // 0x0B for a real one.
    Put(s.Image, indexBAt, IsTextUnset(view.Text(C::StringBEdit)) ? 0x02 : 0x0B);
}

void StringCEditChange(MainForm& /*form*/, MainWindowView& view) {
    const std::string text = view.Text(C::StringCEdit);
    if (text.size() > kStringCMaxLength) view.SetText(C::StringCEdit, text.substr(0, kStringCMaxLength));
}

SerialKeyOutcome String3EditKeyPress(const MainForm& form, MainWindowView& view, bool runActive, char key) {
    constexpr char kEnter = '\r';
    if (form.Setting.EnBarcodeMode == 0) return {FilterHexKey(key, MPSnAToZ != 0)};
    // The key is dropped without a message, and the text already in the edit stays.
    if (runActive || !view.IsChecked(C::EEPROMCheckBox)) return {};

    std::string_view refusal;
    // The first reason that applies is the one shown. The firmware fit counts only while one of
    // the firmware boxes is checked.
    if (form.ActivePortCount <= 0) {
        refusal = kDeviceNotReadyText;
    } else if ((view.IsChecked(C::FWUpdateCheckBox) || view.IsChecked(C::FWCheckBox)) && form.FirmwareFileFits == 0) {
        refusal = kFirmwareNotForAllText;
    } else if (form.ChipsDiffer != 0) {
        refusal = kChipsDifferentText;
    }
    // Each key clears the edit, so no part of a scan is left over, but only Enter brings up the
    // box. A scan of 12 characters and Enter therefore shows one warning, not thirteen.
    if (!refusal.empty()) {
        view.SetText(C::String3Edit, "");
        if (key == kEnter) ShowWarning(refusal);
        return {};
    }
    if (key == kEnter && form.AutoStartReady != 0) {
        const auto length = static_cast<std::int32_t>(view.Text(C::String3Edit).size());
        // The length is that of the text already in the edit; Enter is not counted and is itself
        // dropped when the run starts.
        if (length == form.Setting.BarcodeLength) return {std::nullopt, true};
        ShowWarning(kBarcodeLengthText);
        view.SetText(C::String3Edit, "");
        return {};
    }
    return {FilterHexKey(key, MPSnAToZ != 0)};
}

std::optional<char> FilterHexKey(char key, bool aToZ) {
    // Where `char` is signed, a key above 0x7F would be negative and pass the control test below,
    // hence the unsigned value.
    const auto code = static_cast<unsigned char>(key);
    if (code < 0x20 || code == 0x7F) return key;  // Enter, Backspace and the other control keys
    if (key >= '0' && key <= '9') return key;
    const char top = aToZ ? 'z' : 'f';
    if (key >= 'a' && key <= top) return static_cast<char>(key - 'a' + 'A');
    if (key >= 'A' && key <= static_cast<char>(top - 'a' + 'A')) return key;
    return std::nullopt;
}

}  // namespace kmp
