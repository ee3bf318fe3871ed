// The window's file buttons after their dialogs: "Load INI", "Save INI" and "Load F/W File",
// and the firmware file's check against the first port.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "production/operator_messages.h"
#include "console/main_window.h"
#include "production/process_settings.h"
#include "production/refresh.h"
#include "sim/sim_storage_setup.h"
#include "support/usb_bench_fixture.h"

namespace kmp::console {
namespace {

namespace fs = std::filesystem;
using C = SettingsControl;

class NoTimers final : public WindowTimers {
public:
    void SetTimer(std::int32_t, std::int32_t) override {}
    void KillTimer(std::int32_t) override {}
};

class FileButtonsTest : public test::UsbBenchFixture {
protected:
    FileButtonsTest() {
        form.Ports = &table;
        window.SetRefresher([this] { ++refreshes; });
        sim::AddSystemDisk(bench());
        folder = bench().WorkDir() / "files";
        fs::create_directories(folder);
    }
    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const auto& m : bench().Dialogs().Messages()) texts.push_back(m.text);
        return texts;
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    PortTable table;
    MainForm form;
    ConsoleModel model{form};
    RunState state;
    NoTimers timers;
    MainWindow window{form, model, state, timers};
    int refreshes = 0;
    fs::path folder;
};

TEST_F(FileButtonsTest, LoadIniTakesTheFileFillsTheControlsAndRefreshes) {
    form.Window.SettingsFilePath = "DVMassProd.ini";
    window.INILoadBtnClick(std::nullopt);  // cancelled
    EXPECT_EQ(form.Window.SettingsFilePath, "DVMassProd.ini");
    EXPECT_EQ(refreshes, 0);

    const fs::path file = folder / "line2.ini";
    std::ofstream(file, std::ios::binary) << "[setting]\r\nEnBarcodeMode=1\r\n[DVEXECUTE]\r\nEnRWTest=1\r\n";
    model.SetEnabled(C::SerialPanel, false);
    window.INILoadBtnClick(file.string());
    EXPECT_EQ(form.Window.SettingsFilePath, file.string());  // the file written back at shut-down
    EXPECT_TRUE(model.IsChecked(C::RWTestCheckBox));
    EXPECT_EQ(model.State(C::ExecuteBtn).caption, "BarCode");
    EXPECT_TRUE(model.IsEnabled(C::SerialPanel));
    EXPECT_EQ(refreshes, 1);
}

TEST_F(FileButtonsTest, SaveIniCopiesTheControlsFirstAndWritesTheChosenFile) {
    model.SetChecked(C::RWTestCheckBox, true);
    window.INISaveBtnClick(std::nullopt);  // cancelled: the copy has still been made
    EXPECT_EQ(form.Setting.EnRWTest, 1);
    EXPECT_TRUE(form.Window.SettingsFilePath.empty());

    const fs::path file = folder / "saved.ini";
    window.INISaveBtnClick(file.string());
    EXPECT_EQ(form.Window.SettingsFilePath, file.string());
    EXPECT_NE(Read(file).find("EnRWTest=1"), std::string::npos);
    EXPECT_TRUE(Messages().empty());

    // A copy that fails writes nothing.
    const fs::path second = folder / "second.ini";
    model.SetChecked(C::EEPROMCheckBox, true);
    model.SetText(C::VendorIDEdit, "XY");
    window.INISaveBtnClick(second.string());
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"The VID \"XY\" is not a hexadecimal number!"}));

    // A file that cannot be written says so; the window goes on.
    model.SetText(C::VendorIDEdit, "");
    const fs::path nowhere = folder / "missing" / "x.ini";
    window.INISaveBtnClick(nowhere.string());
    ASSERT_EQ(Messages().size(), 2U);
    EXPECT_NE(Messages()[1].find("Unable to write to"), std::string::npos) << Messages()[1];
}

TEST_F(FileButtonsTest, LoadFirmwareFileChecksItAgainstTheFirstPort) {
    const fs::path fw = *bench().Volumes().VolumeFolder('C') / "fw";
    fs::create_directories(fw);
    std::string bytes(64, '\0');
    bytes.replace(4, 4, "7681");  // a chip-4 revision-2 bridge's model text and digit
    std::ofstream(fw / "good.bin", std::ios::binary) << bytes;
    form.FirstChipCodeRev = 0x0204;

    window.LoadFWButtonClick(std::nullopt);
    EXPECT_TRUE(model.Text(C::FwFileNameEdit).empty());

    // No port in use: the name is taken and nothing is checked.
    window.LoadFWButtonClick("C:\\fw\\missing.bin");
    EXPECT_EQ(model.Text(C::FwFileNameEdit), "C:\\fw\\missing.bin");
    EXPECT_EQ(form.Setting.FwFileName.View(), "C:\\fw\\missing.bin");
    EXPECT_TRUE(Messages().empty());

    form.ActivePortCount = 1;
    model.SetEnabled(C::ExecuteBtn, true);
    window.LoadFWButtonClick("C:\\fw\\missing.bin");
    EXPECT_EQ(form.FirmwareFileFits, 0);
    EXPECT_FALSE(model.IsEnabled(C::ExecuteBtn));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Open Firmware File Error!!", std::string(kFirmwareNotForAllText)}));
    EXPECT_EQ(refreshes, 0);

    window.LoadFWButtonClick("C:\\fw\\good.bin");
    EXPECT_EQ(form.FirmwareFileFits, 1);
    EXPECT_EQ(refreshes, 1);  // the refresh then decides START
    EXPECT_EQ(Messages().size(), 2U);

    // Ticking a firmware box checks the file in the setting the same way.
    form.FirmwareFileFits = 0;
    model.Click(C::FWCheckBox);
    EXPECT_EQ(form.FirmwareFileFits, 1);
    EXPECT_EQ(refreshes, 2);
}

// A chip-26 revision-2 file is judged by the flash of the first selected code-26 port, as the
// refresh judges it; without that port the file would never fit.
TEST_F(FileButtonsTest, LoadFirmwareFileOfChip26AsksTheDecidingPort) {
    const fs::path fw = *bench().Volumes().VolumeFolder('C') / "fw";
    fs::create_directories(fw);
    std::string bytes(0xC600, '\0');
    bytes[4] = 0x34;  // model digits 340 and revision 2, as hexadecimal nibbles
    bytes[5] = 0x02;
    std::ofstream(fw / "d340.bin", std::ios::binary) << bytes;
    form.FirstChipCodeRev = 0x021A;
    PortData port;
    port.Present = 1;
    port.Selected = 1;
    port.ChipCode = 26;
    port.DiskPath = "\\\\?\\usbstor#no-such-device";  // no runtime firmware can be read there
    table.ReplaceSlot(3, port);
    form.ActivePortCount = 1;
    window.LoadFWButtonClick("C:\\fw\\d340.bin");
    EXPECT_EQ(form.FirmwareFileFits, 1);
    EXPECT_TRUE(Messages().empty());
}

}  // namespace
}  // namespace kmp::console
