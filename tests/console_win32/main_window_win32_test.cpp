// The Windows program's window, driven from a test thread as an operator would: on the bench
// START runs a pass and the list and the result window show it; the lock, the masked box,
// Device Information, Safe Remove and closing during a run; the layout at two DPI settings.
#include "window_driver.h"
#include <gtest/gtest.h>


#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/runner/runner_files.h"
#include "app/win32/win32_bench_setup.h"
#include "app/win32/win32_program.h"
#include "console/engineering_lock.h"
#include "console/lock_state.h"

namespace kmp::test::win32 {
namespace {

using C = SettingsControl;
using console::win32::ControlKind;
using console::win32::MainWindowLayout;

constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr int kSoftwareColumn = 12;
constexpr int kCompareColumn = 13;

// A bench of `ports` bridges and the program on it; the program goes first.
struct BenchProgram {
    // The program is built from the bench's services, so the bench must come first in the member
    // order below; destruction then runs the other way. Without `settings`, nullopt is passed on
    // to PrepareBench.
    explicit BenchProgram(std::uint32_t ports, const std::optional<std::string>& settings = std::nullopt)
        : bench(app::win32::PrepareBench(ports, settings)),
          program(std::make_unique<app::win32::Win32Program>(bench->Services())) {}
    std::unique_ptr<sim::Bench> bench;
    std::unique_ptr<app::win32::Win32Program> program;
};

// Both results share one window, so the window being visible is not enough; the label tells pass
// from fail.
bool ResultShown(const WindowDriver& d, bool pass) {
    return WindowDriver::Visible(d.Window().ResultWindow()) && WindowDriver::Visible(d.Window().ResultLabel(pass));
}

// The settings of the demo pass with the lock on and the engineering phrase's hash.
std::string LockedSettings(const std::string& phrase) {
    std::string text = runner::DemoSettingsText();
    const std::string hash = MakePassHash(phrase, "window-test-salt", 1000).value();
    // The header with its line break is 9 + 2 = 11 characters, so the new keys go in as the first
    // lines of the section. The demo text must hold the header in exactly this form.
    text.insert(text.find("[setting]\r\n") + 11, "MPVersion=1\r\nEngPassHash=" + hash + "\r\n");
    return text;
}

// The demo pass with the EEPROM update on (its group shows).
std::string EepromSettings() {
    std::string text = runner::DemoSettingsText();
    // "EnEEPROMUpdate=0" is 14 + 2 = 16 characters, so just this key is swapped and its line break
    // stays.
    text.replace(text.find("EnEEPROMUpdate=0"), 16, "EnEEPROMUpdate=1");
    // The new section is the last one in the text, so a caller can add keys to it by appending
    // lines.
    return text + "[DVEEPROM]\r\nString3=0001\r\nStringMaxSn=FFFF\r\n";
}

TEST(Win32Window, StartsOnTheBenchWithItsCaptionAndItsPorts) {
    BenchProgram p(2);
    // The lambda drives the window while the program runs. An ASSERT inside it leaves only the
    // lambda, so code after DriveProgram still runs.
    DriveProgram(*p.program, [](WindowDriver& d) {
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return WindowDriver::Visible(d.Main()); }));
        // The version resource of this program file.
        EXPECT_EQ(WindowDriver::Text(d.Main()), "Dorvane M.P. Tool v1.16.15.11");
        // The list is filled by the first port-list update after the window shows.
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return !d.Cell(0, 2).empty(); }));
        EXPECT_TRUE(WindowDriver::Enabled(d.Control(C::ExecuteBtn)));
        EXPECT_EQ(d.Cell(0, 2).rfind("3A9B / 5A01 / ", 0), 0U) << d.Cell(0, 2);
        // Two bridges fill rows 0 and 1; row 2 is the first empty one, though the list still has
        // its 16 rows.
        EXPECT_EQ(d.Cell(2, 2), "");
        EXPECT_EQ(ListView_GetItemCount(d.Control(C::ListView1)), 16);
    });
}

