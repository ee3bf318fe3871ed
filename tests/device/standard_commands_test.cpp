// Standard commands against a simulated bridge: IDENTIFY in both forms, capacity answers,
// sector I/O with its count checks and the power condition page.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <vector>

#include "bridge_rig.h"
#include "device/chip_identification.h"
#include "device/process_values.h"
#include "device/standard_commands.h"
#include "device/transport.h"
#include "sim/chip_models.h"

namespace kmp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Sets the drive kind and the model text and leaves the other settings at their defaults.
sim::AtaDriveConfig Drive(bool atapi, const char* model) {
    sim::AtaDriveConfig d;
    d.atapi = atapi;
    d.model = model;
    return d;
}

// The taskfile form reads the presence register and then sends one IDENTIFY to each drive found,
// master first. Both answers go into the same buffer, so with two drives the slave's data is what
// remains. With no drive the result is 0 and the buffer stays zero.
TEST(IdentifyDeviceTest, TaskfileFormFollowsDrivePresence) {
    struct Row {
        const char* name;
        std::optional<sim::AtaDriveConfig> master, slave;
        int expected;
        // Device A0h selects the master and B0h the slave. Command ECh is IDENTIFY DEVICE for ATA
        // drives, and A1h is IDENTIFY PACKET DEVICE for ATAPI drives.
        std::vector<std::pair<std::uint8_t, std::uint8_t>> sent;  // device, command
        const char* modelInBuffer;                               // nullptr: buffer stays zero
    };
    const Row rows[] = {
        {"master ATA", Drive(false, "MASTER DISK"), std::nullopt, 1, {{0xA0, 0xEC}}, "MASTER DISK"},
        {"master ATAPI", Drive(true, "MASTER ODD"), std::nullopt, 1, {{0xA0, 0xA1}}, "MASTER ODD"},
        {"slave only", std::nullopt, Drive(false, "SLAVE DISK"), 1, {{0xB0, 0xEC}}, "SLAVE DISK"},
        {"both, slave ATAPI: the slave's data wins", Drive(false, "MASTER DISK"), Drive(true, "SLAVE ODD"), 1,
         {{0xA0, 0xEC}, {0xB0, 0xA1}}, "SLAVE ODD"},
        {"none", std::nullopt, std::nullopt, 0, {}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::BridgeConfig config;
        config.master = row.master;
        config.slave = row.slave;
        test::BridgeRig rig(config);
        std::array<std::uint8_t, 512> id{};
        EXPECT_EQ(IdentifyDevice(rig.path, id, false), row.expected);

        const auto log = rig.Log();
        // One command for the presence register and one for each drive present, with nothing
        // repeated.
        ASSERT_EQ(log.size(), 1 + row.sent.size());
        EXPECT_EQ(log[0].cdb[11], 0xFD);  // the presence register first
        for (std::size_t i = 0; i < row.sent.size(); ++i) {
            // In the taskfile CDB, byte 10 carries the device and byte 11 the command.
            EXPECT_EQ(log[1 + i].cdb[10], row.sent[i].first);
            EXPECT_EQ(log[1 + i].cdb[11], row.sent[i].second);
        }
        if (row.modelInBuffer != nullptr) {
            // The model number takes words 27 to 46 of the IDENTIFY data, which is 40 bytes from
            // byte 54.
            EXPECT_EQ(CopyIdentifyString(id, 54, 40), row.modelInBuffer);
        } else {
            EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0; }));
        }
    }
}

