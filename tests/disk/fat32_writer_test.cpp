/*
 * Formats partitions on sparse disk images as FAT32 and checks the outcome from two sides: the
 * requests the volume handle recorded, and what fsck.fat and blkid read back from the partition. A
 * test fills an ImageVolumeSetup, lets the fixture build the image and the handle, sets failures
 * on that handle where it needs them, and then runs the format. The recorded writes, steps and
 * disk addresses and the bench's debug lines are compared with expected numbers. Several of these
 * numbers come from one partition of 66581 sectors, so changing its size moves the burst count,
 * the write numbers and the offsets together.
 */
#include "disk/fat32_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "disk/fat32_layout.h"
#include "disk/locks.h"
#include "disk/volume_format_texts.h"
#include "disk_image.h"
#include "image_volume_handle.h"
#include "opening_transport.h"
#include "support/bench_fixture.h"

namespace kmp {
namespace {

using test::ImageVolumeHandle;
using test::ImageVolumeSetup;

constexpr std::uint64_t kMiB = 1048576;
constexpr auto kMbr = platform::PartitionStyle::Mbr;
constexpr auto kGpt = platform::PartitionStyle::Gpt;

// Holds the image and the handle for one test. Members are destroyed in reverse order, so volume_
// goes before image_, whose raw pointer it holds, and both go before folder_, where the image file
// lies.
class Fat32WriterTest : public test::BenchFixture {
protected:
    Fat32WriterTest() : folder_("kmp-fat32") {}

    // A fresh sparse disk image holding one partition as the setup gives it.
    ImageVolumeHandle& MakeVolume(const ImageVolumeSetup& setup) {
        setup_ = setup;
        // With no disk size given, the disk ends where the partition ends: 63 sectors of offset
        // and 66581 of partition make 66644 sectors of 512 bytes. The handle derives its own limit
        // by the same rule, so the two must stay alike.
        const std::uint64_t diskBytes =
            setup.diskBytes != 0 ? setup.diskBytes : setup.partitionOffset + setup.partitionBytes;
        image_ = test::CreateSparseImage(ImagePath(), diskBytes);
        // Replaces the handle of an earlier call, so a reference returned before is dead after
        // this line.
        volume_ = std::make_unique<ImageVolumeHandle>(image_.get(), setup);
        return *volume_;
    }

    std::filesystem::path ImagePath() const { return folder_.path() / "disk.img"; }

    // The partition copied out without its holes, as the check tools want it.
    std::filesystem::path ExtractPartition() {
        const auto path = folder_.path() / "part.img";
        test::ExtractRange(ImagePath(), setup_.partitionOffset, setup_.partitionBytes, path);
        return path;
    }

    bool DebugLineContains(const std::string& piece) {
        const auto lines = bench().System().DebugLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(piece) != std::string::npos; });
    }

    test::TempFolder folder_;
    ImageVolumeSetup setup_;
    test::ImageFile image_;
    std::unique_ptr<ImageVolumeHandle> volume_;
};

// The number a tool printed right before a phrase; nullopt when the phrase is not there.
std::optional<std::uint64_t> NumberBefore(const std::string& text, const std::string& phrase) {
    // Only the first occurrence counts. Phrases are passed with their leading space, so the walk
    // back starts right at the last digit: " data clusters" in "65525 data clusters" gives 65525.
    const auto at = text.find(phrase);
    if (at == std::string::npos) return std::nullopt;
    auto begin = at;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(text[begin - 1])) != 0) --begin;
    // The phrase was found but no digit stands before it; without this check std::stoull would
    // throw on the empty string.
    if (begin == at) return std::nullopt;
    return std::stoull(text.substr(begin, at - begin));
}

// One volume to format and judge. Offsets and sizes are in bytes, and a clusterBytes of 0 leaves
// the cluster size to the layout. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits or underscores.
struct CheckedCase {
    const char* name;
    std::uint32_t bytesPerSector;
    std::uint64_t partitionOffset;
    std::uint64_t partitionBytes;
    std::uint32_t clusterBytes;
    platform::PartitionStyle style;
    const char* label;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const CheckedCase& c, std::ostream* os) { *os << c.name; }