TEST(Win32Window, StartRunsAPassThatTheListShowsInBlueWithThePassWindow) {
    BenchProgram p(3);
    DriveProgram(*p.program, [](WindowDriver& d) {
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return WindowDriver::Enabled(d.Control(C::ExecuteBtn)); }));
        d.Click(C::ExecuteBtn);
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return ResultShown(d, true); }));
        EXPECT_FALSE(WindowDriver::Visible(d.Window().ResultLabel(false)));
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(row);
            for (const int column : {9, 10, 11, kSoftwareColumn, kCompareColumn}) {
                EXPECT_NE(d.Cell(row, column).find("Pass"), std::string::npos) << column << ": " << d.Cell(row, column);
            }
            // Looking for red as well rules out a cell drawn partly in both colours.
            EXPECT_TRUE(d.CellDrawnIn(row, kSoftwareColumn, kBlue));
            EXPECT_FALSE(d.CellDrawnIn(row, kSoftwareColumn, kRed));
        }
        EXPECT_EQ(d.Cell(3, kSoftwareColumn), "");
        EXPECT_TRUE(SaveScreenshot(d.Main(), "win32_main_window_after_pass"));
        EXPECT_TRUE(SaveScreenshot(d.Window().ResultWindow(), "win32_result_window_pass"));
    });
}

TEST(Win32Window, AFailingPortShowsFailInRedAndTheFailWindow) {
    // Only bridge 1 is given a fault, and one failing port is enough to turn the whole result to
    // fail.
    BenchProgram p(2);
    // The second bridge's disk refuses its new partition layout.
    p.bench->Disks().FailRequest(p.bench->Bridge(1), sim::DiskRequest::SetLayout);
    DriveProgram(*p.program, [](WindowDriver& d) {
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return WindowDriver::Enabled(d.Control(C::ExecuteBtn)); }));
        d.Click(C::ExecuteBtn);
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return ResultShown(d, false); }));
        EXPECT_FALSE(WindowDriver::Visible(d.Window().ResultLabel(true)));
        int failedCells = 0;
        for (int row = 0; row < 2; ++row) {
            // Which column shows the failure is not fixed here: columns 5 to 13 are scanned, and
            // the count after the loop makes sure that the colour checks ran at least once.
            for (int column = 5; column < 14; ++column) {
                if (d.Cell(row, column).find("Fail") == std::string::npos) continue;
                ++failedCells;
                EXPECT_TRUE(d.CellDrawnIn(row, column, kRed)) << row << "," << column;
                EXPECT_FALSE(d.CellDrawnIn(row, column, kBlue));
            }
        }
        EXPECT_GE(failedCells, 1);
        EXPECT_TRUE(SaveScreenshot(d.Window().ResultWindow(), "win32_result_window_fail"));
    });
}