// With both drives the result is that of the slave's command, the last one sent.
TEST(IdentifyDeviceTest, WithBothDrivesTheLastDrivesAnswerDecides) {
    // The two CDBs differ in byte 10 alone. The full twelve bytes serve as the prefix, so that a
    // fault hits the command of one drive and leaves the other's alone.
    const std::vector<std::uint8_t> masterIdentify{0xDF, 0x10, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xEC};
    const std::vector<std::uint8_t> slaveIdentify{0xDF, 0x10, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB0, 0xEC};
    struct Row {
        const char* name;
        std::vector<sim::FaultRule> faults;
        int expected;
    };
    // Each row breaks one drive's command. A fault on the master is forgotten once the slave
    // answers in full, while a failed or short slave answer gives 0 even though the master's was
    // good.
    const Row rows[] = {
        {"master fails, slave answers", {{.cdbPrefix = masterIdentify, .kind = sim::FaultKind::CheckCondition}}, 1},
        {"master answers, slave fails", {{.cdbPrefix = slaveIdentify, .kind = sim::FaultKind::RequestFails}}, 0},
        {"master answers, slave answers short",
         {{.cdbPrefix = slaveIdentify, .kind = sim::FaultKind::ShortTransfer, .bytes = 256}}, 0},
        {"master short, slave answers", {{.cdbPrefix = masterIdentify, .kind = sim::FaultKind::ShortTransfer, .bytes = 0}},
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::BridgeConfig config;
        config.master = Drive(false, "MASTER DISK");
        config.slave = Drive(false, "SLAVE DISK");
        test::BridgeRig rig(config);
        for (const sim::FaultRule& fault : row.faults) rig.bridge.Faults().Add(fault);
        std::array<std::uint8_t, 512> id{};
        EXPECT_EQ(IdentifyDevice(rig.path, id, false), row.expected);
        // Both commands go out exactly once in each row: a failed master does not stop the slave
        // from being asked, and nothing is tried again.
        EXPECT_EQ(rig.Count(masterIdentify), 1u);
        EXPECT_EQ(rig.Count(slaveIdentify), 1u);
    }
}

// The disk's firmware revision, read the way the chip asks for (SAT or the bridge's taskfile).
TEST(DiskRevisionTest, ReadThroughSatOrTheTaskfileAndComparedOverItsLength) {
    // The first four bytes are enough to recognise the taskfile IDENTIFY, whichever drive it
    // addresses. The SAT form starts with A1h, the opcode of ATA PASS-THROUGH(12).
    const std::vector<std::uint8_t> taskfileIdentify{0xDF, 0x10, 0x00, 0x02};
    const std::vector<std::uint8_t> satIdentify{0xA1, 0x08, 0x0E};
    struct Row {
        const char* name;
        const char* model;
        std::string firmware;
        bool useSat;
        std::optional<sim::FaultRule> fault;
        const char* text;
        int expected;
        std::vector<std::uint8_t> sent;  // the IDENTIFY form that went out
    };
    // The comparison runs over the length of the disk's revision, not of the text. "2.05X"
    // therefore matches a revision of "2.05", while "2.0" does not. A revision of eight NULs has
    // length 0 and matches any text.
    const Row rows[] = {
        {"SAT bridge through SAT", "d403", "2.05", true, std::nullopt, "2.05X", 1, satIdentify},
        {"SAT bridge through SAT, other text", "d403", "2.05", true, std::nullopt, "2.04", 0, satIdentify},
        {"SAT bridge through the taskfile", "d403", "2.05", false, std::nullopt, "2.05", 1, taskfileIdentify},
        {"SAT needs no taskfile", "d403", "2.05", true, sim::FaultRule{.cdbPrefix = {0xDF}, .kind = sim::FaultKind::RequestFails},
         "2.05", 1, satIdentify},
        {"bridge without SAT asked through SAT", "d768", "2.05", true, std::nullopt, "2.05", 0, satIdentify},
        {"bridge without SAT through the taskfile", "d768", "2.05", false, std::nullopt, "2.05", 1, taskfileIdentify},
        {"an empty revision matches every text", "d768", std::string(8, '\0'), false, std::nullopt, "anything", 1,
         taskfileIdentify},
        {"an empty revision matches an empty text", "d403", std::string(8, '\0'), true, std::nullopt, "", 1, satIdentify},
        {"a text shorter than the revision", "d768", "2.05", false, std::nullopt, "2.0", 0, taskfileIdentify},
        {"a short SAT answer is no revision", "d403", "2.05", true,
         sim::FaultRule{.cdbPrefix = satIdentify, .kind = sim::FaultKind::ShortTransfer, .bytes = 40}, "", 0,
         satIdentify},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::BridgeConfig config;
        config.model = row.model;
        // The default configuration already has a master drive, so its settings can be changed in
        // place.
        config.master->firmware = row.firmware;
        test::BridgeRig rig(config);
        // The fault on DFh makes every taskfile command fail, which shows that the SAT row never
        // depends on one. The 40-byte answer ends before the revision at bytes 46 to 53. Its text
        // is empty, which would match an empty revision, so the expected 0 shows that a cut answer
        // is treated as a failure.
        if (row.fault) rig.bridge.Faults().Add(*row.fault);
        EXPECT_EQ(CompareDiskFirmwareRev(rig.path, row.text, row.useSat), row.expected);
        // The form that useSat asks for goes out once, also where the bridge rejects it.
        EXPECT_EQ(rig.Count(row.sent), 1u);
    }
}

TEST(IdentifyDeviceTest, TaskfileFormSendsNothingWhenPresenceCannotBeRead) {
    test::BridgeRig rig;
    // The eight bytes match the presence register read, the first command of the taskfile form.
    rig.bridge.Faults().Add({.cdbPrefix = {0xDF, 0x10, 0x00, 0x00, 0x01, 0x00, 0x72, 0x0F},
                             .kind = sim::FaultKind::CheckCondition});
    std::array<std::uint8_t, 512> id{};
    EXPECT_EQ(IdentifyDevice(rig.path, id, false), 0);
    // The log holds the failed register read alone. Without known drives no IDENTIFY follows.
    EXPECT_EQ(rig.Log().size(), 1u);
}

// Runs over all bridge models of the bench, so a model added there is tested too, on the branch
// its answersSat flag selects.
TEST(IdentifyDeviceTest, SatFormReturnsTheMasterData) {
    const auto models = sim::ChipModels();
    for (const sim::ChipModel& model : models) {
        sim::BridgeConfig config;
        config.model = std::string(model.name);
        config.master = Drive(false, "SAT DISK");
        test::BridgeRig rig(config);
        std::array<std::uint8_t, 512> id{};
        SCOPED_TRACE(config.model);
        if (model.answersSat) {
            EXPECT_EQ(IdentifyDevice(rig.path, id, true), 1);
            EXPECT_EQ(CopyIdentifyString(id, 54, 40), "SAT DISK");
            // The whole 512 bytes must equal the drive's own IDENTIFY data, not just the model
            // text.
            EXPECT_TRUE(std::equal(id.begin(), id.end(), rig.bridge.Master()->Identify().begin()));
        } else {
            EXPECT_EQ(IdentifyDevice(rig.path, id, true), 0);  // rejected: nothing stale is left
            EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0; }));
        }
    }
}

