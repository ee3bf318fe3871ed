// Transport rules seen from the seam: the wire length, the data buffer handed over, copy-back,
// the success rule of each call family and the time-out choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "device/io_buffer.h"
#include "device/process_values.h"
#include "device/transport.h"
#include "platform/services.h"

namespace kmp {
namespace {

using platform::CommandRequest;
using platform::CommandResult;
using platform::DataDirection;

// A scripted device: answers every command with `result`, writing `answerBytes` of 0x5A into a
// data-in buffer; remembers what it was handed.
struct Script {
    bool openFails = false;
    // In order: whether the request succeeded, the last error, the SCSI status and the number of
    // bytes transferred.
    CommandResult result{true, 0, 0, 0};
    // The default exceeds any buffer, so the answer fills all of it. Smaller values imitate a
    // partial answer.
    std::size_t answerBytes = SIZE_MAX;
    // Left empty, the device number query fails.
    std::optional<platform::DeviceNumber> number;

    struct Seen {
        std::vector<std::uint8_t> cdb;
        DataDirection direction;
        std::size_t wireLength;
        // Kept as a number, because the buffer behind it may no longer exist when the test looks
        // at it.
        std::uintptr_t wireAddress;
        std::vector<std::uint8_t> wireBytesBefore;
        std::uint32_t timeout;
    };
    std::vector<Seen> seen;
    std::vector<platform::Access> opens;
};

// Holds a reference to the script, as the transport does, so what a call did can still be read
// after its handle is closed.
class ScriptHandle final : public platform::DeviceHandle {
public:
    explicit ScriptHandle(Script& s) : s_(s) {}
    CommandResult Execute(const CommandRequest& r) override {
        // Recorded before the answer is written, so wireBytesBefore shows the buffer as the
        // transport handed it over.
        s_.seen.push_back({std::vector<std::uint8_t>(r.cdb.begin(), r.cdb.end()), r.direction, r.data.size(),
                           reinterpret_cast<std::uintptr_t>(r.data.data()),
                           std::vector<std::uint8_t>(r.data.begin(), r.data.end()), r.timeoutSeconds});
        if (r.direction == DataDirection::In) {
            // Limited to the buffer size, and done whatever result the script holds, so a failing
            // command can leave partial data.
            std::fill_n(r.data.begin(), std::min(s_.answerBytes, r.data.size()), std::uint8_t{0x5A});
        }
        return s_.result;
    }
    std::optional<platform::DeviceNumber> QueryDeviceNumber() override { return s_.number; }

private:
    Script& s_;
};

class ScriptTransport final : public platform::Transport {
public:
    explicit ScriptTransport(Script& s) : s_(s) {}
    std::unique_ptr<platform::DeviceHandle> Open(const std::string&, platform::Access access) override {
        // Noted before the failure check, so attempts that fail are counted too.
        s_.opens.push_back(access);
        if (s_.openFails) return nullptr;
        return std::make_unique<ScriptHandle>(s_);
    }

private:
    Script& s_;
};

class TransportRules : public ::testing::Test {
protected:
    // The services are built inside the initialiser because scope_ needs them at construction.
    // script_ and transport_ are declared before it and so already exist.
    TransportRules() : transport_(script_), scope_([this] {
        platform::Services s;
        s.transport = &transport_;
        return s;
    }()) {}
    Script script_;
    ScriptTransport transport_;
    platform::ScopedServices scope_;
    // The eight bytes not listed are zero.
    const std::array<std::uint8_t, 12> cdb_{0xFF, 0x04, 0xC8, 0x03};
};

// A transfer of one byte goes out with a two-byte buffer, while the CDB keeps the length its
// caller put there. The count handed back is that of the wire, 2, although the caller gets a
// single byte.
TEST_F(TransportRules, OneByteTransferIsCarriedAsTwoAndCallerGetsOne) {
    std::array<std::uint8_t, 2> out{0x11, 0x22};
    std::uint32_t transferred = 77;
    script_.result.transferred = 2;
    // The span covers the first byte of the array alone. The 22h behind it would reveal a copy
    // that is one byte too long.
    ASSERT_EQ(ScsiCmdIn("p", cdb_, std::span(out).first(1), &transferred), 1);
    ASSERT_EQ(script_.seen.size(), 1u);
    EXPECT_EQ(script_.seen[0].wireLength, 2u);
    EXPECT_EQ(script_.seen[0].cdb, std::vector<std::uint8_t>(cdb_.begin(), cdb_.end()));  // CDB unchanged
    EXPECT_EQ(out[0], 0x5A);
    EXPECT_EQ(out[1], 0x22);  // the carried second byte never reaches the caller
    EXPECT_EQ(transferred, 2u);

    // Data out: the caller's byte followed by a zero.
    const std::array<std::uint8_t, 1> one{0xC7};
    ASSERT_EQ(ScsiCmdOut("p", cdb_, one), 1);
    EXPECT_EQ(script_.seen[1].wireBytesBefore, (std::vector<std::uint8_t>{0xC7, 0x00}));
}

// Calls by path go through an aligned, zeroed buffer of their own, which is copied back whether or
// not the command succeeded. After a failure the caller therefore sees what arrived followed by
// zeros, never its old bytes. With 10 of 64 bytes answered, that is 10 of 5Ah and 54 zeros.
TEST_F(TransportRules, PathDataBufferIsAlignedZeroedAndCopiedBackOnFailure) {
    struct Row {
        const char* name;
        CommandResult result;
        std::size_t answerBytes;
        int expected;
        std::size_t filled;  // bytes of 0x5A the caller sees; the rest zero
    };
    // Success needs three things at once: the request went through, the last error is 0 and the
    // SCSI status is 0. The last row has a full answer and still fails because of last error 5.
    const Row rows[] = {
        {"good", {true, 0, 0, 64}, SIZE_MAX, 1, 64},
        {"check condition, nothing moved", {true, 0, 2, 0}, 0, 0, 0},
        {"request failed after a partial answer", {false, 31, 0, 10}, 10, 0, 10},
        {"request ok but a last error", {true, 5, 0, 64}, SIZE_MAX, 0, 64},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        script_.seen.clear();
        script_.result = row.result;
        script_.answerBytes = row.answerBytes;
        std::vector<std::uint8_t> out(64, 0xEE);  // stale bytes from an earlier call
        std::uint32_t transferred = 999;
        EXPECT_EQ(ScsiCmdIn("p", cdb_, out, &transferred), row.expected);
        ASSERT_EQ(script_.seen.size(), 1u);
        EXPECT_EQ(script_.seen[0].wireAddress % kIoAlignment, 0u);
        EXPECT_EQ(script_.seen[0].direction, DataDirection::In);
        EXPECT_TRUE(std::all_of(script_.seen[0].wireBytesBefore.begin(), script_.seen[0].wireBytesBefore.end(),
                                [](std::uint8_t b) { return b == 0; }));
        EXPECT_EQ(std::count(out.begin(), out.end(), 0x5A), static_cast<long>(row.filled));
        EXPECT_EQ(std::count(out.begin(), out.end(), 0x00), static_cast<long>(64 - row.filled));
        // The count is handed over after failures as well, so the 999 never survives.
        EXPECT_EQ(transferred, row.result.transferred);
    }
}

// Unlike a command that fails, an open that fails changes nothing: the buffer is not zeroed, the
// count keeps its value and no command is sent.
TEST_F(TransportRules, OpenFailureLeavesBufferAndCountUntouched) {
    script_.openFails = true;
    std::vector<std::uint8_t> out(16, 0xEE);
    std::uint32_t transferred = 1234;
    EXPECT_EQ(ScsiCmdIn("gone", cdb_, out, &transferred), 0);
    EXPECT_EQ(ScsiCmdOut("gone", cdb_, out, &transferred), 0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xEE; }));
    EXPECT_EQ(transferred, 1234u);
    EXPECT_TRUE(script_.seen.empty());
    platform::DeviceNumber n{1, 2, 3};
    EXPECT_EQ(GetDeviceNumber("gone", n), 0);
    // The caller's record keeps its earlier 2.
    EXPECT_EQ(n.deviceNumber, 2u);
}

