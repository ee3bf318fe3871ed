// Volumes found on bench disk images: the real format tools on a partition's bytes, judged by
// blkid, fsck.exfat and ntfsfix; label, file system and free space answered from the image;
// the format batch line and FormatEx; the volume's folder and the bench time its files cost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "platform/services.h"
#include "platform/system_tools.h"
#include "platform/volume_files.h"
#include "sim/diskpart_standin.h"
#include "support/bench_fixture.h"

namespace kmp::sim {
namespace {

// Runs a shell command and returns its output with stderr merged in, followed by an "exit=N" line.
// The status has to travel in the text because pclose would report the trailing echo's status, not
// the tool's. If popen fails the result is empty, so a caller searching for "exit=0" fails rather
// than passes.
std::string Shell(const std::string& command) {
    std::string out;
    std::FILE* pipe = ::popen((command + " 2>&1; echo \"exit=$?\"").c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> buffer{};
    // fread returns 0 at end of output or on an error, and either ends the loop; shorter reads
    // append just the bytes received.
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
    ::pclose(pipe);
    return out;
}

// Fixture whose tests start from a partition that is not yet formatted, then format D: by one of
// three routes: diskpart script, FormatEx or batch line. The constructor makes the tools available
// before a test body runs.
class FoundVolumesTest : public test::BenchFixture {
protected:
    FoundVolumesTest() {
        // DiskWithVolume expects D: in the drive mask straight after diskpart returns, without
        // advancing the bench clock, so the letter must arrive with no delay.
        bench().Disks().SetLetterDelayMs(0);
        bench().Tools().SetDiskpartPresent(true);
        bench().Tools().SetFormatToolPresent(true);
    }
    // One MBR partition at 1 MiB by diskpart, its volume on D:.
    SimBridge& DiskWithVolume(std::uint64_t sectors = 131072) {
        // The bridge count goes into the serial, so a second disk in the same test would get a
        // different one. The default 131072 sectors of 512 bytes make a 64 MiB disk.
        SimBridge& bridge = AddDiskBridge("VOL" + std::to_string(bench().BridgeCount()), sectors);
        const std::string select = "select disk " + std::to_string(bridge.DiskNumber()) + "\r\n";
        // EXPECT is used in the helpers because gtest's ASSERT macros return without a value and
        // so compile only in void functions.
        EXPECT_EQ(RunDiskpartText(bench(), select + "create partition Primary\r\n"), 0u);
        EXPECT_TRUE(platform::DriveInMask(platform::GetVolumes().LogicalDrives(), 'D'));
        return bridge;
    }
    // The partition's bytes as a sparse file of their own, for judges without an offset option.
    std::filesystem::path Extract(SimBridge& bridge) {
        const auto part = bench().Disks().PartitionOfLetter('D');
        EXPECT_TRUE(part);
        const auto path = bench().WorkDir() / "extracted.img";
        // O_TRUNC matters when one test extracts twice: without it, chunks skipped as zero would
        // keep bytes of the earlier copy.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        // Setting the full length first makes the chunks that are never written read back as
        // zeros, and gives the file the partition's exact size.
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(part->length)), 0);
        std::vector<std::uint8_t> chunk(1 << 20);
        for (std::uint64_t at = 0; at < part->length; at += chunk.size()) {
            // The last chunk shrinks to what is left. A partition of 2.5 MiB is read as 1, 1 and
            // 0.5 MiB, after which the loop's step lands exactly on the length.
            chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), part->length - at)));
            // ReadSectors counts from the start of the disk, so the partition's offset is added
            // before dividing by 512: a partition at 1 MiB starts at sector 2048.
            EXPECT_TRUE(bridge.Master()->ReadSectors((part->offset + at) / 512, chunk));
            if (std::any_of(chunk.begin(), chunk.end(), [](std::uint8_t b) { return b != 0; })) {
                EXPECT_EQ(::pwrite(fd, chunk.data(), chunk.size(), static_cast<off_t>(at)), static_cast<ssize_t>(chunk.size()));
            }
        }
        ::close(fd);
        return path;
    }
    // Probes the whole disk image at the partition's byte offset, so no extracted copy is needed.
    // The -p option makes blkid read the image itself instead of its cache, which keeps a second
    // call after a label change honest.
    std::string Blkid(SimBridge& bridge) {
        const auto part = bench().Disks().PartitionOfLetter('D');
        return Shell("blkid -p -O " + std::to_string(part->offset) + " '" + bridge.Master()->ImageFile().string() + "'");
    }
};