// Both rows describe 64 MB: 131072 sectors of 512 bytes and 16384 of 4096. The last LBA is one
// less than the sector count, so 131071 and 16383. The block size is asked for both by path and on
// an open handle, and the two must agree.
TEST(CapacityTest, BlockSizeAndLastLbaFromTheDrive) {
    struct Row {
        std::uint32_t sectorSize;
        std::uint64_t sectors;
    };
    for (const Row row : {Row{512, 131072}, Row{4096, 16384}}) {
        sim::BridgeConfig config;
        config.master->logicalSectorSize = row.sectorSize;
        config.master->sectors = row.sectors;
        test::BridgeRig rig(config);
        EXPECT_EQ(GetBlockSize(rig.path), row.sectorSize);
        auto handle = platform::GetTransport().Open(rig.path, platform::Access::ReadWrite);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(GetBlockSizeByHandle(*handle), row.sectorSize);
        EXPECT_EQ(GetLastLba(rig.path), row.sectors - 1);
    }
}

// When no usable answer arrives, the block size falls back to 512 and the last LBA to 0. A caller
// therefore sees 0 both for a failure and for a drive of a single sector.
TEST(CapacityTest, FailedShortOrEmptyAnswersGiveTheDocumentedValues) {
    struct Row {
        const char* name;
        sim::FaultRule rule;
    };
    // An empty prefix matches any command, so the one rule covers both capacity queries and both
    // ways of asking for the block size.
    const Row rows[] = {
        {"check condition", {.cdbPrefix = {}, .kind = sim::FaultKind::CheckCondition}},
        {"request fails", {.cdbPrefix = {}, .kind = sim::FaultKind::RequestFails}},
        {"short answer", {.cdbPrefix = {}, .kind = sim::FaultKind::ShortTransfer, .bytes = 4}},
        // Six bytes carry the high part of the last LBA only: no value, not a shifted one.
        {"answer cut inside the LBA", {.cdbPrefix = {}, .kind = sim::FaultKind::ShortTransfer, .bytes = 6}},
        {"empty answer", {.cdbPrefix = {}, .kind = sim::FaultKind::ShortTransfer, .bytes = 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::BridgeRig rig;
        rig.bridge.Faults().Add(row.rule);
        EXPECT_EQ(GetBlockSize(rig.path), 512u);
        EXPECT_EQ(GetLastLba(rig.path), 0u);
        auto handle = platform::GetTransport().Open(rig.path, platform::Access::ReadWrite);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(GetBlockSizeByHandle(*handle), 512u);
    }
}

// A drive that reports a block length of 0 is taken as 512-byte sectors (0 would divide).
TEST(CapacityTest, ABlockLengthOfZeroReadsAs512) {
    sim::BridgeConfig config;
    // The reported length is set apart from the drive's real sector size, so the command itself
    // succeeds and only the value is unusable.
    config.master->reportedBlockLength = 0;
    test::BridgeRig rig(config);
    EXPECT_EQ(GetBlockSize(rig.path), 512u);
    auto handle = platform::GetTransport().Open(rig.path, platform::Access::ReadWrite);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(GetBlockSizeByHandle(*handle), 512u);
    ASSERT_EQ(rig.Log().size(), 2u);
    // 25h is READ CAPACITY(10). Its eight-byte answer holds the last LBA in the first four bytes
    // and the block length in the other four.
    EXPECT_EQ(rig.Log()[0].cdb[0], 0x25);
    EXPECT_EQ(rig.Log()[0].result.transferred, 8u);  // a whole answer, carrying 0
}

// Counts up from the seed and wraps after 255: with seed 7 the first byte is 7 and the byte at
// index 249 is 0.
Bytes Pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), seed);
    return b;
}