TEST_F(TransportRules, NoDataCommandsGoWithoutABuffer) {
    EXPECT_EQ(ScsiCmdIn("p", cdb_, {}), 1);
    EXPECT_EQ(ScsiCmdOut("p", cdb_, {}), 1);
    ASSERT_EQ(script_.seen.size(), 2u);
    for (const auto& s : script_.seen) {
        // An empty span turns both calls into commands without a data phase, whatever direction
        // the function name says.
        EXPECT_EQ(s.direction, DataDirection::None);
        EXPECT_EQ(s.wireLength, 0u);
    }
}

// A CDB of 17 bytes or of none is refused before the device is opened, so the list of opens stays
// empty.
TEST_F(TransportRules, BadCdbLengthFailsBeforeOpening) {
    std::vector<std::uint8_t> tooLong(17, 0);
    EXPECT_EQ(ScsiCmdIn("p", tooLong, {}), 0);
    EXPECT_EQ(ScsiCmdOut("p", std::span<const std::uint8_t>{}, {}), 0);
    EXPECT_TRUE(script_.opens.empty());
}

// Data-in calls by path use SCSITimeout. Data-out calls ignore it and choose from the CDB: 100
// seconds for the chip erase and for flash writes with erase type 3, 6 or 7, otherwise 50. The
// high bit of the type byte does not count, so 83h is treated like 03h. The type matters only with
// FBh in the last byte, as the memory write with type 3 shows by getting 50.
TEST_F(TransportRules, TimeOutChoice) {
    // 17 differs from both fixed values, so it is clear which rule gave the result.
    SCSITimeout.store(17);
    struct Row {
        const char* name;
        std::array<std::uint8_t, 12> cdb;
        bool dataOut;
        std::uint32_t expected;
    };
    const Row rows[] = {
        {"data in uses the setting", {0xDF, 0x10, 0, 0, 1, 0, 0x72, 0x0F, 0, 0, 0, 0xFD}, false, 17},
        {"flash chip erase", {0xFF, 0x04, 0x13}, true, 100},
        {"flash write erase type 3", {0xDF, 0x03, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0xFB}, true, 100},
        {"erase type 6", {0xDF, 0x06, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0xFB}, true, 100},
        {"erase type 7 with the high bit", {0xDF, 0x87, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0xFB}, true, 100},
        {"erase type 3 with the high bit", {0xDF, 0x83, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0xFB}, true, 100},
        {"flash write without erase", {0xDF, 0x00, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0xFB}, true, 50},
        {"sector erase type 1", {0xDF, 0x01, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0xFB}, true, 50},
        {"erase type 3 on a memory write", {0xDF, 0x03, 0, 0, 1, 0, 0x50, 0x6A, 0, 0, 0, 0xFE}, true, 50},
        {"memory write", {0xDF, 0x00, 0, 0, 1, 0, 0x50, 0x6A, 0, 0, 0, 0xFE}, true, 50},
        {"no-data out", {0xFF, 0x04, 0x25}, true, 50},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        script_.seen.clear();
        std::array<std::uint8_t, 4> data{};
        if (row.dataOut) {
            // Checks the choice by itself. The check on the recorded time-out below then shows
            // that ScsiCmdOut really uses it.
            EXPECT_EQ(DataOutTimeoutSeconds(row.cdb), row.expected);
            ScsiCmdOut("p", row.cdb, data);
        } else {
            ScsiCmdIn("p", row.cdb, data);
        }
        ASSERT_EQ(script_.seen.size(), 1u);
        EXPECT_EQ(script_.seen[0].timeout, row.expected);
    }
    // Puts the process-wide setting back to 10 for the tests that follow.
    SCSITimeout.store(10);
}

