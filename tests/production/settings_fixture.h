/*
 * Gives each settings test a fresh program folder and a view whose calls can be checked
 * afterwards. ProgramFolderTest builds the clock, simulated system and dialogs around a random
 * folder under the temp directory and installs them as the platform services; it also resets the
 * process-wide settings before and after the test body. RecordingSettingsView is handed to the
 * settings reader: every setter logs a line, and the setters for check boxes can trigger further
 * calls, as the real boxes do. A test writes files through the fixture, runs the loader, then
 * looks at the record, the view's maps and the dialog messages.
 */
#pragma once
// A program folder of its own per test, with the bench's system and dialogs installed, and a
// settings view that records what the reader does and plays the console's box reactions.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "device/process_values.h"
#include "platform/services.h"
#include "production/process_settings.h"
#include "production/settings_view.h"
#include "sim/sim_dialogs.h"
#include "sim/sim_system.h"
#include "sim/virtual_clock.h"

namespace kmp::test {

// Only composes a path and creates nothing. Two random numbers in the name keep tests that run at
// the same time out of each other's folders.
inline std::filesystem::path UniqueWorkFolder() {
    std::random_device random;
    const auto name = "kmp-settings-" + std::to_string(random()) + "-" + std::to_string(random());
    return std::filesystem::temp_directory_path() / name;
}

// Puts every process-wide setting back to its value before any file is read.
inline void ResetProcessSettings() {
    // These values outlive a test, so a new process-wide setting must be added here too, or what
    // one test loads leaks into the next. Not all reset to zero: FlashType takes kNoFlashType and
    // SCSITimeout takes 10.
    EEPROMOnly = 0;
    MPSafeRemove = 0;
    MPEEPROMToLog = 0;
    MPPassLabel = 0;
    MPSnAToZ = 0;
    MPEEPROMAtHDD = 0;
    MPBrevikCustomer = 0;
    FlashType = kNoFlashType;
    DVN904VLHDD = 0;
    DVN904KWA = 0;
    EnOver2TBMulLun = 0;
    EnMultiSec = 0;
    DV186PWMode = 0;
    FreeSpaceCheckOn = 0;
    FixtureWalkFlag = 0;
    SCSITimeout = 10;
    EnDVR228StandbyTime = false;
}

class ProgramFolderTest : public ::testing::Test {
protected:
    ProgramFolderTest()
        : work_(UniqueWorkFolder()),
          system_(clock_, work_),
          services_(platform::Services{.clock = &clock_, .system = &system_, .dialogs = &dialogs_}) {
        ResetProcessSettings();
    }
    // The body runs before the members are destroyed, so the services are still installed during
    // the clean-up.
    ~ProgramFolderTest() override {
        std::error_code ec;
        // Read-only files and folders made by a test must not stop the clean-up.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(work_, ec)) {
            // The iterator yields a folder before it descends into it, so a locked folder is
            // opened up in time for its contents to be reached.
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
        std::filesystem::remove_all(work_, ec);
        ResetProcessSettings();
    }

    [[nodiscard]] std::filesystem::path Program() { return system_.ProgramFolder(); }
    [[nodiscard]] std::filesystem::path Work() const { return work_; }

    void WriteFile(const std::filesystem::path& path, std::string_view content) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    // Binary mode keeps CR LF as two characters, which the byte-for-byte comparisons rely on. A
    // file that cannot be opened reads as an empty string.
    [[nodiscard]] static std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void MakeReadOnly(const std::filesystem::path& path) {
        using std::filesystem::perms;
        std::filesystem::permissions(path, perms::owner_write | perms::group_write | perms::others_write,
                                     std::filesystem::perm_options::remove);
    }

    [[nodiscard]] std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const auto& message : dialogs_.Messages()) texts.push_back(message.text);
        return texts;
    }

    // The order of declaration matters: system_ is built from clock_ and work_, and services_
    // holds pointers to the clock, system and dialogs. Being last, services_ is destroyed first,
    // while those objects still exist.
    sim::VirtualClock clock_;
    std::filesystem::path work_;
    sim::SimSystem system_;
    sim::SimDialogs dialogs_;
    platform::ScopedServices services_;
};