TEST(SectorIoTest, WrittenSectorsReadBackOnAHandle) {
    test::BridgeRig rig;
    auto handle = platform::GetTransport().Open(rig.path, platform::Access::ReadWrite);
    ASSERT_NE(handle, nullptr);
    // 4096 bytes are eight sectors of 512, so the write covers LBA 100 to 107.
    const Bytes data = Pattern(4096, 7);
    ASSERT_EQ(WriteSectors10(*handle, data, 100, 512), 1);
    Bytes back(4096);
    ASSERT_EQ(ReadSectors10(*handle, back, 100, 512), 1);
    EXPECT_EQ(back, data);
    // LBA 108 is the first sector behind the write. It must still read as zeros, and the EEh fill
    // shows that those zeros came from the drive and were not in the buffer before.
    Bytes elsewhere(512, 0xEE);
    ASSERT_EQ(ReadSectors10(*handle, elsewhere, 108, 512), 1);
    EXPECT_TRUE(std::all_of(elsewhere.begin(), elsewhere.end(), [](std::uint8_t b) { return b == 0; }));
}

// Each direction is checked against the other command family: data written by WRITE(10) is read by
// DMA, and data written by DMA is read by READ(10). An addressing error in one family cannot
// cancel itself out that way.
TEST(SectorIoTest, DmaExtCarriesTheSameSectorsAsRead10) {
    // The DMA commands travel through SAT, so the rig needs a bridge model that answers it. The
    // first such model is taken.
    const sim::ChipModel* satModel = nullptr;
    for (const sim::ChipModel& m : sim::ChipModels()) {
        if (m.answersSat) {
            satModel = &m;
            break;
        }
    }
    if (satModel == nullptr) GTEST_SKIP() << "no bridge model of the bench answers SAT";
    sim::BridgeConfig config;
    config.model = std::string(satModel->name);
    test::BridgeRig rig(config);
    auto handle = platform::GetTransport().Open(rig.path, platform::Access::ReadWrite);
    ASSERT_NE(handle, nullptr);

    const Bytes data = Pattern(4096, 7);
    ASSERT_EQ(WriteSectors10(*handle, data, 100, 512), 1);
    Bytes viaDma(4096);
    // The DMA calls take a path and open the device themselves, while the handle from above stays
    // open.
    ASSERT_EQ(ReadDmaExt(rig.path, viaDma, 100, 0, 512), 1);
    EXPECT_EQ(viaDma, data);
    // 1024 bytes are two sectors. The other seed and the distant LBA keep this data apart from the
    // first write.
    const Bytes other = Pattern(1024, 99);
    ASSERT_EQ(WriteDmaExt(rig.path, other, 2000, 0, 512), 1);
    Bytes back(1024);
    ASSERT_EQ(ReadSectors10(*handle, back, 2000, 512), 1);
    EXPECT_EQ(back, other);
}