TEST(Win32Window, TheLockHoldsItsControlsAndTheMaskedBoxUnlocksWithThePhrase) {
    BenchProgram p(1, LockedSettings("kestrintest"));
    DriveProgram(*p.program, [](WindowDriver& d) {
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return WindowDriver::Visible(d.Main()); }));
        HWND rd = d.Control(C::RDCheck);
        ASSERT_TRUE(WindowDriver::Visible(rd));
        // Each locked control, and every control inside a locked group, looks disabled.
        const auto lockedLook = [&](bool expectDisabled) {
            // Pairs each locked control with each placement, so the check covers the locked
            // control itself and its direct children. Parent is asked once, so deeper nesting is
            // not followed.
            for (std::size_t i = 0; i < kLockedControlCount; ++i) {
                // Needs the LockedControl values to run from 0 to kLockedControlCount - 1 without
                // gaps.
                const C locked = console::ControlOf(static_cast<LockedControl>(i));
                for (const auto& placement : MainWindowLayout()) {
                    const bool inside = placement.control == locked || console::ConsoleModel::Parent(placement.control) == locked;
                    HWND hwnd = d.Control(placement.control);
                    if (!inside || hwnd == nullptr) continue;
                    if (expectDisabled) {
                        EXPECT_FALSE(WindowDriver::Enabled(hwnd)) << ControlName(placement.control);
                    }
                }
            }
        };
        lockedLook(true);
        EXPECT_TRUE(WindowDriver::Enabled(d.Control(C::INILoadBtn)));  // never locked

        // A wrong phrase: the box closes and the lock stays.
        d.Click(rd);
        HWND box = nullptr;
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return (box = WindowDriver::FindBox("Please Input the Password")) != nullptr; }));
        HWND edit = GetDlgItem(box, console::win32::kInputEditId);
        EXPECT_NE(GetWindowLongA(edit, GWL_STYLE) & ES_PASSWORD, 0);
        EXPECT_EQ(SendMessageA(edit, EM_GETPASSWORDCHAR, 0, 0), '*');
        // A proper prefix of the right phrase, so a comparison that stopped at the shorter length
        // would be caught.
        d.Type(edit, "kestrin");
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return GetWindowTextLengthA(edit) == 7; }));
        d.Type(edit, "\r");
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return WindowDriver::FindBox("Please Input the Password") == nullptr; }));
        EXPECT_EQ(SendMessageA(rd, BM_GETCHECK, 0, 0), BST_UNCHECKED);
        lockedLook(true);

        d.Click(rd);
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return (box = WindowDriver::FindBox("Please Input the Password")) != nullptr; }));
        // The second request opens a new box, so the edit handle of the first one is stale and
        // must be fetched again.
        edit = GetDlgItem(box, console::win32::kInputEditId);
        d.Type(edit, "kestrintest");
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return GetWindowTextLengthA(edit) == 11; }));
        d.Type(edit, "\r");
        // The enabled save button is the sign that the unlock has gone through; the remaining
        // checks rely on it.
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return WindowDriver::Enabled(d.Control(C::INISaveBtn)); }));
        EXPECT_EQ(SendMessageA(rd, BM_GETCHECK, 0, 0), BST_CHECKED);
        EXPECT_TRUE(WindowDriver::Enabled(d.Control(C::PartitionCheckBox)));
        EXPECT_TRUE(WindowDriver::Enabled(d.Control(C::SWCopyChkBox)));
    });
}

TEST(Win32Window, ADoubleClickOpensDeviceInformationAndASecondOnlyRaisesIt) {
    BenchProgram p(2, EepromSettings());
    DriveProgram(*p.program, [](WindowDriver& d) {
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return WindowDriver::Visible(d.Main()); }));
        // The EEPROM update is on: its group shows, for the settings screenshot.
        EXPECT_TRUE(WindowDriver::Visible(d.Control(C::EEPROMSettingGroup)));
        EXPECT_TRUE(SaveScreenshot(d.Main(), "win32_main_window_eeprom_settings"));
        // The port is chosen in the tree first.
        HWND tree = d.Control(C::TreeView1);
        HTREEITEM first = TreeView_GetRoot(tree);
        RECT node{};
        // The handle is copied into the first bytes of the RECT, as TVM_GETITEMRECT expects;
        // memcpy does this without writing to the RECT through a pointer of another type. The
        // reply overwrites it with the rectangle.
        std::memcpy(&node, &first, sizeof(first));  // the request names its item in the rectangle
        // TRUE asks for the rectangle of the item's text only, so 4 pixels in from its left edge
        // is on the text and the click selects the node.
        SendMessageA(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&node));
        const LPARAM at = MAKELPARAM(node.left + 4, (node.top + node.bottom) / 2);
        // Posted, not sent: the call returns at once and the release is already on its way while
        // the tree handles the press.
        PostMessageA(tree, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageA(tree, WM_LBUTTONUP, 0, at);
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return TreeView_GetSelection(tree) == first; }));
        d.DoubleClickRow(0);
        HWND info = d.Window().DeviceInformationWindow();
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return WindowDriver::Visible(info); }));
        std::vector<HWND> edits;
        // Walks the direct children in Z-order; the indices used below rely on the edits standing
        // there in field order.
        for (HWND child = GetWindow(info, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
            std::array<char, 16> name{};
            GetClassNameA(child, name.data(), static_cast<int>(name.size()));
            if (std::string(name.data()) == "Edit") edits.push_back(child);
        }
        ASSERT_EQ(edits.size(), 13U);
        EXPECT_EQ(WindowDriver::Text(edits[3]), "0x3A9B");  // Vendor ID
        EXPECT_EQ(WindowDriver::Text(edits[4]), "0x5A01");  // Product ID
        EXPECT_FALSE(WindowDriver::Visible(edits[7]));      // the serial number stays hidden
        EXPECT_TRUE(SaveScreenshot(info, "win32_device_information"));
        SetWindowTextA(edits[3], "kept");  // a second request must not read the fields again
        d.DoubleClickRow(0);
        // Becoming the foreground window is the visible effect of the second double click, so the
        // text is read only after that click was handled.
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return GetForegroundWindow() == info; }, 5000));
        EXPECT_EQ(WindowDriver::Text(edits[3]), "kept");
    });
}