// Records every call as one line and keeps the check states. Like the console, a change of a
// box's state runs its click reaction: Format takes Partition with it, and the pairs Firmware
// Update / Firmware Check, EEPROM Update / EEPROM Verify and Gen 1 / Gen 2 exclude each other.
class RecordingSettingsView final : public SettingsView {
public:
    void SetText(SettingsControl control, std::string_view text) override {
        texts[control] = std::string(text);
        Record("text", control, std::string(text));
    }
    void SetCaption(SettingsControl control, std::string_view caption) override {
        captions[control] = std::string(caption);
        Record("caption", control, std::string(caption));
    }
    void SetChecked(SettingsControl control, bool checked) override {
        // Logged before the comparison, so a call that changes nothing still shows up in calls but
        // runs no click.
        Record("check", control, checked ? "1" : "0");
        if (IsChecked(control) == checked) return;
        // Stored before the click runs, because the reaction may come back into SetChecked and
        // must see the new state.
        checked_[control] = checked;
        Click(control, checked);
    }
    [[nodiscard]] bool IsChecked(SettingsControl control) const override {
        const auto found = checked_.find(control);
        // A box that was never set counts as unchecked, so a first SetChecked with false causes no
        // click.
        return found != checked_.end() && found->second;
    }
    void SetEnabled(SettingsControl control, bool on) override {
        enabled[control] = on;
        Record("enable", control, on ? "1" : "0");
    }
    void SetVisible(SettingsControl control, bool on) override {
        visible[control] = on;
        Record("visible", control, on ? "1" : "0");
    }
    void SetItemIndex(SettingsControl control, std::int32_t index) override {
        items[control] = index;
        Record("item", control, std::to_string(index));
    }
    void SetMaxLength(SettingsControl control, std::int32_t length) override {
        maxLengths[control] = length;
        Record("maxlength", control, std::to_string(length));
    }
    void StopFixtureTimer() override { calls.emplace_back("StopFixtureTimer"); }
    void ManuProdSosctlchkClick() override { calls.emplace_back("ManuProdSosctlchkClick"); }
    void InquirySosctlchkClick() override { calls.emplace_back("InquirySosctlchkClick"); }
    void EEPROMTypeChange() override { calls.emplace_back("EEPROMTypeChange"); }

    // Position of the first call that starts with the prefix, or -1.
    [[nodiscard]] long IndexOf(std::string_view prefix) const {
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
        }
        return -1;
    }

    // Keeps the order of calls, whereas the maps below hold just the last value per control; a
    // control missing from a map was never set.
    std::vector<std::string> calls;
    std::map<SettingsControl, std::string> texts;
    std::map<SettingsControl, std::string> captions;
    std::map<SettingsControl, bool> enabled;
    std::map<SettingsControl, bool> visible;
    std::map<SettingsControl, std::int32_t> items;
    std::map<SettingsControl, std::int32_t> maxLengths;

private:
    void Record(std::string_view what, SettingsControl control, const std::string& value) {
        calls.push_back(std::string(what) + " " + std::string(ControlName(control)) + "=" + value);
    }
    void Click(SettingsControl control, bool checked) {
        calls.push_back("click " + std::string(ControlName(control)));
        using C = SettingsControl;
        auto exclude = [&](C a, C b) {
            // Acts only when a box becomes checked. Its partner is then cleared, and that nested
            // click does nothing more, so the recursion ends.
            if (control == a && checked) SetChecked(b, false);
            if (control == b && checked) SetChecked(a, false);
        };
        if (control == C::FormatCheckBox) SetChecked(C::PartitionCheckBox, checked);
        exclude(C::FWUpdateCheckBox, C::FWCheckBox);
        exclude(C::EEPROMCheckBox, C::EEPROMVerifyBox);
        exclude(C::enU3CheckBox, C::enU31Gen2CheckBox);
    }

    std::map<SettingsControl, bool> checked_;
};

}  // namespace kmp::test