// A command that ends with good status but moved fewer bytes than asked must still give 0. The
// rows cover a single sector of eight, nothing at all, and 4095 of 4096 bytes, so being one byte
// short already counts.
TEST(SectorIoTest, ATransferShorterThanAskedForFails) {
    const sim::ChipModel* satModel = nullptr;
    for (const sim::ChipModel& m : sim::ChipModels()) {
        if (m.answersSat) {
            satModel = &m;
            break;
        }
    }
    ASSERT_NE(satModel, nullptr);
    enum class Op { Read10, Write10, ReadDma, WriteDma };
    struct Row {
        const char* name;
        Op op;
        // Both DMA rows use 85h, ATA PASS-THROUGH(16), because the actual ATA command sits further
        // inside that CDB.
        std::uint8_t opcode;
        std::uint32_t moved;
    };
    const Row rows[] = {
        {"READ(10), one sector of eight", Op::Read10, 0x28, 512},
        {"READ(10), nothing", Op::Read10, 0x28, 0},
        {"WRITE(10), one sector of eight", Op::Write10, 0x2A, 512},
        {"WRITE(10), all but one byte", Op::Write10, 0x2A, 4095},
        {"READ DMA EXT, one sector of eight", Op::ReadDma, 0x85, 512},
        {"WRITE DMA EXT, nothing", Op::WriteDma, 0x85, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::BridgeConfig config;
        config.model = std::string(satModel->name);
        test::BridgeRig rig(config);
        auto handle = platform::GetTransport().Open(rig.path, platform::Access::ReadWrite);
        ASSERT_NE(handle, nullptr);
        const Bytes data = Pattern(4096, 3);
        // This full write comes before the fault is added. With the rule already in place, the
        // WRITE(10) rows would cut this one short as well.
        ASSERT_EQ(WriteSectors10(*handle, data, 40, 512), 1);
        rig.bridge.Faults().Add({.cdbPrefix = {row.opcode}, .kind = sim::FaultKind::ShortTransfer, .bytes = row.moved});
        // Starts as a copy of the written data, so the write rows send what the sectors already
        // hold.
        Bytes buffer = data;
        // A start value that is neither success nor failure keeps an operation the switch does not
        // handle from passing as the expected 0.
        int result = -1;
        switch (row.op) {
            case Op::Read10: result = ReadSectors10(*handle, buffer, 40, 512); break;
            case Op::Write10: result = WriteSectors10(*handle, buffer, 40, 512); break;
            case Op::ReadDma: result = ReadDmaExt(rig.path, buffer, 40, 0, 512); break;
            case Op::WriteDma: result = WriteDmaExt(rig.path, buffer, 40, 0, 512); break;
        }
        EXPECT_EQ(result, 0);
    }
}

// The byte count must be a whole, non-zero number of sectors that fits the block count field. A
// sector size of 0 has to be caught before the division. With 513 the 4096 bytes make seven
// sectors and leave 505 over, and 65536 one-byte sectors are one more than 16 bits hold.
TEST(SectorIoTest, CountsThatDoNotMatchTheTransferFailBeforeSending) {
    struct Row {
        const char* name;
        std::size_t bytes;
        std::uint32_t sectorSize;
    };
    const Row rows[] = {
        {"sector size 0", 512, 0},
        {"not whole sectors", 1000, 512},
        {"no sectors", 0, 512},
        {"more blocks than the field holds", 65536, 1},
        {"4096 bytes in 4096-byte sectors is fine elsewhere, not with 513", 4096, 513},
    };
    test::BridgeRig rig;
    auto handle = platform::GetTransport().Open(rig.path, platform::Access::ReadWrite);
    ASSERT_NE(handle, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes buffer(row.bytes, 0xEE);
        EXPECT_EQ(ReadSectors10(*handle, buffer, 0, row.sectorSize), 0);
        EXPECT_EQ(WriteSectors10(*handle, buffer, 0, row.sectorSize), 0);
        EXPECT_EQ(ReadDmaExt(rig.path, buffer, 0, 0, row.sectorSize), 0);
        EXPECT_EQ(WriteDmaExt(rig.path, buffer, 0, 0, row.sectorSize), 0);
        // A refused read must not clear or fill the caller's buffer.
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xEE; }));
    }
    // Shared by all rows: none of the twenty calls reached the bridge.
    EXPECT_EQ(rig.Log().size(), 0u);

    // The largest count the field holds still goes out.
    Bytes most(65535);
    // The result is ignored here, because the drive has no one-byte sectors. What counts is that
    // the command went out with 65535 in bytes 7 and 8 of the CDB.
    ReadSectors10(*handle, most, 0, 1);
    ASSERT_EQ(rig.Log().size(), 1u);
    EXPECT_EQ(rig.Log()[0].cdb[7], 0xFF);
    EXPECT_EQ(rig.Log()[0].cdb[8], 0xFF);
}