class Fat32WriterChecked : public Fat32WriterTest, public ::testing::WithParamInterface<CheckedCase> {};

// The check tool judges the volume; its own count of clusters and the label must be ours.
TEST_P(Fat32WriterChecked, CheckToolAcceptsTheVolume) {
    if (!test::ToolPresent("fsck.fat") || !test::ToolPresent("blkid")) GTEST_SKIP() << "dosfstools/blkid missing";
    const auto& c = GetParam();
    ImageVolumeSetup setup;
    setup.bytesPerSector = c.bytesPerSector;
    setup.partitionOffset = c.partitionOffset;
    setup.partitionBytes = c.partitionBytes;
    setup.style = c.style;
    auto& volume = MakeVolume(setup);
    // 64 * 1024 MiB is 64 GiB. Only the two cases labelled LARGE lie above it, and writing out the
    // zeros of their FATs could take up real space in the sparse file.
    const bool large = c.partitionBytes > 64 * 1024 * kMiB;
    volume.skipZeroWrites = large;  // a fresh sparse image is zero already

    ASSERT_EQ(FormatFat32Volume(volume, 'E', MakeFat32Options(c.clusterBytes, c.label), 1), 1);

    Fat32Input input;
    input.bytesPerSector = c.bytesPerSector;
    input.partitionBytes = c.partitionBytes;
    input.clusterBytes = c.clusterBytes;
    const Fat32Layout layout = ComputeFat32Layout(input);
    const auto part = ExtractPartition();

    const auto fsck = test::RunTool("fsck.fat -n -v '" + part.string() + "'");
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
    // A FAT32 volume with too few clusters passes with exit code 0 and only a warning.
    std::string lowered = fsck.output;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    EXPECT_EQ(lowered.find("warn"), std::string::npos) << fsck.output;
    EXPECT_GE(layout.clusterCount, kFat32MinimumClusters);
    EXPECT_EQ(fsck.output.find("differ"), std::string::npos) << fsck.output;
    EXPECT_EQ(fsck.output.find("Dirty"), std::string::npos) << fsck.output;
    // NumberBefore gives nullopt when the tool does not print the phrase, and nullopt equals no
    // number, so a changed wording in the tool's output fails the check instead of passing unseen.
    EXPECT_EQ(NumberBefore(fsck.output, " data clusters"), layout.clusterCount) << fsck.output;
    EXPECT_EQ(NumberBefore(fsck.output, " bytes per cluster"), std::uint64_t{layout.sectorsPerCluster} * c.bytesPerSector);
    EXPECT_EQ(NumberBefore(fsck.output, " hidden sectors"), c.partitionOffset / c.bytesPerSector);

    const auto blkid = test::RunTool("blkid -p -o export '" + part.string() + "'");
    EXPECT_NE(blkid.output.find("TYPE=vfat"), std::string::npos) << blkid.output;
    EXPECT_NE(blkid.output.find("VERSION=FAT32"), std::string::npos) << blkid.output;
    const auto label = test::RunTool("blkid -p -s LABEL -o value '" + part.string() + "'");
    EXPECT_EQ(label.output, (std::string(c.label).empty() ? std::string("NO NAME") : std::string(c.label)) + "\n");

    // The label entry went through the disk's own commands at the first sector of cluster 2.
    const std::uint64_t labelLba = c.partitionOffset / c.bytesPerSector + 32 + 2ull * layout.fatSize;
    ASSERT_FALSE(volume.diskLbas.empty());
    EXPECT_EQ(volume.diskLbas.back(), labelLba);
    // A directory entry starts with 11 name bytes, and byte 11 holds the attributes, where 0x08
    // marks a volume label. Twelve bytes are therefore the least to read.
    const auto entry = test::ReadBytes(image_.get(), labelLba * c.bytesPerSector, 12);
    EXPECT_EQ(entry[11], 0x08);
    EXPECT_EQ(volume.partitionUpdates.size(), c.style == platform::PartitionStyle::Mbr ? 1u : 0u);
}

