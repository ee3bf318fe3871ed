// The port record: status texts, bounded text fields, speed texts, the table's slots.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "production/port_data.h"

namespace kmp {
namespace {

// Checks the port record's text helpers, the length limits of its text fields and the table that
// holds the records. The helper tests run rows of input against expected text. The table tests
// write through ReplaceSlot or Update and read back through Snapshot, also from two threads at
// once, since a record must never be seen half written.
TEST(PortDataTest, EveryStepStatusHasItsListAndLogText) {
    struct Row {
        StepStatus status;
        std::string_view list;
        std::string_view log;
    };
    const Row rows[] = {
        {StepStatus::Fail, "Fail", "Fail"},       {StepStatus::Off, "", "----"},
        {StepStatus::Pass, "Pass", "Pass"},       {StepStatus::Running, "Running", "----"},
        {StepStatus::Skipped, "N/A", "----"},     {StepStatus::Unmatched, "Unmatched", "Unmatched"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(StepStatusListText(r.status), r.list) << static_cast<int>(r.status);
        EXPECT_EQ(StepStatusLogText(r.status), r.log) << static_cast<int>(r.status);
    }
}

TEST(PortDataTest, TextFieldsKeepAtMostTheirSizeLessOne) {
    PortData r;
    r.Manufacturer = std::string(200, 'm');
    r.FirmwareVersion = "0123456789ABCDEFGHIJ";
    r.SerialNumber = "";
    // The last character's place is kept free: a length of 79 means a field of 80, and the
    // 20-character version cut to 17 means a field of 18.
    EXPECT_EQ(r.Manufacturer.Str().size(), 79U);
    EXPECT_EQ(r.FirmwareVersion.Str(), "0123456789ABCDEFG");
    EXPECT_TRUE(r.SerialNumber.Empty());
    // IDs and paths are kept whole: a cut ID would never equal its disk's parent again.
    r.DeviceId = "usb\\vid_3a9b&pid_5a01\\" + std::string(300, '7');
    // The prefix has 22 characters and the serial 300, so nothing was cut.
    EXPECT_EQ(r.DeviceId.size(), 322U);
}

TEST(PortDataTest, AFailedSpeedQueryReadsAsUnknownNeverAsUsb3) {
    // Only 0 gives an empty text; values outside the known set, negative ones included, give
    // "Unknown".
    const std::pair<std::int32_t, std::string_view> rows[] = {
        {0, ""}, {2, "USB 2.0"}, {3, "USB 3.1 Gen 1"}, {4, "USB 3.1 Gen 2"}, {255, "Unknown"}, {-5, "Unknown"}};
    for (const auto& [speed, text] : rows) EXPECT_EQ(UsbSpeedText(speed), text) << speed;
}

TEST(PortDataTest, SlotNumbersOutsideOneToSixteenNameNoSlot) {
    PortTable table;
    EXPECT_EQ(table.SlotByNumber(0), nullptr);
    EXPECT_EQ(table.SlotByNumber(17), nullptr);
    // Slot numbers count from 1 and indexes from 0, so number n is Slot(n - 1).
    EXPECT_EQ(table.SlotByNumber(1), &table.Slot(0));
    EXPECT_EQ(table.SlotByNumber(16), &table.Slot(15));
}

// What a worker holds offers no whole-record write: an edited copy written back would undo
// the window thread's clearing of the pending result. The scan's replace is on the table.
template <typename Slot>
constexpr bool kSlotTakesWholeRecord = requires(Slot& slot, PortData record) { slot.Replace(record); } ||
                                       requires(Slot& slot, PortData record) { slot.Store(record); };
static_assert(!kSlotTakesWholeRecord<PortSlot>);
static_assert(requires(PortTable& table, PortData record) { table.ReplaceSlot(0, record); });

TEST(PortDataTest, TheScansReplaceAndClearReachTheSlotsWorkersRead) {
    PortTable table;
    PortData record;
    record.Present = 1;
    record.SerialNumber = "S7";
    record.PendingResult = 1;
    table.ReplaceSlot(6, record);
    EXPECT_EQ(table.Slot(6).Snapshot().SerialNumber, std::string_view("S7"));
    EXPECT_EQ(table.SlotByNumber(7)->Snapshot().PendingResult, 1);
    table.ClearAll();
    EXPECT_EQ(table.Slot(6).Snapshot().Present, 0);
    EXPECT_TRUE(table.Slot(6).Snapshot().SerialNumber.Empty());
    // The count itself is one past the last index. Here the table throws, where SlotByNumber
    // answers a bad number with nullptr.
    EXPECT_THROW(table.ReplaceSlot(kPortSlotCount, record), std::out_of_range);
}

TEST(PortDataTest, AWorkerWritingItsSlotAndAReaderTakingSnapshotsSeeWholeRecords) {
    PortTable table;
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i) {
            table.Slot(3).Update([i](PortData& r) {
                r.Progress = i;
                r.SerialWritten = std::to_string(i);
            });
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const PortData r = table.Slot(3).Snapshot();
        // Progress 0 is left out because it is ambiguous: before the first update SerialWritten is
        // still empty, after it the text is "0".
        if (r.Progress != 0) {
            EXPECT_EQ(r.SerialWritten.Str(), std::to_string(r.Progress));
        }
    }
    worker.join();
    EXPECT_EQ(table.Slot(3).Snapshot().Progress, 1999);
}

}  // namespace
}  // namespace kmp