TEST(SectorIoTest, LengthsBeyondTheirCdbFieldFailBeforeSending) {
    test::BridgeRig rig;
    // 256 is one more than a single length byte can hold. Cut to eight bits it would turn into a
    // request for 0 bytes.
    Bytes big(256);
    EXPECT_EQ(Inquiry(rig.path, big), 0);
    EXPECT_EQ(InquiryVpdC3(rig.path, big), 0);
    EXPECT_EQ(ReadCapacity16(rig.path, big), 0);
    // 1000000h is one more than a three-byte length holds.
    Bytes huge(0x1000000);
    EXPECT_EQ(ReadBuffer(rig.path, 2, 0, 0, huge), 0);
    EXPECT_EQ(WriteBuffer(rig.path, 0, 2, 0, huge), 0);
    // Here the length of 16 fits, and the fourth argument is the one that is too large for three
    // bytes.
    EXPECT_EQ(ReadBuffer(rig.path, 2, 0, 0x1000000, std::span(huge).first(16)), 0);
    // 10000h is one more than a two-byte length holds.
    Bytes page(0x10000);
    EXPECT_EQ(ModeSensePowerPage(rig.path, page), 0);
    EXPECT_EQ(rig.Log().size(), 0u);
}

// The timer counts in units of 100 ms, so one minute is 600: 5 minutes give 3000 and 120 give
// 72000. Any option value other than 0 counts as on. For 2^29 minutes the product is 75 * 2^32,
// whose low 32 bits are 0, and the flag must then be off as well.
TEST(StandbyTimerTest, ParameterListCarriesTheTimerOnlyWhenTheOptionIsSet) {
    struct Row {
        const char* name;
        std::int32_t option;
        std::uint32_t minutes;
        std::uint8_t flag;
        std::uint32_t timer;
    };
    const Row rows[] = {
        {"option off", false, 5, 0, 0},
        {"option on, 0 minutes", true, 0, 0, 0},
        {"option on, 5 minutes", true, 5, 1, 3000},
        {"option 2 is on", 2, 5, 1, 3000},
        {"option on, 120 minutes", true, 120, 1, 72000},
        // The timer field holds 32 bits: a count that wraps to 0 sends no standby flag either.
        {"option on, timer wraps to 0", true, 1u << 29, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The option is a process-wide value that SetStandbyTimer reads, so it has to be stored
        // before the call.
        EnDVR228StandbyTime.store(row.option);
        test::BridgeRig rig;
        ASSERT_EQ(SetStandbyTimer(rig.path, row.minutes), 1);
        const auto log = rig.Log();
        ASSERT_EQ(log.size(), 1u);
        const Bytes& list = log[0].dataOut;
        // Eight header bytes, two bytes of page code and page length, and 26h = 38 bytes of page
        // make 48. 1Ah is the power condition page.
        ASSERT_EQ(list.size(), 48u);
        EXPECT_EQ(list[8], 0x1A);
        EXPECT_EQ(list[9], 0x26);
        EXPECT_EQ(rig.bridge.ModePageStandby().flag, row.flag);
        EXPECT_EQ(rig.bridge.ModePageStandby().timer, row.timer);

        // Read back the way the port worker does.
        std::array<std::uint8_t, 48> page{};
        // Asks the bridge again instead of trusting the list that was sent, so sending and parsing
        // are checked against each other.
        ASSERT_EQ(ModeSensePowerPage(rig.path, page), 1);
        const auto state = ParsePowerPage(page);
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->standbyOn, row.flag != 0);
        // Dividing by 600 turns the timer back into minutes: 3000 gives 5.
        EXPECT_EQ(state->minutes, row.timer / 600);
    }
    // Puts the option back to off for the tests that run later in the same process.
    EnDVR228StandbyTime.store(false);
    // The standby timer takes bytes 16 to 19 of the answer, so 19 bytes lack its last byte and
    // must give no value.
    EXPECT_FALSE(ParsePowerPage(Bytes(19)).has_value());
}