TEST(Win32Window, SafeRemoveEjectsThePortsAndTheListEmpties) {
    BenchProgram p(2);
    DriveProgram(*p.program, [](WindowDriver& d) {
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return !d.Cell(0, 2).empty(); }));
        d.Click(C::SafeRmBtn);
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return d.Cell(0, 2).empty() && d.Cell(1, 2).empty(); }));
        // The enabled button is taken as the sign that Safe Remove is done; only then does finding
        // no box mean that no warning came up.
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return WindowDriver::Enabled(d.Control(C::SafeRmBtn)); }));
        EXPECT_EQ(WindowDriver::FindBox(nullptr), nullptr);
    });
}

TEST(Win32Window, KeyZeroTypedInTheWindowStartsSafeRemoveThroughTheKeyPreview) {
    std::string settings = LockedSettings("kestrintest");  // the key acts only while locked
    // Goes in front of the lines LockedSettings put there; all of them stay within the same
    // section.
    settings.insert(settings.find("[setting]\r\n") + 11, "EnKey0SafeRemove=1\r\n");
    BenchProgram p(2, settings);
    DriveProgram(*p.program, [](WindowDriver& d) {
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return !d.Cell(1, 2).empty(); }));
        // Typed where the focus happens to be: the port list, which never handles the key itself.
        d.Type(d.Control(C::ListView1), "0");
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return d.Cell(0, 2).empty() && d.Cell(1, 2).empty(); }));
        EXPECT_EQ(WindowDriver::FindBox(nullptr), nullptr);
    });
}

TEST(Win32Window, TheScannersEnterInTheSerialEditStartsTheRun) {
    std::string settings = EepromSettings();
    settings.insert(settings.find("[setting]\r\n") + 11, "EnBarcodeMode=1\r\n");
    // Lands in [DVEEPROM], which EepromSettings put last. The length 4 matches the four characters
    // typed below.
    settings += "BarcodeLength=4\r\n";
    BenchProgram p(2, settings);
    DriveProgram(*p.program, [](WindowDriver& d) {
        HWND serial = d.Control(C::String3Edit);
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return WindowDriver::Visible(serial) && WindowDriver::Enabled(serial); }));
        EXPECT_EQ(WindowDriver::Text(d.Control(C::ExecuteBtn)), "BarCode");
        d.Type(serial, "0002");
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return WindowDriver::Text(serial) == "0002"; }));
        // The carriage return stands for the Enter a scanner sends after the code. No button is
        // clicked, so the run can only come from this key.
        d.Type(serial, "\r");
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return ResultShown(d, true); }));
        EXPECT_EQ(WindowDriver::Text(d.Control(C::YieldEdit)), "2 / 2");
    });
}