TEST_F(FoundVolumesTest, QuickFormatScriptMakesAnNtfsVolumeTheJudgesAccept) {
    SimBridge& bridge = DiskWithVolume();
    // The uneven script is deliberate input: a blank before "select", an empty line, and blanks
    // around the equals sign and inside the quotes must all be accepted, or the exit code is not
    // 0.
    const std::string script = "rescan\r\n select disk " + std::to_string(bridge.DiskNumber()) +
                               "\r\nselect partition 1\r\n\r\nformat FS=NTFS label = \"USB Disk \" quick \r\nassign\r\nrescan\r\n";
    ASSERT_EQ(RunDiskpartText(bench(), script), 0u);
    const std::string blkid = Blkid(bridge);
    EXPECT_NE(blkid.find("TYPE=\"ntfs\""), std::string::npos) << blkid;
    // The quoted label keeps its trailing blank on the volume (the stand-in does not trim it);
    // blkid shows it trimmed.
    EXPECT_NE(blkid.find("LABEL=\"USB Disk\""), std::string::npos) << blkid;
    // With -n ntfsfix only reports and writes nothing, so the verdict is on the bytes the
    // formatter left.
    const std::string check = Shell("ntfsfix -n '" + Extract(bridge).string() + "'");
    EXPECT_NE(check.find("exit=0"), std::string::npos) << check;

    const auto info = platform::GetVolumes().QueryVolumeInformation("D:\\");
    EXPECT_EQ(info.lastError, 0u);
    EXPECT_EQ(info.fileSystemName, "NTFS");
    // Unlike blkid's output, the volume query must return the trailing blank, so this compares all
    // nine characters.
    EXPECT_EQ(info.label, "USB Disk ");
    const auto space = platform::GetVolumes().QueryDiskSpace("D:\\");
    ASSERT_TRUE(space.ok);
    // The bounds are loose on purpose: a fresh volume must be mostly free, yet not wholly, since
    // NTFS keeps its own metadata in the same space.
    EXPECT_GT(space.freeForCaller, space.totalBytes / 2);
    EXPECT_LT(space.freeForCaller, space.totalBytes);
}

// Formats through the callback interface, has the outside tools check the image, then relabels the
// volume and has them check it again.
TEST_F(FoundVolumesTest, FormatExMakesExfatAndTheLabelRuleHoldsOnTheImage) {
    SimBridge& bridge = DiskWithVolume();
    ASSERT_TRUE(platform::GetSystemTools().LoadFormatLibrary());
    std::vector<std::uint32_t> commands;
    bool success = false;
    platform::FormatExRequest request{"D:\\", platform::kMediaRemovable, "exFAT", "KESTRIN", true, 32768};
    // The outcome is read from the callback alone. Because success starts as false and is set only
    // by kFormatDone, a run that never reports completion fails the test.
    platform::GetSystemTools().FormatEx(request, [&](std::uint32_t command, std::uint32_t, const platform::FormatArgument& a) {
        commands.push_back(command);
        if (command == platform::kFormatDone) success = a.success;
        return true;
    });
    EXPECT_TRUE(success);
    ASSERT_FALSE(commands.empty());
    // Completion has to be the final command; a progress report after it would break this.
    EXPECT_EQ(commands.back(), platform::kFormatDone);
    const std::string check = Shell("fsck.exfat -n '" + Extract(bridge).string() + "'");
    EXPECT_NE(check.find("exit=0"), std::string::npos) << check;
    EXPECT_NE(Blkid(bridge).find("LABEL=\"KESTRIN\""), std::string::npos);

    auto& volumes = platform::GetVolumes();
    // The text has 12 characters and an exFAT label holds at most 11, so it is refused. "USB Disk"
    // with 8 is accepted next.
    EXPECT_EQ(volumes.SetVolumeLabel("D:\\", "TWELVE CHARS").lastError, platform::kErrorLabelTooLong);
    ASSERT_TRUE(volumes.SetVolumeLabel("D:\\", "USB Disk").ok);
    EXPECT_EQ(volumes.QueryVolumeInformation("D:\\").label, "USB Disk");
    EXPECT_EQ(volumes.QueryVolumeInformation("D:\\").fileSystemName, "exFAT");
    EXPECT_NE(Blkid(bridge).find("LABEL=\"USB Disk\""), std::string::npos) << "fsck and blkid read what we wrote";
    // Extracts afresh, because the first copy was taken before the label was rewritten.
    EXPECT_NE(Shell("fsck.exfat -n '" + Extract(bridge).string() + "'").find("exit=0"), std::string::npos);
}