TEST(RestartTest, WriteBufferRestartTakesTheBridgeAwayForAWhile) {
    test::BridgeRig rig;
    // The restart carries no data, hence the empty span. The call still reports success, because
    // the bridge answers before it goes away.
    ASSERT_EQ(WriteBuffer(rig.path, 0, 0x0F, 0, {}), 1);
    EXPECT_EQ(rig.bridge.RestartCount(), 1u);
    std::array<std::uint8_t, 36> inquiry{};
    EXPECT_EQ(Inquiry(rig.path, inquiry), 0);  // away: the open fails
    // The virtual clock is moved by the away time, turned from milliseconds into microseconds,
    // plus one more millisecond to be past the end. The test itself does not wait.
    rig.bench->Clock().AdvanceUs(rig.bridge.Config().restartAwayMs * 1000ull + 1000);
    EXPECT_EQ(Inquiry(rig.path, inquiry), 1);
}

TEST(DeviceNumberTest, DiskInterfaceGivesItsNumber) {
    test::BridgeRig rig;
    platform::DeviceNumber n;
    ASSERT_EQ(GetDeviceNumber(rig.path, n), 1);
    EXPECT_EQ(n.deviceNumber, rig.bridge.DiskNumber());
    // A path that no device answers to gives 0.
    EXPECT_EQ(GetDeviceNumber("\\\\?\\usbstor#nothing", n), 0);
}

}  // namespace
}  // namespace kmp