TEST_F(TransportRules, TimeOutSettingOfZeroOrLessWaitsOneSecond) {
    const std::int32_t settings[] = {0, -1, -2147483647 - 1};
    auto handle = transport_.Open("p", platform::Access::ReadWrite);
    std::array<std::uint8_t, 8> data{};
    for (const std::int32_t setting : settings) {
        SCOPED_TRACE(setting);
        SCSITimeout.store(setting);
        script_.seen.clear();
        ScsiCmdIn("p", cdb_, data);
        ScsiCmdInByHandle(*handle, cdb_, data);
        ScsiCmdOutByHandle(*handle, cdb_, data);
        ASSERT_EQ(script_.seen.size(), 3u);
        for (const auto& seen : script_.seen) EXPECT_EQ(seen.timeout, 1u);
    }
    SCSITimeout.store(10);
}

// Calls on an open handle differ from calls by path in three ways: they hand over the caller's
// buffer without a copy, use SCSITimeout in both directions and leave the last error out of the
// success rule.
TEST_F(TransportRules, HandleCallsUseCallerBufferSettingTimeOutAndIgnoreLastError) {
    SCSITimeout.store(23);
    auto handle = transport_.Open("p", platform::Access::ReadWrite);
    std::vector<std::uint8_t> buffer(1024, 0xEE);
    script_.result = {true, 5, 0, 1024};  // a stale last error does not fail a handle call
    EXPECT_EQ(ScsiCmdInByHandle(*handle, cdb_, buffer), 1);
    // The same chip erase CDB gets 100 seconds when it is sent by path.
    EXPECT_EQ(ScsiCmdOutByHandle(*handle, std::array<std::uint8_t, 12>{0xFF, 0x04, 0x13}, buffer), 1);
    ASSERT_EQ(script_.seen.size(), 2u);
    EXPECT_EQ(script_.seen[0].wireAddress, reinterpret_cast<std::uintptr_t>(buffer.data()));
    EXPECT_EQ(script_.seen[0].timeout, 23u);
    EXPECT_EQ(script_.seen[1].timeout, 23u);  // no 100 s rule on a handle
    // A SCSI status other than 0 still fails the call, and so does a request that did not go
    // through.
    script_.result = {true, 0, 2, 0};
    EXPECT_EQ(ScsiCmdInByHandle(*handle, cdb_, buffer), 0);
    script_.result = {false, 31, 0, 0};
    EXPECT_EQ(ScsiCmdOutByHandle(*handle, cdb_, buffer), 0);

    // The rule for one byte holds here too. The two bytes on the wire cannot fit the caller's
    // array, so this is a case where the handle call does not use that array directly.
    std::array<std::uint8_t, 1> one{0x01};
    script_.result = {true, 0, 0, 2};
    EXPECT_EQ(ScsiCmdInByHandle(*handle, cdb_, one), 1);
    EXPECT_EQ(script_.seen.back().wireLength, 2u);
    EXPECT_EQ(one[0], 0x5A);
    SCSITimeout.store(10);
}

TEST_F(TransportRules, DeviceNumberOpensWithNoAccess) {
    platform::DeviceNumber n;
    EXPECT_EQ(GetDeviceNumber("p", n), 0);  // the query fails
    script_.number = platform::DeviceNumber{7, 3, 1};
    EXPECT_EQ(GetDeviceNumber("p", n), 1);
    EXPECT_EQ(n.deviceType, 7u);
    EXPECT_EQ(n.deviceNumber, 3u);
    EXPECT_EQ(n.partitionNumber, 1u);
    // Both calls opened the device, including the first one, whose query failed.
    ASSERT_EQ(script_.opens.size(), 2u);
    EXPECT_EQ(script_.opens[1], platform::Access::None);
    // The partition number is ignored, but the device type has to match as well as the number.
    EXPECT_TRUE(SameDisk({7, 3, 1}, {7, 3, 0}));
    EXPECT_FALSE(SameDisk({7, 3, 1}, {2, 3, 1}));
}

}  // namespace
}  // namespace kmp