// Several sizes sit on the edge of a rule. In smallestSmallSectors, 66581 - 32 - 2 * 512 leaves
// 65525 clusters of one sector, the minimum, and a partition one sector smaller is among the
// refusals below. largestSmallSectors stops at 0xFFFFFFFE sectors because 0xFFFFFFFF is refused as
// too big.
INSTANTIATE_TEST_SUITE_P(
    Volumes, Fat32WriterChecked,
    ::testing::Values(
        CheckedCase{"smallestSmallSectors", 512, 63 * 512, 66581ull * 512, 0, kMbr, "USB Disk"},
        CheckedCase{"of64MiB", 512, 63 * 512, 64 * kMiB - 63 * 512, 0, kMbr, "USB Disk"},
        CheckedCase{"of600MiB", 512, 63 * 512, 600 * kMiB, 0, kMbr, ""},
        CheckedCase{"givenCluster4K", 512, 63 * 512, 200 * kMiB, 4096, kMbr, "KMP"},
        CheckedCase{"givenCluster32KOn600MiB", 512, 63 * 512, 600 * kMiB, 32768, kMbr, "KMP"},
        CheckedCase{"gptStart", 512, 264192ull * 512, 700 * kMiB, 0, kGpt, "USB Disk"},
        CheckedCase{"smallestBigSectors", 4096, 63 * 4096, 65685ull * 4096, 0, kMbr, "BIG"},
        CheckedCase{"bigSectors1GiB", 4096, 256 * 4096, 1024 * kMiB, 0, kGpt, "BIG"},
        CheckedCase{"bigSectors3GiB", 4096, 256 * 4096, 3072 * kMiB, 0, kGpt, "BIG"},
        CheckedCase{"bigSectors4GiB", 4096, 256 * 4096, 4096 * kMiB, 0, kGpt, "BIG"},
        CheckedCase{"bigSectors128KeptAt32GiB", 4096, 256 * 4096, 8388640ull * 4096, 0, kGpt, "BIG"},
        CheckedCase{"largestSmallSectors", 512, 63 * 512, 0xFFFFFFFEull * 512, 0, kMbr, "LARGE"},
        CheckedCase{"largeBigSectors", 4096, 63 * 4096, 4096 * 1024 * kMiB, 0, kMbr, "LARGE"}),
    [](const ::testing::TestParamInfo<CheckedCase>& param) { return std::string(param.param.name); });

// The label rule of the FAT32 route against the check tool: every printable character the rule
// lets through makes a volume the tool accepts; each it refuses makes one the tool calls invalid.
TEST_F(Fat32WriterTest, TheLabelRuleMatchesWhatTheCheckToolAccepts) {
    if (!test::ToolPresent("fsck.fat")) GTEST_SKIP() << "dosfstools missing";
    ImageVolumeSetup setup;
    setup.partitionOffset = 0;
    setup.partitionBytes = 66581ull * 512;
    for (int ch = 0x20; ch <= 0x80; ++ch) {
        // The space is tried at the front and the other characters in the middle, so this covers a
        // leading space, not one between letters.
        const std::string label = ch == 0x20 ? std::string(" AB") : std::string("A") + static_cast<char>(ch) + "B";
        SCOPED_TRACE(ch);
        auto& volume = MakeVolume(setup);
        // The format has to succeed for refused labels as well. It puts them on the volume so that
        // the tool can judge them, while Fat32LabelAccepted is asked separately.
        ASSERT_EQ(FormatFat32Volume(volume, 'E', MakeFat32Options(0, label), 1), 1);
        const auto fsck = test::RunTool("fsck.fat -n '" + ExtractPartition().string() + "'");
        const bool judgedValid = fsck.exitCode == 0 && fsck.output.find("not valid") == std::string::npos;
        if (ch == 0x7F) {
            EXPECT_FALSE(Fat32LabelAccepted(label)) << "a control character, though the tool lets it pass";
        } else {
            EXPECT_EQ(judgedValid, Fat32LabelAccepted(label)) << fsck.output;
        }
    }
}

