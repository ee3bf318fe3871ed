/*
 * Builds the EEPROM image for a START and keeps image bytes and window controls in step while the
 * operator changes the type or its check boxes. The image, its layout and the texts all live in
 * the form's settings, which the functions here share. At START the image is zeroed, the type
 * reaction selects layout and template, and the completion step then fills in IDs, index bytes and
 * the standby byte. The string texts go in separately, through WritePortStringDescriptors, which
 * relies on the layout chosen before and on the texts the completion step may have padded.
 */
#include "production/eeprom_builder.h"

#include <algorithm>
#include <optional>

#include "device/eeprom_layout.h"
#include "device/eeprom_string_descriptor.h"
#include "device/eeprom_templates.h"
#include "platform/build_settings.h"
#include "production/eeprom_builder_bytes.h"
#include "production/operator_messages.h"

namespace kmp {

namespace {

using C = SettingsControl;
using eeprom_bytes::HexValue;
using eeprom_bytes::Put;
using eeprom_bytes::PutLittleEndian;

// Values for the index positions of String A, String B and S/N. 0x0A can stand in the S/N position
// too, when String A doubles as the serial number.
constexpr std::uint8_t kIndexNotFromImage = 0x01;
constexpr std::uint8_t kIndexStringBDefault = 0x02;
constexpr std::uint8_t kIndexSerialFamily1 = 0x03;
constexpr std::uint8_t kIndexSerialNone = 0x05;
constexpr std::uint8_t kIndexSerialFromDisk = 0x07;
constexpr std::uint8_t kIndexStringA = 0x0A;
constexpr std::uint8_t kIndexStringB = 0x0B;
constexpr std::uint8_t kIndexSerialFamily2 = 0x0C;

// Spaces count as blank only at the full field width: eight spaces are a blank vendor, while a
// shorter run of spaces fails the length test.
bool IsBlankInquiry(std::string_view text, std::size_t blanks) {
    return IsTextUnset(text) || (text.size() == blanks && text.find_first_not_of(' ') == std::string_view::npos);
}

template <std::size_t N>
std::string_view FieldView(const std::array<char, N>& field) {
    // A field filled to its last character has no terminator; find then returns the end and the
    // view spans all N characters. The view borrows the field's storage.
    const auto end = std::find(field.begin(), field.end(), '\0');
    return {field.data(), static_cast<std::size_t>(end - field.begin())};
}

// Option byte of the layouts that carry one: off when both inquiry texts are blank.
void ApplyOptionRule(MPSetting& s) {
    const std::int32_t at = s.Layout.OptionOffset;
    // An offset of 0 or below means the layout has no option byte.
    if (at <= 0) return;
    std::uint8_t& option = s.Image[static_cast<std::size_t>(at)];
    const bool blank = IsBlankInquiry(FieldView(s.InquiryVendor), 8) && IsBlankInquiry(FieldView(s.InquiryProduct), 16);
    // 0xF5 clears bits 1 and 3, which 0x0A sets. Blank texts turn 0x0E into 0x05, and set texts
    // turn 0x04 into 0x0E; bit 0 is left as it was in the second case.
    option = blank ? static_cast<std::uint8_t>((option & 0xF5) | 0x01) : static_cast<std::uint8_t>(option | 0x0A);
}

// Left-padded with "0" to 12 characters.
template <std::size_t N>
void ZeroFill(FixedText<N>& text) {
    const std::string_view current = text.View();
    // Returning here also keeps the unsigned subtraction below from wrapping on a longer text.
    if (current.size() >= kSerialFillLength) return;
    text.Assign(std::string(kSerialFillLength - current.size(), '0') + std::string(current));
}

// Empty text passes as well; StrA2SNChkClick returns on empty text before it asks.
bool IsHexText(std::string_view text) {
    return text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

}  // namespace

bool IsTextUnset(std::string_view text) { return text.empty() || text == kUnsetTextMarker; }

// The list entry counts from 0 and the table type from 1, so entry 0 is type 1. An unknown pair of
// family and type returns false before anything is stored, leaving the previous layout and image
// in place.
bool SelectLayoutAndTemplate(MPSetting& setting, std::int32_t family, std::int32_t entryIndex) {
    const std::int32_t tableType = entryIndex + 1;
    const std::optional<EEPROMLayoutKind> kind = SelectEEPROMLayout(family, tableType);
    if (!kind) return false;
    const EEPROMLayoutRow& row = EEPROMLayoutFor(*kind);
    setting.TableType = tableType;
    setting.Layout = row.layout;
    setting.StringEncoding = row.stringEncoding;
    ApplyEEPROMTemplate(setting.Image, row.templateKind);
    return true;
}

// Needs the layout and template in place already. Besides the image it changes the settings
// themselves: String C may get its default, and String A or String3 may be padded.
EEPROMBuildOutcome CompleteEEPROMImage(MPSetting& s, const EEPROMBuildFacts& facts) {
    EEPROMImage& image = s.Image;
    const EEPROMLayout& layout = s.Layout;
    const bool family1 = facts.family == 1;

    // VID and PID.
    const std::optional<std::uint16_t> vid = HexValue(s.VenderID.View());
    // Both texts are parsed before either is written, so one that fails here leaves the image
    // untouched; when both are bad, the VID is the one reported.
    if (!vid) return EEPROMBuildOutcome::BadVendorId;
    const std::optional<std::uint16_t> pid = HexValue(s.ProductID.View());
    if (!pid) return EEPROMBuildOutcome::BadProductId;
    PutLittleEndian(image, layout.VidOffset, *vid);
    PutLittleEndian(image, layout.PidOffset, *pid);
    if (s.VenderID.Empty()) PutLittleEndian(image, layout.VidOffset, build::kMakerVendorId);
    if (s.ProductID.Empty()) {
        // The digits are read as hexadecimal, not converted from decimal: if ModelDigits gave 251,
        // the text 2251 would be stored as 0x2251. It replaces the value put just above.
        const std::string text = "2" + std::string(ModelDigits(facts.firstChipCodeRev & 0xFFu));
        const std::optional<std::uint16_t> value = HexValue(text);
        if (!value) return EEPROMBuildOutcome::BadProductId;
        PutLittleEndian(image, layout.PidOffset, *value);
    }

    // Index bytes and the option byte, String A before String B before S/N.
    bool zeroFill = true;
    // The S/N index is written again once the serial rules below have run, so a value put there by
    // the String A branches does not last. This flag carries the choice forward: in family 1, type
    // 1 without a disk serial, it makes the final index 0x0A instead of 0x05.
    bool serialInStringA = false;  // the "Map to S/N" rule gave S/N the String A index
    if (IsTextUnset(s.StringA.View())) {
        Put(image, layout.IndexAPosition, kIndexNotFromImage);
        if (family1) {
            if (s.TableType == 1 && facts.mapToSerial) {
                Put(image, layout.IndexSNPosition, kIndexSerialNone);
                zeroFill = false;
            } else if (s.StringEncoding == 3 && s.MapToHDName != 0) {
                ApplyOptionRule(s);
            }
        }
    } else {
        // String A's own index goes in first and is replaced by 0x01 when the text serves as
        // serial number or disk name. The two cases exclude each other, since the encoding cannot
        // be both 0 and 3.
        Put(image, layout.IndexAPosition, kIndexStringA);
        if (s.StringEncoding == 0 && facts.mapToSerial) {
            Put(image, layout.IndexAPosition, kIndexNotFromImage);
            Put(image, layout.IndexSNPosition, kIndexStringA);
            serialInStringA = true;
        } else if (s.StringEncoding == 3 && s.MapToHDName != 0) {
            Put(image, layout.IndexAPosition, kIndexNotFromImage);
            ApplyOptionRule(s);
        }
    }
    // The 0x02 for an unset String B is not final for chip codes 14 to 18:
    // WritePortStringDescriptors supplies a default text there and changes the index to 0x0B.
    Put(image, layout.IndexBPosition, IsTextUnset(s.StringB.View()) ? kIndexStringBDefault : kIndexStringB);

    const bool serialSet = !IsTextUnset(s.String3.View());
    const bool fromDisk = s.EnSNfromHDDSN != 0;
    std::uint8_t serialIndex = kIndexSerialNone;
    // Outside type 1, a set String3 gives 0x03 in family 1 and 0x0C otherwise, a serial from the
    // disk gives 0x07, and neither gives 0x05. Zero fill is dropped for an unset serial, because
    // padding an empty String3 would turn it into twelve zeros.
    if (family1) {
        const bool type1 = s.TableType == 1;
        const std::uint8_t type1Index = serialInStringA ? kIndexStringA : kIndexSerialNone;
        if (!serialSet) {
            zeroFill = false;
            serialIndex = type1 ? type1Index : (fromDisk ? kIndexSerialFromDisk : kIndexSerialNone);
        } else if (fromDisk) {
            zeroFill = false;
            serialIndex = kIndexSerialFromDisk;
        } else {
            serialIndex = type1 ? type1Index : kIndexSerialFamily1;
        }
    } else {
        if (!serialSet || fromDisk) zeroFill = false;
        if (!serialSet) serialIndex = fromDisk ? kIndexSerialFromDisk : kIndexSerialNone;
        else serialIndex = fromDisk ? kIndexSerialFromDisk : kIndexSerialFamily2;
    }
    Put(image, layout.IndexSNPosition, serialIndex);

    // The default is stored in the settings, not in the image. Only empty text is replaced; the
    // unset marker stays.
    if (s.StringC.Empty()) s.StringC.Assign(kDefaultStringC);

    // Serial zero fill: the serial is String A with "Map to S/N", else String3 outside Type 1.
    if (zeroFill && s.EnBarcodeMode == 0) {
        if (family1 && s.TableType == 1) {
            if (facts.mapToSerial) ZeroFill(s.StringA);
        } else {
            // The padding is done in the settings, where WritePortStringDescriptors reads the text
            // later: "12AB" becomes "0000000012AB".
            ZeroFill(s.String3);
        }
    }

    // Standby byte.
    if (facts.standbyTimerShown) {
        std::uint8_t& standby = image[45];
        if (facts.chip17Or18Present) {
            standby = static_cast<std::uint8_t>(standby & 0xC0);
            // The low six bits hold the timer plus one and the top two keep the template's value:
            // with 0xC5 in the image, a timer of 5 gives 0xC6. A timer of 0 leaves the low bits at
            // zero.
            if (s.StandbyTimer > 0) standby = static_cast<std::uint8_t>(standby | ((s.StandbyTimer + 1) & 0x3F));
        } else {
            standby = static_cast<std::uint8_t>(s.StandbyTimer & 0xFF);
            const unsigned firstChip = facts.firstChipCodeRev & 0xFFu;
            // These chips also take the timer plus one, but over the whole byte and even for 0: a
            // timer of 10 is stored as 11 and 0 as 1.
            if (firstChip == 8 || firstChip == 15 || firstChip == 16) ++standby;
        }
    }
    return EEPROMBuildOutcome::Built;
}

// Returns 1 when the image is built or none is needed, and 0 after telling the operator which ID
// is bad.
int BuildEEPROMImageAtStart(MainForm& form, MainWindowView& view) {
    // Every START begins from zero bytes, so that earlier layouts leave nothing behind.
    form.Setting.Image.fill(0);
    // Has to run between the zeroing and the completion: it lays the template on the cleared
    // image, and its control reactions write index and option bytes that CompleteEEPROMImage then
    // settles.
    EEPROMTypeChange(form, view);
    if (form.EEPROMFamily == 0) return 1;  // chip-745 and other bridges together: no image

    EEPROMBuildFacts facts;
    facts.family = form.EEPROMFamily;
    // Visibility counts because EEPROMTypeChange hides this box without unchecking it; a check
    // left from type 1 must not act on another type.
    facts.mapToSerial = view.IsChecked(C::StrA2SNChk) && view.IsVisible(C::StrA2SNChk);
    facts.firstChipCodeRev = form.FirstChipCodeRev;
    facts.chip17Or18Present = form.Chip17Or18Present != 0;
    facts.standbyTimerShown = form.Gating.StandbyTimerShown != 0;
    switch (CompleteEEPROMImage(form.Setting, facts)) {
        case EEPROMBuildOutcome::Built:
            return 1;
        case EEPROMBuildOutcome::BadVendorId:
            ShowErrorMessage("The VID \"" + form.Setting.VenderID.Str() + "\" is not a hexadecimal number!");
            return 0;
        case EEPROMBuildOutcome::BadProductId:
            ShowErrorMessage("The PID \"" + form.Setting.ProductID.Str() + "\" is not a hexadecimal number!");
            return 0;
    }
    return 0;
}

void WritePortStringDescriptors(EEPROMImage& image, MPSetting& s, ChipCode chipCode, const RunControls& controls) {
    const EEPROMLayout& layout = s.Layout;
    const bool eightBit = IsChip745Family(chipCode);
    const bool byMaximum = eightBit || s.TableType == 3;
    // Length handed on for clearing a string's area: a maximum of 16 gives 32, but stays 16 for
    // the chip-745 family and for type 3.
    auto clearLength = [byMaximum](std::int32_t maximum) { return byMaximum ? maximum : maximum * 2; };

    if (chipCode >= 14 && chipCode <= 18 && IsTextUnset(s.StringB.View())) {
        Put(image, layout.IndexBPosition, kIndexStringB);
        // A negative maximum is raised to 0 first, since the cast would make it a huge unsigned
        // length and the default would not be cut at all.
        const auto maximum = static_cast<std::size_t>(std::max(layout.StringBMax, 0));
        s.StringB.Assign(kDefaultStringB.substr(0, std::min(kDefaultStringB.size(), maximum)));
    }
    WriteStringDescriptor(s.StringA.View(), layout.StringAMax, image, layout.StringAOffset,
                          clearLength(layout.StringAMax), eightBit, s.TableType);
    WriteStringDescriptor(s.StringB.View(), layout.StringBMax, image, layout.StringBOffset,
                          clearLength(layout.StringBMax), eightBit, s.TableType);
    WriteStringDescriptor(s.String3.View(), layout.SNMax, image, layout.SNOffset, clearLength(layout.SNMax),
                          eightBit, s.TableType);
    // A hidden box can still be checked, so both flags are needed.
    if (s.TableType == 3 && controls.DiskStringChecked && controls.DiskStringShown) image[12] = 0x32;
}

// ---- Window reactions ----

void EEPROMTypeChange(MainForm& form, MainWindowView& view) {
    const std::int32_t family = form.EEPROMFamily;
    // An unknown type leaves before any control is touched, so the window keeps matching the
    // layout still in force.
    if (!SelectLayoutAndTemplate(form.Setting, family, view.ItemIndex(C::EEPROMType))) return;
    const std::int32_t tableType = form.Setting.TableType;

    if (family == 1) {
        // Lifts the hexadecimal limit a checked "Map to S/N" may have left on String A; in type 1,
        // StrA2SNChkClick sets it again from the box.
        view.SetHexKeyFilter(C::StringAEdit, false);
        if (tableType == 1) {
            view.SetVisible(C::SerialOptionsPanel, false);
            view.SetVisible(C::StrA2SNChk, true);
            view.SetVisible(C::StrA2DiskStrChk, false);
            StrA2SNChkClick(form, view);
        } else {
            view.SetVisible(C::SerialOptionsPanel, true);
            view.SetVisible(C::String3Edit, true);
            view.SetEnabled(C::String3Edit, true);
            view.SetVisible(C::Str3AutoInc, true);
            view.SetVisible(C::StrA2SNChk, false);
            view.SetVisible(C::StrAAutoInc, false);
            view.SetVisible(C::StrA2DiskStrChk, tableType == 3);
        }
    } else {
        view.SetVisible(C::StrA2SNChk, false);
        view.SetVisible(C::StrAAutoInc, false);
        view.SetVisible(C::String3Edit, true);
        view.SetEnabled(C::String3Edit, true);
        view.SetVisible(C::Str3AutoInc, true);
        view.SetVisible(C::SerialOptionsPanel, true);
        view.SetVisible(C::StrA2DiskStrChk, form.Setting.StringEncoding == 3);
    }
    // Runs after the box's visibility is settled, because the reaction tests it, and before the
    // edits are set again, because it may change String A.
    StrA2DiskStrChkClick(form, view);

    // Emptied and set again, so that their change reactions write them at the new layout.
    for (const C edit : {C::StringAEdit, C::StringBEdit, C::String3Edit, C::VendorIDEdit, C::ProductIDEdit}) {
        const std::string text = view.Text(edit);
        view.SetText(edit, "");
        view.SetText(edit, text);
    }
}

void StrA2SNChkClick(MainForm& form, MainWindowView& view) {
    MPSetting& s = form.Setting;
    const bool checked = view.IsChecked(C::StrA2SNChk);
    view.SetVisible(C::StrAAutoInc, checked);
    view.SetHexKeyFilter(C::StringAEdit, checked);
    // Index positions mean something only once a layout is chosen. Checked gives A 0x01 and S/N
    // 0x0A; unchecked gives 0x0A and 0x05.
    if (eeprom_bytes::LayoutChosen(form.EEPROMFamily, s.TableType)) {
        Put(s.Image, s.Layout.IndexAPosition, checked ? kIndexNotFromImage : kIndexStringA);
        Put(s.Image, s.Layout.IndexSNPosition, checked ? kIndexStringA : kIndexSerialNone);
    }
    if (!checked) return;
    const std::string text = view.Text(C::StringAEdit);
    if (text.empty()) return;
    std::string raised = text;
    // Only a to f are raised, so "12abg" becomes "12ABg" and the g is still there to be refused.
    std::transform(raised.begin(), raised.end(), raised.begin(),
                   [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; });
    if (raised != text) {
        // Returning afterwards avoids a second check, and a second message, for the same text.
        view.SetText(C::StringAEdit, raised);  // its change reaction checks the new text
        return;
    }
    if (!IsHexText(text)) ShowPlainMessage(kSerialContentError);
}

void StrA2DiskStrChkClick(MainForm& form, MainWindowView& view) {
    MPSetting& s = form.Setting;
    const bool layout = eeprom_bytes::LayoutChosen(form.EEPROMFamily, s.TableType);
    // Without a layout, 0 makes both option byte steps below skip, and -1 stands for no index
    // position.
    const std::int32_t optionAt = layout ? s.Layout.OptionOffset : 0;
    const std::int32_t indexAAt = layout ? s.Layout.IndexAPosition : -1;
    if (view.IsChecked(C::StrA2DiskStrChk) && view.IsVisible(C::StrA2DiskStrChk)) {
        view.SetVisible(C::StringAEdit, false);
        view.SetVisible(C::VendorStrEdit, true);
        view.SetVisible(C::ProdStrEdit, true);
        view.SetVisible(C::StrALabel, true);
        if (optionAt > 0) s.Image[static_cast<std::size_t>(optionAt)] |= 0x0A;
        Put(s.Image, indexAAt, kIndexNotFromImage);
        const std::string stringA = view.Text(C::StringAEdit);
        if (IsTextUnset(stringA)) {
            std::string vendor = view.Text(C::VendorStrEdit).substr(0, 8);
            // Padding puts the product at column 8, where the split below looks for it: "AB" and
            // "Disk" join as "AB", six spaces and "Disk".
            vendor.resize(8, ' ');
            view.SetText(C::StringAEdit, vendor + view.Text(C::ProdStrEdit).substr(0, 16));
        } else {
            view.SetText(C::VendorStrEdit, stringA.substr(0, 8));
            // The length test is needed because substr throws when its start lies past the end of
            // the text.
            view.SetText(C::ProdStrEdit, stringA.size() > 8 ? stringA.substr(8, 16) : std::string());
        }
        return;
    }
    view.SetVisible(C::StringAEdit, true);
    view.SetVisible(C::VendorStrEdit, false);
    view.SetVisible(C::ProdStrEdit, false);
    view.SetVisible(C::StrALabel, false);
    // Clears bits 1 and 3 again but, unlike ApplyOptionRule, does not set bit 0.
    if (optionAt > 0) s.Image[static_cast<std::size_t>(optionAt)] &= 0xF5;
    Put(s.Image, indexAAt, kIndexStringA);
    std::string vendor = view.Text(C::VendorStrEdit);
    std::string product = view.Text(C::ProdStrEdit);
    // With neither part set there is nothing to join, and String A keeps its text.
    if (IsTextUnset(vendor) && IsTextUnset(product)) return;
    // At most one of the two can be the marker here, as both being unset has already returned, so
    // else-if is enough.
    if (vendor == kUnsetTextMarker) {
        vendor.clear();
        view.SetText(C::VendorStrEdit, vendor);
    } else if (product == kUnsetTextMarker) {
        product.clear();
        view.SetText(C::ProdStrEdit, product);
    }
    std::string stringA = vendor;
    // The vendor is padded only when a product follows, so "AB" alone stays "AB" without trailing
    // spaces.
    if (!product.empty()) {
        if (stringA.size() < 8) stringA.resize(8, ' ');
        stringA += product;
    }
    view.SetText(C::StringAEdit, stringA);
}

namespace {

// The edits a source-control box governs are enabled exactly when it is checked, while the box
// itself is shown and enabled; otherwise they are all enabled.
void ApplySourceControl(MainWindowView& view, C box, std::initializer_list<C> edits) {
    const bool governs = view.IsVisible(box) && view.IsEnabled(box);
    // A hidden or disabled box must not hold its edits locked, since the operator could not
    // release them.
    const bool enabled = !governs || view.IsChecked(box);
    for (const C edit : edits) view.SetEnabled(edit, enabled);
}

}  // namespace

void InquirySosctlchkClick(MainForm& /*form*/, MainWindowView& view) {
    // Only enabling changes here; whether these three controls are shown is decided in
    // StrA2DiskStrChkClick.
    ApplySourceControl(view, C::InquirySosctlchk, {C::VendorStrEdit, C::ProdStrEdit, C::StrALabel});
}

void ManuProdSosctlchkClick(MainForm& /*form*/, MainWindowView& view) {
    ApplySourceControl(view, C::ManuProdSosctlchk, {C::StringBEdit, C::StringCEdit});
}

}  // namespace kmp
