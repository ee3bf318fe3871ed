// Whole production passes on the bench: every wired step on 1 and 16 ports, the early ends,
// the result display, a worker that cannot start, and the stop request.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <system_error>

#include "device/firmware_buffer.h"
#include "device/firmware_file.h"
#include "production/production_run_firmware.h"
#include "production_run_fixture.h"

namespace kmp {
namespace {

using test::ProductionRunFixture;

// The empty subclass gives these passes a suite name of their own. GoogleTest builds a new fixture
// object per test, but not per turn of a loop inside one, so the loops below reset what would
// carry over.
class ProductionRunTest : public ProductionRunFixture {};

// The two sizes run on one bench: port 1 stays attached after the first pass, and the second adds
// 15 more. RunFailed says whether the devices passed, while the outcome says that the run reached
// its end.
TEST_F(ProductionRunTest, EveryStepPassesOnOneAndOnSixteenPorts) {
    for (std::uint32_t ports : {1u, 16u}) {
        SCOPED_TRACE(ports);
        // A fresh bench per size: the fixture's own is for the first.
        if (ports == 16) {
            // Starts at 2 because port 1 is still there from the pass before; adding it again
            // would not give 16 distinct ports.
            for (std::uint32_t p = 2; p <= 16; ++p) AddPort(p);
        } else {
            AddPort(1);
        }
        AddLetters();
        // The yield adds up from run to run. Left alone, the second pass would read 1 + 16 = 17
        // instead of its own 16.
        settings.TotalTestCount = 0;
        settings.NumberOfPass = 0;
        ASSERT_EQ(Run(), RunOutcome::Completed);
        EXPECT_EQ(state.RunFailed.load(), 0);
        EXPECT_EQ(form.DeviceCount, static_cast<std::int32_t>(ports));
        EXPECT_EQ(form.LinkedPortCount.load(), form.ActivePortCount.load());
        EXPECT_EQ(settings.TotalTestCount, static_cast<std::int32_t>(ports));
        EXPECT_EQ(settings.NumberOfPass, static_cast<std::int32_t>(ports));
        for (std::uint32_t p = 1; p <= ports; ++p) {
            const PortData r = PortRecord(p);
            EXPECT_EQ(r.Selected, 1) << p;
            EXPECT_EQ(r.ChipCode, 19) << p;
            EXPECT_EQ(r.VendorCheckStatus, StepStatus::Pass) << p;
            EXPECT_EQ(r.VerifyFailMask, 0) << p;
            EXPECT_EQ(r.UsbSpeed, 3) << p;
            EXPECT_EQ(r.Usb3Status, StepStatus::Pass) << p;
            EXPECT_EQ(r.ReLinkStatus, StepStatus::Pass) << p;
            EXPECT_EQ(r.Relinked, 1) << p;
            EXPECT_NE(r.DriveLetter, 0) << p;
            EXPECT_EQ(r.Result, 1) << p;
            EXPECT_EQ(r.PendingResult, 0) << p << ": counted";
            EXPECT_EQ(r.Progress, 100) << p;
        }
        const auto calls = console.Calls();
        // Both passes log to the fixture's one console, so the second finds the first one's PASS
        // as well: 1 entry after one port, 2 after sixteen.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "ShowResultWindow PASS"), ports == 1 ? 1 : 2);
    }
}

// Port 1 is attached the plain way as the control. The flag is read after the run, so it has to
// survive the reset and re-link that a pass includes.
TEST_F(ProductionRunTest, ADiskFoundThroughTheScsiClassStaysUaspAfterTheRun) {
    AddPort(1);
    sim::AttachThroughUas(bench(), AddPort(2));
    AddLetters();
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(state.RunFailed.load(), 0);
    EXPECT_EQ(PortRecord(1).Uasp, 0);
    EXPECT_EQ(PortRecord(2).Uasp, 1);
}

TEST_F(ProductionRunTest, NoDiskOrNoSelectedPortEndsEarlyAndIsNoPass) {
    // A stale count that the run has to overwrite. Starting from 0, the check below would hold
    // even if the early end left the field alone.
    form.DeviceCount = 7;
    EXPECT_EQ(Run(), RunOutcome::NoDevices);
    EXPECT_EQ(form.DeviceCount, 0);
    EXPECT_EQ(state.RunFailed.load(), 1);
    EXPECT_TRUE(console.Calls().empty());

    // A disk that is no bridge of the family: listed, never selected.
    sim::AddInternalDisk(bench());
    // The first run left the flag at 1; clearing it makes the second early end prove that it
    // raises the flag itself.
    state.RunFailed.store(0);
    EXPECT_EQ(Run(), RunOutcome::NoDevices);
    EXPECT_EQ(state.RunFailed.load(), 1);
}

// Label setting 0 shows the result window, 1 the status label and -1 neither. The setting changes
// the display alone: RunFailed follows the device in all three.
TEST_F(ProductionRunTest, ResultDisplayFollowsThePassLabelSetting) {
    AddPort(1);
    AddLetters();
    struct Case {
        std::int32_t passLabel;
        bool pass;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {0, true, {"ShowResultWindow PASS"}},
        {0, false, {"ShowResultWindow FAIL"}},
        {1, true, {"ShowStatusLabel Pass FF0000"}},
        {1, false, {"ShowStatusLabel Fail 0000FF"}},
        {-1, true, {}},
        {-1, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.passLabel << " " << c.pass);
        MPPassLabel.store(c.passLabel);
        // A string that differs from the device's makes the verification fail. That is a failed
        // device, not an aborted run, so the outcome below is Completed for both values.
        settings.VerifyStringA = c.pass ? "Kestrin" : "Other";
        // A new console per case, or the calls of earlier cases would be compared too.
        HeadlessRunConsole fresh;
                ASSERT_EQ(Run(fresh), RunOutcome::Completed);
        EXPECT_EQ(state.RunFailed.load(), c.pass ? 0 : 1);
        std::vector<std::string> shown;
        for (const std::string& call : fresh.Calls()) {
            // Other console calls are left out, so the comparison fixes the number and order of
            // the result calls without depending on the rest.
            if (call.starts_with("ShowResultWindow") || call.starts_with("ShowStatusLabel")) shown.push_back(call);
        }
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(ProductionRunTest, SafeRemoveRunsAfterTheResultWhenSet) {
    AddPort(1);
    AddLetters();
    MPSafeRemove.store(1);
    ASSERT_EQ(Run(), RunOutcome::Completed);
    const auto calls = console.Calls();
    // Has to stop the test here: size() is unsigned, so with fewer than two calls the index size()
    // - 2 would wrap round to a huge number.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "ShowResultWindow PASS");
    EXPECT_EQ(calls.back(), "SafeRemove");
}

// One thread that cannot be made costs its own port and no more: the run goes on to port 3 and
// still ends as Completed, with RunFailed set.
TEST_F(ProductionRunTest, AWorkerThatCannotStartFailsItsPortAndTheOthersRun) {
    AddPorts(3);
    AddLetters();
    int starts = 0;
    startThread = [&starts](std::function<void()> body) {
        // std::thread reports a lack of threads with this same exception type and code. Throwing
        // before the body is moved into a thread means that port 2's work does not begin.
        if (++starts == 2) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    };
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(state.RunFailed.load(), 1);
    EXPECT_EQ(PortRecord(1).Result, 1);
    EXPECT_EQ(PortRecord(2).Result, -1);
    EXPECT_EQ(PortRecord(2).VendorCheckStatus, StepStatus::Off);
    EXPECT_EQ(PortRecord(3).Result, 1);
    // The port without a worker counts as tested and failed: 3 in total, 2 passed. A port refused
    // for its serial number, by contrast, stays out of the yield.
    EXPECT_EQ(settings.TotalTestCount, 3);
    EXPECT_EQ(settings.NumberOfPass, 2);
}

TEST_F(ProductionRunTest, AStopRequestEndsEveryWorkerAtItsNextStepAsAFailure) {
    AddPorts(3);
    AddLetters();
    // Raised while the first port to reset is being re-linked: no worker is stopped inside a
    // step. Which port resets first is up to the scheduler.
    std::atomic<std::int32_t> firstReset{-1};
    // The hook can be entered by several workers at once, hence the atomic. The exchange succeeds
    // while firstReset is still -1, so later resets leave the first slot in place. The expected
    // value is a local because a failed exchange overwrites it.
    trace = [this, &firstReset](std::int32_t slot, WorkerTraceEvent e) {
        if (e != WorkerTraceEvent::ResetSent) return;
        std::int32_t none = -1;
        firstReset.compare_exchange_strong(none, slot);
        state.StopRequested.store(true);
    };
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(state.RunFailed.load(), 1);
    // That port finished the re-link it was in, then stopped before partitioning.
    ASSERT_GE(firstReset.load(), 0);
    // The hook reports a slot index, not the port number that PortRecord takes, so this record is
    // read straight from the table.
    const PortData first = table.Slot(static_cast<std::size_t>(firstReset.load())).Snapshot();
    EXPECT_EQ(first.ReLinkStatus, StepStatus::Pass);
    // Progress 100 means that the worker is done, not that the device passed; Result is -1 for the
    // same port.
    EXPECT_EQ(first.Progress, 100);
    // The others stopped where they were, or never got a worker: a failure either way.
    for (std::uint32_t p = 1; p <= 3; ++p) EXPECT_EQ(PortRecord(p).Result, -1) << p;
    // Stopped ports enter the yield as failures, so the total is 3 with no pass.
    EXPECT_EQ(settings.TotalTestCount, 3);
    EXPECT_EQ(settings.NumberOfPass, 0);
    EXPECT_EQ(form.LinkedPortCount.load(), 3);
    // Every lock is free again.
    EXPECT_TRUE(RelinkLock().try_lock());
    RelinkLock().unlock();
}

class FirmwareLoadTest : public ProductionRunFixture {
protected:
    static constexpr std::size_t kCloneMarkB = 0x3FFFC;  // the second bank's tail word

    // Both kinds of file are filled with the same byte; a clone differs in the one at 0x3FFFC. The
    // mark needs a file of at least 0x40000 bytes (256 KiB): 300 KiB holds it, and for 32 KiB the
    // size test prevents a write past the vector. The stream is a temporary, closed before the
    // path is returned.
    std::string WriteFile(const std::string& name, std::size_t size, bool clone) {
        std::vector<char> bytes(size, 0x11);
        if (clone && size >= kCloneMarkB + 4) bytes[kCloneMarkB] = 0x22;
        const auto path = bench().WorkDir() / name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
};

// A load succeeds when the file's kind and the product's agree: the 300 KiB clone is refused for a
// plain product and loaded for a clone product.
TEST_F(FirmwareLoadTest, LengthsAndTheCloneTest) {
    struct Case {
        std::size_t size;
        bool cloneFile;
        bool cloneProduct;
        FirmwareLoadResult result;
        std::size_t length;
    };
    const Case cases[] = {
        {32 * 1024, false, false, FirmwareLoadResult::Loaded, 32 * 1024},  // both marks in the zero part
        {32 * 1024, false, true, FirmwareLoadResult::NotCloneImage, 0},
        {300 * 1024, false, false, FirmwareLoadResult::Loaded, kFirmwareBufferSize},
        {300 * 1024, true, false, FirmwareLoadResult::CloneImage, 0},
        {300 * 1024, true, true, FirmwareLoadResult::Loaded, kFirmwareBufferSize},
        {0, false, false, FirmwareLoadResult::Empty, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.cloneFile << " " << c.cloneProduct);
        const std::string file = WriteFile("fw.bin", c.size, c.cloneFile);
        EXPECT_EQ(LoadFirmwareFile(file, c.cloneProduct), c.result);
        // A refused load also drops the image before it: row 1 leaves 32768 bytes, row 2 is
        // refused and the length falls to 0. A 300 KiB file counts as kFirmwareBufferSize, not as
        // its own size.
        EXPECT_EQ(FirmwareLength(), c.length);
    }
    EXPECT_EQ(LoadFirmwareFile((bench().WorkDir() / "missing.bin").string(), false), FirmwareLoadResult::OpenFailed);
    // The image is reached through free functions and is not part of the fixture, so it is cleared
    // by hand.
    ClearFirmwareImage();
}

// The two failures differ in what the operator sees: a missing file brings up no dialog from the
// run, a clone image for a plain product brings up one. Both abort, raise RunFailed and refresh
// the device list.
TEST_F(FirmwareLoadTest, AFirmwareFileThatFailsEndsTheRunBeforeAnyWorkerAndRefreshes) {
    AddPort(1);
    AddLetters();
    settings.EnFWUpdate = 1;
    struct Case {
        std::string file;
        std::size_t messages;
    };
    const Case cases[] = {{(bench().WorkDir() / "missing.bin").string(), 0},
                          {WriteFile("clone.bin", 300 * 1024, true), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Dialogs stay on the bench between cases; without this the message count would include
        // earlier ones.
        bench().Dialogs().Clear();
        HeadlessRunConsole fresh;
        settings.FwFileName = c.file;
        state.RunFailed.store(0);
                EXPECT_EQ(Run(fresh), RunOutcome::Aborted);
        EXPECT_EQ(state.RunFailed.load(), 1);
        EXPECT_EQ(PortRecord(1).Progress, 0) << "no worker";
        const auto calls = fresh.Calls();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[calls.size() - 2], "StopBusy");
        EXPECT_EQ(calls.back(), "RefreshDevices");
        const auto messages = bench().Dialogs().Messages();
        // Ends the test on a wrong count, so that messages[0] below is not read from an empty
        // list.
        ASSERT_EQ(messages.size(), c.messages);
        if (c.messages == 1) {
            EXPECT_EQ(messages[0].caption, "Firmware Error");
            EXPECT_EQ(messages[0].text, kUnexpectedCloneText);
            EXPECT_EQ(messages[0].icon, platform::MessageIcon::Error);
        }
    }
    EXPECT_EQ(FirmwareLength(), 0u);
}

}  // namespace
}  // namespace kmp