// The smallest partition with enough clusters, which keeps the writes few and their numbers known.
// Offset, style and sector size stay at the defaults: sector 63, MBR, 512 bytes.
ImageVolumeSetup SmallestSetup() {
    ImageVolumeSetup setup;
    setup.partitionBytes = 66581ull * 512;  // system area 32 + 2 x 512 + 1 = 1057 sectors: 9 bursts
    return setup;
}

// 1057 sectors go out in bursts of at most 128: eight full ones cover 1024 and the ninth the
// remaining 33. Writes count from 0, so zeroing takes writes 0 to 8 and the boot sector is write
// 9.
constexpr std::size_t kSmallestBursts = 9;

struct WriteFailureCase {
    const char* name;
    std::size_t failingWrite;
};

void PrintTo(const WriteFailureCase& c, std::ostream* os) { *os << c.name; }

class Fat32WriteFailure : public Fat32WriterTest, public ::testing::WithParamInterface<WriteFailureCase> {};

// Any failed write of the system area fails the try, so the caller tries again.
TEST_P(Fat32WriteFailure, FailsTheTry) {
    auto& volume = MakeVolume(SmallestSetup());
    volume.failWrites.insert(GetParam().failingWrite);
    EXPECT_EQ(FormatFat32Volume(volume, 'E', MakeFat32Options(0, "USB Disk"), 1), 0);
    EXPECT_EQ(std::count(volume.steps.begin(), volume.steps.end(), "dismount"), 0);
    // The handle records a write before failing it, hence the + 1: with failingWrite 9, ten writes
    // are listed. A longer list would mean that the writer went on or repeated the write.
    EXPECT_EQ(volume.writes.size(), GetParam().failingWrite + 1);  // nothing written after it
}