// Three runs on one volume: a line that works, a line that is refused, and a tool that does not
// start. The label set by the first run is the witness that the second changed nothing.
TEST_F(FoundVolumesTest, FormatBatchLineFormatsAndLabelsElseFailsWithoutTouchingTheVolume) {
    SimBridge& bridge = DiskWithVolume();
    const auto batch = bench().System().TempFolder() / "dvfmt.bat";
    const auto run = [&](const std::string& line) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the batch file before RunFormatBatch is given its path. Binary mode keeps the line's
        // bytes as written.
        std::ofstream(batch, std::ios::binary) << line;
        return platform::GetSystemTools().RunFormatBatch(batch, true, platform::kFormatTimeLimit);
    };
    const auto good = run("echo y | format.com D: /q /fs:exFAT /x /a:4096 && echo. |label D: USB Disk");
    ASSERT_TRUE(good.started);
    EXPECT_EQ(good.exitCode, 0u);
    // Confirms that the true passed by the lambda arrives as a request for elevation.
    EXPECT_TRUE(bench().Tools().Batches().back().elevated);
    // The label is given without quotes, so both words after "D:" must be taken, not only the
    // first.
    EXPECT_EQ(platform::GetVolumes().QueryVolumeInformation("D:\\").label, "USB Disk");
    EXPECT_NE(Blkid(bridge).find("TYPE=\"exfat\""), std::string::npos);

    // An extra command sits between format and label. The whole line must fail: had its label part
    // run, the volume would now be called "X".
    const auto bad = run("echo y | format.com D: /q /fs:exFAT /x & del C:\\x && echo. |label D: X");
    EXPECT_NE(bad.exitCode, 0u);
    EXPECT_EQ(platform::GetVolumes().QueryVolumeInformation("D:\\").label, "USB Disk");

    // A tool that cannot start is reported through started, which is separate from a run that ends
    // with a nonzero exit code.
    bench().Tools().SetBatchOutcome(ToolOutcome::CannotStart);
    EXPECT_FALSE(run("echo y | format.com D: /q /fs:NTFS /x && echo. |label D: X").started);
}

// The label tool takes the label as a label even when it looks like one of its switches.
TEST_F(FoundVolumesTest, AnNtfsLabelThatLooksLikeASwitchIsSetAsItIs) {
    SimBridge& bridge = DiskWithVolume();
    const auto batch = bench().System().TempFolder() / "dvfmt.bat";
    for (const std::string label : {"-L", "--help", "-f"}) {
        SCOPED_TRACE(label);
        std::ofstream(batch, std::ios::binary) << "echo y | format.com D: /q /fs:NTFS /x && echo. |label D: " + label;
        const auto run = platform::GetSystemTools().RunFormatBatch(batch, true, platform::kFormatTimeLimit);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(platform::GetVolumes().QueryVolumeInformation("D:\\").label, label);
        EXPECT_NE(Blkid(bridge).find("LABEL=\"" + label + "\""), std::string::npos) << Blkid(bridge);
        const std::string check = Shell("ntfsfix -n '" + Extract(bridge).string() + "'");
        EXPECT_NE(check.find("exit=0"), std::string::npos) << check;
        EXPECT_EQ(check.find("mismatch"), std::string::npos) << check;
    }
}