TEST(Win32Window, ClosingDuringARunWaitsForTheRun) {
    BenchProgram p(3);
    app::win32::Win32Program& program = *p.program;
    // Starts false and lives outside the lambda, so an ASSERT that leaves the lambda early also
    // fails the check below.
    bool closedDuringRun = false;
    const int code = DriveProgram(program, [&](WindowDriver& d) {
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return WindowDriver::Enabled(d.Control(C::ExecuteBtn)); }));
        d.Click(C::ExecuteBtn);
        // START has locked the window: the run is on.
        ASSERT_TRUE(WindowDriver::WaitFor([&] { return !WindowDriver::Enabled(d.Control(C::RefreshBtn)); }));
        PostMessageA(d.Main(), WM_CLOSE, 0, 0);
        // The window goes only after the run, so the wait must be longer than a whole run of three
        // ports.
        closedDuringRun = WindowDriver::WaitFor([&] { return !IsWindow(d.Main()); }, 120000);
    });
    EXPECT_TRUE(closedDuringRun);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(program.Handlers().CloseRequested());  // the close waited
    EXPECT_FALSE(program.Handlers().RunActive());
    EXPECT_EQ(program.Handlers().PassesRun(), 1);
}

// Each caption's text, in the control's own font, fits its control; the port list and tree
// show all 16 ports without scrolling.
class Win32Layout : public ::testing::TestWithParam<int> {};

// Builds the window on a bare form and model, without bench or program, since only its geometry is
// measured.
TEST_P(Win32Layout, NoCaptionIsCutAndAllPortsShow) {
    MainForm form;
    console::ConsoleModel model(form);
    console::win32::Win32MainWindow window(model, form, GetParam());
    HDC dc = GetDC(window.Handle());
    // Text is measured in the font selected into the DC; without this the DC's default font would
    // give other widths.
    HGDIOBJ old = SelectObject(dc, window.Font());
    const int box = console::win32::Scale(13 + 6, GetParam());  // a check box's square and its gap
    for (const auto& p : MainWindowLayout()) {
        if (p.caption.empty()) continue;
        SIZE extent{};
        GetTextExtentPoint32A(dc, p.caption.data(), static_cast<int>(p.caption.size()), &extent);
        const auto fits = [&](HWND hwnd, int margin) {
            RECT r{};
            // A client rectangle starts at 0, so r.right is the width.
            GetClientRect(hwnd, &r);
            EXPECT_LE(extent.cx + margin, r.right) << ControlName(p.control) << " \"" << p.caption << "\"";
        };
        // A placement can have both a label and a control. The label must hold just the bare text,
        // while a control's own drawing needs a margin: before scaling, 19 for a check box, 8 for
        // a button and 16 for a group.
        if (HWND label = window.LabelHandle(p.control); label != nullptr) fits(label, 0);
        HWND hwnd = window.ControlHandle(p.control);
        if (hwnd == nullptr) continue;
        if (p.kind == ControlKind::Check) fits(hwnd, box);
        if (p.kind == ControlKind::Button || p.kind == ControlKind::OwnerDrawnButton) {
            fits(hwnd, console::win32::Scale(8, GetParam()));
        }
        if (p.kind == ControlKind::Group) fits(hwnd, console::win32::Scale(16, GetParam()));
    }
    SelectObject(dc, old);
    ReleaseDC(window.Handle(), dc);
    // Both messages count only rows that are fully visible, so a list cut off in its sixteenth row
    // fails.
    EXPECT_GE(SendMessageA(window.ControlHandle(C::ListView1), LVM_GETCOUNTPERPAGE, 0, 0), 16);
    EXPECT_GE(SendMessageA(window.ControlHandle(C::TreeView1), TVM_GETVISIBLECOUNT, 0, 0), 16);
}

// 96 DPI is the 100 % setting of Windows and 120 DPI the 125 % one.
INSTANTIATE_TEST_SUITE_P(Dpi, Win32Layout, ::testing::Values(96, 120));

}  // namespace
}  // namespace kmp::test::win32