INSTANTIATE_TEST_SUITE_P(Writes, Fat32WriteFailure,
                         ::testing::Values(WriteFailureCase{"firstZeroBurst", 0},
                                           WriteFailureCase{"lastZeroBurst", kSmallestBursts - 1},
                                           WriteFailureCase{"bootSector", kSmallestBursts},
                                           WriteFailureCase{"fsInfo", kSmallestBursts + 1},
                                           WriteFailureCase{"backupBootSector", kSmallestBursts + 2},
                                           WriteFailureCase{"backupFsInfo", kSmallestBursts + 3},
                                           WriteFailureCase{"firstFat", kSmallestBursts + 4},
                                           WriteFailureCase{"secondFat", kSmallestBursts + 5}),
                         [](const ::testing::TestParamInfo<WriteFailureCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(Fat32WriterTest, WritesTheSystemAreaWhereTheLayoutPutsIt) {
    auto& volume = MakeVolume(SmallestSetup());
    ASSERT_EQ(FormatFat32Volume(volume, 'E', MakeFat32Options(0, "USB Disk"), 1), 1);
    ASSERT_EQ(volume.writes.size(), kSmallestBursts + 6);
    std::uint64_t zeroed = 0;
    for (std::size_t i = 0; i < kSmallestBursts; ++i) {
        EXPECT_EQ(volume.writes[i].offset, zeroed);
        EXPECT_LE(volume.writes[i].size, 128u * 512);
        zeroed += volume.writes[i].size;
    }
    EXPECT_EQ(zeroed, 1057u * 512);
    // Byte offsets within the partition: the backups lie at sectors 6 and 7, the first FAT follows
    // the 32 reserved sectors, and the second starts one FAT length of 512 sectors later.
    const std::uint64_t expected[] = {0, 512, 6 * 512, 7 * 512, 32 * 512, (32 + 512) * 512};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(volume.writes[kSmallestBursts + i].offset, expected[i]) << i;
        EXPECT_EQ(volume.writes[kSmallestBursts + i].size, 512u);
    }
    ASSERT_EQ(volume.partitionUpdates.size(), 1u);
    EXPECT_EQ(volume.partitionUpdates[0].style, kMbr);
    EXPECT_EQ(volume.partitionUpdates[0].mbrPartitionType, 0x0C);
    EXPECT_EQ(volume.steps.back(), "unlock");
}

TEST_F(Fat32WriterTest, EnoughClustersWriteNoWarning) {
    ImageVolumeSetup setup;
    setup.partitionBytes = 600 * kMiB;
    auto& volume = MakeVolume(setup);
    ASSERT_EQ(FormatFat32Volume(volume, 'E', MakeFat32Options(0, ""), 1), 1);
    EXPECT_FALSE(DebugLineContains("clusters;"));
    EXPECT_FALSE(DebugLineContains("65525"));
}

struct StepFailureCase {
    const char* step;
    platform::PartitionStyle style;
    int result;
    const char* debugText;
    bool writes;
};

void PrintTo(const StepFailureCase& c, std::ostream* os) { *os << c.step; }

class Fat32StepFailure : public Fat32WriterTest, public ::testing::WithParamInterface<StepFailureCase> {};

TEST_P(Fat32StepFailure, GivesItsResultAndMessage) {
    const auto& c = GetParam();
    auto setup = SmallestSetup();
    setup.style = c.style;
    auto& volume = MakeVolume(setup);
    volume.failSteps.insert(c.step);
    EXPECT_EQ(FormatFat32Volume(volume, 'E', MakeFat32Options(0, "USB Disk"), 1), c.result);
    EXPECT_TRUE(DebugLineContains(c.debugText)) << c.debugText;
    EXPECT_EQ(!volume.writes.empty(), c.writes);
}

// The expected results follow the order of the steps. Lock, geometry and partition fail before
// anything is written. Type and dismount fail the try after the system area is on the disk. A
// failed unlock is only logged and leaves the result at 1.
INSTANTIATE_TEST_SUITE_P(
    Steps, Fat32StepFailure,
    ::testing::Values(StepFailureCase{"lock", kMbr, 0, "Failed to lock device while formating FAT32", false},
                      StepFailureCase{"geometry", kMbr, 0, "Failed to get device geometry", false},
                      StepFailureCase{"partition", kMbr, 0, "Failed to get parition info", false},
                      StepFailureCase{"type", kMbr, 0, "Failed to set parition info", true},
                      StepFailureCase{"dismount", kMbr, 0, "Failed to dismount device", true},
                      StepFailureCase{"unlock", kMbr, 1, "Failed to unlock device", true}),
    [](const ::testing::TestParamInfo<StepFailureCase>& param) { return std::string(param.param.step); });

TEST_F(Fat32WriterTest, GptPartitionKeepsItsTypeAndAFailedLabelEntryChangesNothing) {
    auto setup = SmallestSetup();
    setup.style = kGpt;
    setup.partitionOffset = 264192ull * 512;
    auto& volume = MakeVolume(setup);
    volume.failSteps.insert("type");  // never asked on GPT
    volume.failDiskCommands = true;
    EXPECT_EQ(FormatFat32Volume(volume, 'E', MakeFat32Options(0, "USB Disk"), 1), 1);
    EXPECT_TRUE(volume.partitionUpdates.empty());
    ASSERT_FALSE(volume.diskLbas.empty());
    // The handle records the address before it fails the command, so it can be checked although
    // nothing reaches the image: 264192 + 32 + 1024 = 265248.
    EXPECT_EQ(volume.diskLbas.front(), 264192u + 32 + 2 * 512);
}

TEST_F(Fat32WriterTest, AnImplausibleBlockLengthSendsNoLabelCommand) {
    auto setup = SmallestSetup();
    // 256u << 20 is 268435456 bytes. Only the answer to READ CAPACITY(10) changes; the handle
    // itself goes on counting in sectors of 512 bytes.
    setup.answeredBlockSize = 256u << 20;  // a device answer no disk gives
    auto& volume = MakeVolume(setup);
    EXPECT_EQ(WriteRootLabelEntry(volume, "USB Disk", 63 + 32 + 2 * 512), 0);
    EXPECT_TRUE(volume.diskLbas.empty());
    // The format itself does not depend on the courtesy entry.
    EXPECT_EQ(FormatFat32Volume(volume, 'E', MakeFat32Options(0, "USB Disk"), 1), 1);
    EXPECT_TRUE(volume.diskLbas.empty());
}

TEST_F(Fat32WriterTest, ShortWriteFailsTheTry) {
    auto& volume = MakeVolume(SmallestSetup());
    // Write 9 reports success but only 256 of 512 bytes, so the failure shows only when the byte
    // count is compared with the request.
    volume.shortWrites.insert(kSmallestBursts);  // the boot sector goes half-way
    EXPECT_EQ(FormatFat32Volume(volume, 'E', MakeFat32Options(0, "USB Disk"), 1), 0);
    EXPECT_TRUE(DebugLineContains("write_sect Failed to write"));
}

TEST_F(Fat32WriterTest, WithoutQuickTheWholePartitionIsVerifiedInPieces) {
    ImageVolumeSetup setup;
    setup.partitionBytes = 40 * kMiB;
    auto& volume = MakeVolume(setup);
    ASSERT_EQ(FormatFat32Volume(volume, 'E', MakeFat32Options(0, ""), 0), 1);
    // The last argument of 0 turned the verify on: 40 MiB is covered by two pieces of 16 MiB and a
    // rest of 8 MiB.
    ASSERT_EQ(volume.verified.size(), 3u);
    EXPECT_EQ(volume.verified[0].offset, 0u);
    EXPECT_EQ(volume.verified[1].offset, 16 * kMiB);
    EXPECT_EQ(volume.verified[2].size, 8 * kMiB);

    // A failing verify splits down to 128 KiB pieces and still lets the format go on.
    auto& failing = MakeVolume(setup);
    failing.failSteps.insert("verify");
    EXPECT_EQ(FormatFat32Volume(failing, 'E', MakeFat32Options(0, ""), 0), 1);
    EXPECT_GT(failing.verified.size(), 3u);
    for (const auto& range : failing.verified) EXPECT_GE(range.size, 64u * 1024);
}

struct OpenCase {
    const char* name;
    std::int32_t retry;
    int failedOpens;
    int result;
    std::size_t opens;
    std::uint64_t sleptMs;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class Fat32Open : public Fat32WriterTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(Fat32Open, TriesTheVolumePathAsOftenAsTheRetryCountSays) {
    const auto& c = GetParam();
    auto& volume = MakeVolume(SmallestSetup());
    test::OpeningTransport transport(volume, c.failedOpens);
    auto services = bench().Services();
    services.transport = &transport;
    platform::ScopedServices scoped(services);
    // The retry count is a shared global that is put back by hand. The check before that uses
    // EXPECT, because a failing ASSERT would return early and leave the changed count to later
    // tests.
    const std::int32_t saved = g_nHDDAccessRetry.exchange(c.retry);
    const std::uint64_t before = bench().Clock().NowMs();
    // Quick stays 1 here: the transport's forwarding handle does not pass VerifyRange on, so a
    // verify would not reach this volume.
    EXPECT_EQ(FormatFat32('F', MakeFat32Options(0, "USB Disk"), 1), c.result);
    g_nHDDAccessRetry = saved;
    EXPECT_EQ(transport.paths.size(), c.opens);
    EXPECT_EQ(transport.paths.front(), "\\\\.\\F:");
    // A failed open costs a pause of 1000 ms unless it was the last try: three failures before a
    // success take 3000 ms, five failures out of five tries 4000 ms, and a single try none.
    EXPECT_EQ(bench().Clock().NowMs() - before, c.sleptMs);
    EXPECT_EQ(DebugLineContains("Failed to open device - close drive F before formatting!!"), c.failedOpens > 0);
}

INSTANTIATE_TEST_SUITE_P(Opens, Fat32Open,
                         ::testing::Values(OpenCase{"firstOpen", 5, 0, 1, 1, 0},
                                           OpenCase{"fourthOpen", 5, 3, 1, 4, 3000},
                                           OpenCase{"everyOpenFails", 5, 99, 0, 5, 4000},
                                           OpenCase{"noRetryCountOneTry", 0, 99, 0, 1, 0}),
                         [](const ::testing::TestParamInfo<OpenCase>& param) { return std::string(param.param.name); });

struct RefusalCase {
    const char* name;
    std::uint32_t bytesPerSector;
    std::uint64_t partitionBytes;
    std::uint32_t clusterBytes;
    const char* debugText;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Fat32Refusal : public Fat32WriterTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Fat32Refusal, WritesNothing) {
    const auto& c = GetParam();
    ImageVolumeSetup setup;
    setup.bytesPerSector = c.bytesPerSector;
    setup.partitionOffset = 0;
    setup.partitionBytes = c.partitionBytes;
    // A 1 MiB image stands in for partitions of up to nearly 2 TiB. That works because a refusal
    // has to come before the first write.
    setup.diskBytes = 1 << 20;
    auto& volume = MakeVolume(setup);
    EXPECT_EQ(FormatFat32Volume(volume, 'E', MakeFat32Options(c.clusterBytes, "X"), 1), 0);
    EXPECT_TRUE(volume.writes.empty());
    EXPECT_TRUE(DebugLineContains(c.debugText)) << c.debugText;
}

// 65535 sectors trip the fixed lower limit, while 65536 pass it and are refused for their cluster
// count. 66580 small and 65684 big sectors each leave 65524 clusters, one short. tooManyClusters
// has the size of the largest accepted 512-byte volume and is refused only because of its 512-byte
// clusters.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Fat32Refusal,
    ::testing::Values(
        RefusalCase{"tooSmall", 512, 65535ull * 512, 0, "This drive is too small for FAT32"},
        RefusalCase{"tooFewClusters", 512, 65536ull * 512, 0, "fewer than 65525 clusters"},
        RefusalCase{"tooFewClustersLastOne", 512, 66580ull * 512, 0, "fewer than 65525 clusters"},
        RefusalCase{"tooFewClustersBigSectors", 4096, 65684ull * 4096, 0, "fewer than 65525 clusters"},
        RefusalCase{"tooFewClustersBig256MiB", 4096, 256 * kMiB, 0, "fewer than 65525 clusters"},
        RefusalCase{"tooBig", 512, 0xFFFFFFFFull * 512, 0, "This drive is too big for FAT32 - max 2TB supported"},
        RefusalCase{"tooManyClusters", 512, 0xFFFFFFFEull * 512, 512, "more than 2^28 clusters"},
        RefusalCase{"oddSectorSize", 520, 600 * kMiB, 0, "sector size"}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

TEST_F(Fat32WriterTest, NoSectorSizeShowsTheBoxAndRefuses) {
    ImageVolumeSetup setup;
    setup.bytesPerSector = 0;
    setup.partitionOffset = 0;
    setup.partitionBytes = 600 * kMiB;
    setup.diskBytes = 1 << 20;
    auto& volume = MakeVolume(setup);
    EXPECT_EQ(FormatFat32Volume(volume, 'E', MakeFat32Options(0, "X"), 1), 0);
    const auto messages = bench().Dialogs().Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "qTotalSectors");
    EXPECT_TRUE(messages[0].caption.empty());
    EXPECT_TRUE(DebugLineContains("too small"));
}

}  // namespace
}  // namespace kmp