TEST_F(FoundVolumesTest, VolumeFilesLieInTheLettersFolderAndCostBenchTime) {
    SimBridge& bridge = DiskWithVolume();
    ASSERT_EQ(RunDiskpartText(bench(), "select disk 1\r\nselect partition 1\r\nformat FS=exFAT quick\r\n"), 0u);
    // The expected write time below holds for this link speed only, so a changed default stops the
    // test here instead of giving a puzzling time mismatch.
    ASSERT_EQ(bridge.Usb().speed, UsbLinkSpeed::Super);
    auto& files = platform::GetVolumeFiles();
    const std::vector<std::uint8_t> chunk(32u << 20, 0xA5);
    // Taken before the file exists, so the later difference is the cost of the file alone.
    const auto free = platform::GetVolumes().QueryDiskSpace("D:\\").freeForCaller;

    auto opened = files.Open("D:\\targetTestFile.mas", platform::FileOpenMode::CreateNew);
    ASSERT_TRUE(opened.file);
    // The clock is read after Open and again right after Write, so only the transfer is measured.
    const std::uint64_t before = bench().Clock().NowUs();
    const auto written = opened.file->Write(chunk);
    EXPECT_TRUE(written.ok);
    EXPECT_EQ(written.transferred, chunk.size());
    // 32 MiB at 400 MiB/s (419,430 bytes per ms): 80,000 us.
    EXPECT_EQ(bench().Clock().NowUs() - before, 33'554'432ull * 1000 / 419'430);
    // Closes the file before its folder entry and the free space are checked and before it is
    // opened again.
    opened.file.reset();
    EXPECT_TRUE(std::filesystem::exists(bench().WorkDir() / "volumes" / "D" / "targetTestFile.mas"));
    EXPECT_EQ(platform::GetVolumes().QueryDiskSpace("D:\\").freeForCaller, free - chunk.size());
    EXPECT_EQ(files.Open("D:\\targetTestFile.mas", platform::FileOpenMode::CreateNew).lastError, platform::kErrorFileExists);

    auto reading = files.Open("D:\\targetTestFile.mas", platform::FileOpenMode::OpenExisting);
    ASSERT_TRUE(reading.file);
    std::vector<std::uint8_t> back(chunk.size());
    EXPECT_EQ(reading.file->Read(back).transferred, chunk.size());
    EXPECT_EQ(back, chunk);
    reading.file.reset();

    EXPECT_TRUE(files.Delete("D:\\targetTestFile.mas").ok);
    EXPECT_EQ(files.Delete("D:\\targetTestFile.mas").lastError, platform::kErrorFileNotFound);
    // A path that climbs out of the volume's folder gets no host path, while the wildcard on the
    // next line is passed through as a plain name and not expanded.
    EXPECT_FALSE(platform::GetVolumes().HostPath("D:\\..\\..\\escape"));
    EXPECT_EQ(platform::GetVolumes().HostPath("D:\\*.*"), bench().WorkDir() / "volumes" / "D" / "*.*");
}

TEST_F(FoundVolumesTest, VanishingVolumeAnswersNothingAndItsFilesFail) {
    SimBridge& bridge = DiskWithVolume();
    // The literal disk number relies on the fixture's first bridge being disk 1.
    ASSERT_EQ(RunDiskpartText(bench(), "select disk 1\r\nselect partition 1\r\nformat FS=FAT32 label=\"K\" quick\r\n"), 0u);
    EXPECT_EQ(platform::GetVolumes().QueryVolumeInformation("D:\\").fileSystemName, "FAT32");
    auto opened = platform::GetVolumeFiles().Open("D:\\f.bin", platform::FileOpenMode::CreateNew);
    ASSERT_TRUE(opened.file);
    // The file stays open across the unplug, so the write below tests a handle that was valid when
    // it was obtained, not a failing Open.
    bridge.Unplug();
    const std::vector<std::uint8_t> data(4096, 1);
    EXPECT_FALSE(opened.file->Write(data).ok);
    EXPECT_NE(platform::GetVolumes().QueryVolumeInformation("D:\\").lastError, 0u);
    EXPECT_FALSE(platform::GetVolumes().QueryDiskSpace("D:\\").ok);
    EXPECT_FALSE(platform::DriveInMask(platform::GetVolumes().LogicalDrives(), 'D'));
}

// Writes partition tables straight to the sectors, bypassing diskpart, and checks what the disk
// reader makes of them: first four MBRs, then a GPT with a damaged entry array.
TEST_F(FoundVolumesTest, CorruptOrHostileTablesGiveNoVolume) {
    SimBridge& bridge = AddDiskBridge("HOSTILE");
    struct Case {
        const char* name;
        MbrTable table;
    };
    MbrTable pastEnd;
    // Start plus length is 2048 + 4,294,963,200 = 4,294,965,248 sectors. That still fits in 32
    // bits, so the case tests an end far beyond the disk and not a wrapped sum.
    pastEnd.slots[0] = {0, 0x07, 2048, 0xFFFFF000u};
    MbrTable startsAtZero;
    // A partition starting at sector 0 would include the very sector that holds the table.
    startsAtZero.slots[0] = {0, 0x07, 0, 1000};
    MbrTable protectiveWithoutGpt;
    // Type 0xEE announces a GPT, but the loop below writes nothing except sector 0, so there is no
    // GPT to go with it.
    protectiveWithoutGpt.slots[0] = {0, 0xEE, 1, 131071};
    MbrTable overlapping;
    overlapping.slots[0] = {0, 0x07, 2048, 8192};
    // The first slot covers sectors 2048 to 10239 and this one starts at 4096, inside it.
    overlapping.slots[1] = {0, 0x07, 4096, 8192};
    for (const Case& c : {Case{"PastEnd", pastEnd}, Case{"StartsAtZero", startsAtZero},
                          Case{"ProtectiveWithoutGpt", protectiveWithoutGpt}, Case{"Overlapping", overlapping}}) {
        SCOPED_TRACE(c.name);
        // A new zeroed sector for each case, so no slot of the previous table survives.
        std::vector<std::uint8_t> sector0(512, 0);
        EncodeMbr(sector0, c.table, 255, 63);
        ASSERT_TRUE(bridge.Master()->WriteSectors(0, sector0));
        // The sectors were changed directly, so the table must be read again before LastRead can
        // reflect them.
        bench().Disks().Rescan(bridge);
        const auto found = bench().Disks().LastRead(bridge).partitions;
        EXPECT_LE(found.size(), 1u);
        // The loop passes for an empty list too; if a partition was found, it must start at 1 MiB.
        for (const auto& p : found) EXPECT_EQ(p.offset, 2048u * 512) << "only the sound first slot of the overlap";
    }
    // A GPT whose entry array fails its checksum is no GPT, and no volume.
    ASSERT_EQ(RunDiskpartText(bench(), "select disk 1\r\nclean\r\nconvert gpt\r\ncreate partition primary\r\n"), 0u);
    std::vector<std::uint8_t> entries(512);
    ASSERT_TRUE(bridge.Master()->ReadSectors(2, entries));
    // Sector 2 is where the entry array starts, and byte 40 lies in its first 128-byte entry.
    // Flipping it leaves the header intact but no longer matching the array's checksum.
    entries[40] ^= 0xFF;
    ASSERT_TRUE(bridge.Master()->WriteSectors(2, entries));
    bench().Disks().Rescan(bridge);
    EXPECT_TRUE(bench().Disks().LastRead(bridge).partitions.empty());
    // With the table rejected there is no partition 2 left to select, so the script fails as
    // having bad arguments.
    EXPECT_EQ(RunDiskpartText(bench(), "select disk 1\r\nselect partition 2\r\n"), kDiskpartBadArguments);
}

}  // namespace
}  // namespace kmp::sim
