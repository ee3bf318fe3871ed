/*
 * Runs FormatVolume over fakes for volumes, system tools and the disk transport, and checks its
 * result code, what the fakes were asked to do and how much bench time passed. FAT32 goes through
 * a writer on a sparse image, without the relink lock; other file systems go through a batch file
 * when format.com is in the system folder and through the format library when it is not, both
 * under that lock. Retries follow a global count that the fixture sets and puts back. The
 * library's progress callback is also called directly, for its text and its failure flag.
 */
#include "disk/volume_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "disk/locks.h"
#include "disk/volume_format_texts.h"
#include "format_fakes.h"
#include "image_volume_handle.h"
#include "opening_transport.h"
#include "support/bench_fixture.h"

namespace kmp {
namespace {

using platform::RequestResult;

// Replaces only the volume and tool services; the others stay the bench's. scoped_ is declared
// after the fakes, so it is destroyed before them and the installed services do not outlive the
// objects they point to.
class FormatVolumeTest : public test::BenchFixture {
protected:
    FormatVolumeTest() {
        auto services = bench().Services();
        services.volumes = &volumes_;
        services.systemTools = &tools_;
        scoped_ = std::make_unique<platform::ScopedServices>(services);
        // The count is shared by the whole process; the old value is kept for the destructor so
        // that later tests do not see 3.
        saved_ = g_nHDDAccessRetry.exchange(3);
    }
    ~FormatVolumeTest() override { g_nHDDAccessRetry = saved_; }

    // The presence of this file picks the batch route for NTFS and exFAT; without this call the
    // same request goes to the format library.
    void PlaceFormatCom() {
        std::ofstream(bench().System().SystemFolder() / "format.com") << "tool";
    }

    bool BatchLeftBehind() { return std::filesystem::exists(bench().System().TempFolder() / "dvfmt.bat"); }

    test::ScriptedTools tools_;
    test::ScriptedVolumes volumes_;
    std::unique_ptr<platform::ScopedServices> scoped_;
    std::int32_t saved_ = 0;
};

TEST_F(FormatVolumeTest, BatchRouteRunsTheLineUnderTheLockAndDeletesIt) {
    PlaceFormatCom();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(FormatVolume("E:\\", 1, "USB Disk", kFormatNtfs, 4096), kFormatOk);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Format complete.\nVolume Label (11 characters, Enter for none)? "
              "\n8000000 bytes total disk space.\n7000000 bytes available on disk.\n"
              "\nVolume Serial Number is 1234-ABCD\n");
    ASSERT_EQ(tools_.batches.size(), 1u);
    // The echoed y answers the format tool's prompt, and && lets the label command run only if the
    // format succeeded. /a:4096 comes from the cluster size argument.
    EXPECT_EQ(tools_.batches[0].text, "echo y | format.com E: /q /fs:NTFS /x /a:4096 && echo. |label E: USB Disk");
    EXPECT_TRUE(tools_.batches[0].lockHeld);
    EXPECT_TRUE(tools_.batches[0].elevate);  // the bench reports Windows 10
    EXPECT_EQ(tools_.batches[0].limit, platform::kFormatTimeLimit);
    EXPECT_EQ(tools_.batchPath.filename(), "dvfmt.bat");
    EXPECT_FALSE(BatchLeftBehind());
    // The old label is cleared first, the new one set after the format, both under the lock.
    ASSERT_EQ(volumes_.labelCalls.size(), 2u);
    EXPECT_EQ(volumes_.labelCalls[0].label, "");
    EXPECT_EQ(volumes_.labelCalls[1].label, "USB Disk");
    EXPECT_EQ(volumes_.labelCalls[1].root, "E:\\");
    EXPECT_TRUE(volumes_.labelCalls[1].lockHeld);
    EXPECT_FALSE(test::RelinkHeld());
    EXPECT_EQ(tools_.libraryLoads, 0);
}

TEST_F(FormatVolumeTest, OlderSystemsRunTheBatchWithoutElevation) {
    PlaceFormatCom();
    // Version 5.1 in place of the bench's Windows 10 turns elevation off. The cluster size of 0 in
    // the next call leaves the /a: switch out of the line.
    bench().System().SetVersion(platform::VersionRecord{5, 1, 3}, platform::VersionRecord{5, 1, 0});
    EXPECT_EQ(FormatVolume("E:\\", 1, "USB Disk", kFormatExfat, 0), kFormatOk);
    ASSERT_EQ(tools_.batches.size(), 1u);
    EXPECT_FALSE(tools_.batches[0].elevate);
    EXPECT_EQ(tools_.batches[0].text, "echo y | format.com E: /q /fs:exFAT /x && echo. |label E: USB Disk");
}

// infoErrors answers the volume information queries in order, 0 meaning success; with an empty
// queue the queries succeed. run holds whether the tool started, whether it was killed at its
// limit, and its exit code.
struct BatchOutcomeCase {
    const char* name;
    platform::ToolRun run;
    std::deque<std::uint32_t> infoErrors;
    int result;
};

void PrintTo(const BatchOutcomeCase& c, std::ostream* os) { *os << c.name; }

class FormatBatchOutcome : public FormatVolumeTest, public ::testing::WithParamInterface<BatchOutcomeCase> {};

TEST_P(FormatBatchOutcome, GivesItsCodeAndLeavesTheLock) {
    const auto& c = GetParam();
    PlaceFormatCom();
    tools_.batchRun = c.run;
    volumes_.infoErrors = c.infoErrors;
    EXPECT_EQ(FormatVolume("E:\\", 1, "USB Disk", kFormatNtfs, 0), c.result);
    EXPECT_FALSE(test::RelinkHeld());
    EXPECT_FALSE(BatchLeftBehind());
}

// The exit code does not decide alone. A failed run gives kFormatBatchFailed if the volume still
// answers and kFormatNoVolumeInformation if it does not; a killed run fails although its exit code
// is 0; in secondQueryFails the run and the first query succeed before the second query fails.
INSTANTIATE_TEST_SUITE_P(
    Runs, FormatBatchOutcome,
    ::testing::Values(
        BatchOutcomeCase{"exitZero", {true, false, 0}, {}, kFormatOk},
        BatchOutcomeCase{"failsOnAnsweringVolume", {true, false, 1}, {}, kFormatBatchFailed},
        BatchOutcomeCase{"failsLeavingNoFileSystem", {true, false, 1}, {platform::kErrorNotReady}, kFormatNoVolumeInformation},
        BatchOutcomeCase{"cannotStart", {false, false, 0}, {}, kFormatFailed},
        BatchOutcomeCase{"killedAtItsLimit", {true, true, 0}, {}, kFormatFailed},
        BatchOutcomeCase{"secondQueryFails", {true, false, 0}, {0, platform::kErrorNotReady}, kFormatNoSecondInformation}),
    [](const ::testing::TestParamInfo<BatchOutcomeCase>& param) { return std::string(param.param.name); });

TEST_F(FormatVolumeTest, FreeSpaceQueryFailure) {
    PlaceFormatCom();
    volumes_.space = platform::DiskSpace{false, platform::kErrorNotReady, 0, 0, 0};
    EXPECT_EQ(FormatVolume("E:\\", 1, "USB Disk", kFormatNtfs, 0), kFormatNoFreeSpace);
}

TEST_F(FormatVolumeTest, RefusedLabelRunsNothingAndWritesNothing) {
    PlaceFormatCom();
    // The label would become part of the batch line, where & starts another command. It is turned
    // down before the clearing call too, so the old label stays as it was.
    EXPECT_EQ(FormatVolume("E:\\", 1, "USB & Disk", kFormatNtfs, 0), kFormatFailed);
    EXPECT_TRUE(tools_.batches.empty());
    EXPECT_TRUE(volumes_.labelCalls.empty());
    EXPECT_FALSE(BatchLeftBehind());
    EXPECT_FALSE(test::RelinkHeld());
    const auto lines = bench().System().DebugLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("USB & Disk"), std::string::npos);
}

TEST_F(FormatVolumeTest, NoFormatToolAndNoLibraryFailsWithoutTheLock) {
    tools_.libraryPresent = false;
    std::unique_lock<std::mutex> held(RelinkLock());  // would hang if the call took it
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(FormatVolume("E:\\", 1, "USB Disk", kFormatNtfs, 0), kFormatFailed);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Could not located FMIFS entry points.\n\n");
    // One load attempt although the retry count is 3: a missing library is not retried.
    EXPECT_EQ(tools_.libraryLoads, 1);
    EXPECT_TRUE(tools_.requests.empty());
}

struct MediaCase {
    platform::DriveType type;
    std::uint32_t media;
};

class FormatLibraryMedia : public FormatVolumeTest, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(FormatLibraryMedia, LibraryGetsTheRequestUnderTheLock) {
    volumes_.driveType = GetParam().type;
    // Only the drive part of the path is kept: G:\x reaches the library as G:\. With no format.com
    // placed, the request takes the library route.
    EXPECT_EQ(FormatVolume("G:\\x", 1, "Data", kFormatExfat, 32768), kFormatOk);
    ASSERT_EQ(tools_.requests.size(), 1u);
    const auto& r = tools_.requests[0];
    EXPECT_EQ(r.root, "G:\\");
    EXPECT_EQ(r.mediaType, GetParam().media);
    EXPECT_EQ(r.fileSystemName, "exFAT");
    EXPECT_EQ(r.label, "Data");
    EXPECT_TRUE(r.quick);
    EXPECT_EQ(r.clusterBytes, 32768u);
    EXPECT_TRUE(tools_.formatExLockHeld[0]);
    EXPECT_TRUE(bench().Dialogs().InputBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Drives, FormatLibraryMedia,
                         ::testing::Values(MediaCase{platform::DriveType::Fixed, 12},
                                           MediaCase{platform::DriveType::Removable, 11},
                                           MediaCase{platform::DriveType::Cdrom, 8},
                                           MediaCase{platform::DriveType::Unknown, 8}));

TEST_F(FormatVolumeTest, LibraryFailureIsRerunUpToTheRetryCount) {
    // Two failures and a success make three runs with two pauses of 1000 ms between them. The flag
    // must read clear afterwards, as the failure of an earlier run must not stick to a later
    // success.
    tools_.formatExResults = {false, false, true};
    const std::uint64_t before = bench().Clock().NowMs();
    EXPECT_EQ(FormatVolume("E:\\", 1, "USB Disk", kFormatNtfs, 0), kFormatOk);
    EXPECT_EQ(tools_.requests.size(), 3u);
    EXPECT_EQ(bench().Clock().NowMs() - before, 2000u);
    EXPECT_FALSE(FormatExFailed());

    tools_.requests.clear();
    // More failures are queued than runs are allowed, so it is the retry count that ends the call
    // and not a success from an empty queue.
    tools_.formatExResults = {false, false, false, false, false};
    EXPECT_EQ(FormatVolume("E:\\", 1, "USB Disk", kFormatNtfs, 0), kFormatFailed);
    EXPECT_EQ(tools_.requests.size(), 4u);  // the first run and three re-runs
    EXPECT_FALSE(test::RelinkHeld());
}

struct LabelCase {
    const char* name;
    int formatTypeIndex;
    std::deque<RequestResult> results;
    int result;
    std::size_t labelCalls;  // with the label (the batch route's clearing call not counted)
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class FormatLabelRetries : public FormatVolumeTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(FormatLabelRetries, FollowTheErrorCodes) {
    const auto& c = GetParam();
    PlaceFormatCom();
    volumes_.labelResults = c.results;
    EXPECT_EQ(FormatVolume("E:\\", 1, "USB Disk", c.formatTypeIndex, 0), c.result);
    // On the batch route a call with an empty label comes first, to clear the old one. It takes no
    // entry from labelResults: codedFailureStopsAtFirstSuccess queues two results and expects two
    // labelled calls.
    std::size_t withLabel = 0;
    for (const auto& call : volumes_.labelCalls) withLabel += call.label.empty() ? 0 : 1;
    EXPECT_EQ(withLabel, c.labelCalls);
}

const RequestResult kOk = RequestResult::Success();
const RequestResult kNoCode = RequestResult::Failure(0);
const RequestResult kDenied = RequestResult::Failure(platform::kErrorAccessDenied);
const RequestResult kNotReady = RequestResult::Failure(platform::kErrorNotReady);
const RequestResult kTooLong = RequestResult::Failure(platform::kErrorLabelTooLong);

// A failure with a code is retried three times, four calls in all, and the format still counts as
// done. After a failure without a code three retries follow: with not-ready answers the result is
// then kFormatLabelRefused, while with access-denied answers three more retries follow, 1 + 3 + 3
// = 7 calls, and the result is kFormatOk.
INSTANTIATE_TEST_SUITE_P(
    Labels, FormatLabelRetries,
    ::testing::Values(LabelCase{"setAtOnce", kFormatNtfs, {}, kFormatOk, 1},
                      LabelCase{"codedFailureRetriedThenGoesOn", kFormatNtfs, {kDenied, kDenied, kDenied, kDenied},
                                kFormatOk, 4},
                      LabelCase{"codedFailureStopsAtFirstSuccess", kFormatNtfs, {kNotReady, kOk}, kFormatOk, 2},
                      LabelCase{"uncodedThenNotDenied", kFormatNtfs, {kNoCode, kNotReady, kNotReady, kNotReady},
                                kFormatLabelRefused, 4},
                      LabelCase{"uncodedThenDeniedRetriesAgain", kFormatNtfs,
                                {kNoCode, kDenied, kDenied, kDenied, kDenied, kDenied, kDenied}, kFormatOk, 7},
                      LabelCase{"tooLongOnNtfsIsRetried", kFormatNtfs, {kTooLong, kTooLong, kTooLong, kTooLong},
                                kFormatOk, 4}),
    [](const ::testing::TestParamInfo<LabelCase>& param) { return std::string(param.param.name); });

// Adds a transport over a sparse image file to the services the base fixture installed, so the
// FAT32 writer has a volume to write to while label calls still go to the scripted volumes.
class FormatFat32Route : public FormatVolumeTest {
protected:
    FormatFat32Route() : folder_("kmp-format") {
        test::ImageVolumeSetup setup;
        setup.partitionBytes = 66581ull * 512;
        image_ = test::CreateSparseImage(folder_.path() / "disk.img", setup.partitionOffset + setup.partitionBytes);
        volume_ = std::make_unique<test::ImageVolumeHandle>(image_.get(), setup);
        transport_ = std::make_unique<test::OpeningTransport>(*volume_, 0);
        // Samples the lock at the moment the volume is opened; a check after the call could not
        // tell whether the writer had run under it.
        transport_->onOpen = [this](const std::string&) { lockAtOpen_.push_back(test::RelinkHeld()); };
        // Starts from the installed services and not from the bench's own set, which would drop
        // the scripted volumes and tools.
        auto services = platform::Installed();
        services.transport = transport_.get();
        fat32Services_ = std::make_unique<platform::ScopedServices>(services);
    }

    test::TempFolder folder_;
    test::ImageFile image_;
    std::unique_ptr<test::ImageVolumeHandle> volume_;
    std::unique_ptr<test::OpeningTransport> transport_;
    std::unique_ptr<platform::ScopedServices> fat32Services_;
    std::vector<bool> lockAtOpen_;
};

TEST_F(FormatFat32Route, WriterFormatsWithoutTheLockAndTheLabelIsSet) {
    EXPECT_EQ(FormatVolume("E:\\", 1, "USB Disk", kFormatFat32, 0), kFormatOk);
    EXPECT_EQ(transport_->paths.size(), 1u);
    ASSERT_EQ(lockAtOpen_.size(), 1u);
    EXPECT_FALSE(lockAtOpen_[0]);
    ASSERT_EQ(volumes_.labelCalls.size(), 1u);  // no clearing call on this route
    EXPECT_FALSE(volumes_.labelCalls[0].lockHeld);
    EXPECT_TRUE(tools_.batches.empty());
}

TEST_F(FormatFat32Route, ALabelAFatVolumeCannotHoldIsRefusedBeforeAnythingIsWritten) {
    for (const char* label : {"x\"y", "a|b", "a*b", "a.b", "a:b", "tab\t", "Caf\xC3\xA9"}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(FormatVolume("E:\\", 1, label, kFormatFat32, 0), kFormatFailed);
        EXPECT_TRUE(transport_->paths.empty()) << "the volume is not even opened";
        EXPECT_TRUE(volume_->writes.empty());
        EXPECT_TRUE(volumes_.labelCalls.empty());
        const auto lines = bench().System().DebugLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(label), std::string::npos);
    }
}

TEST_F(FormatFat32Route, LabelTooLongGivesItsOwnCode) {
    // One call and no retry, with a code of its own; the same error on NTFS is retried like other
    // coded failures and ends in kFormatOk.
    volumes_.labelResults = {kTooLong};
    EXPECT_EQ(FormatVolume("E:\\", 1, "A label far too long", kFormatFat32, 0), kFormatLabelTooLong);
    ASSERT_EQ(volumes_.labelCalls.size(), 1u);
}

TEST_F(FormatFat32Route, EveryWriterTryFailingIsRetriedASecondApart) {
    // The volume opens, but its lock step fails in each try. Here the count is the number of
    // tries, three in all, unlike the library route's first run plus three; and a second passes
    // after each try, the last one included, hence 3000 ms.
    volume_->failSteps.insert("lock");
    const std::uint64_t before = bench().Clock().NowMs();
    EXPECT_EQ(FormatVolume("E:\\", 1, "USB Disk", kFormatFat32, 0), kFormatFailed);
    EXPECT_EQ(transport_->paths.size(), 3u);
    EXPECT_EQ(bench().Clock().NowMs() - before, 3000u);
    const auto lines = bench().System().DebugLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Retry format for the 3th time, g_nHDDAccessRetry=3"), lines.end());
    EXPECT_TRUE(volumes_.labelCalls.empty());
}

struct GoneCase {
    const char* name;
    bool devicePresent;
    int failedOpens;  // of the volume path
    bool lockFails;
    std::size_t volumeOpens;
    std::uint64_t benchMs;
};

void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class FormatFat32GoneDevice : public FormatFat32Route, public ::testing::WithParamInterface<GoneCase> {};

// Retries wait for a slow device; a device whose own path no longer opens ends them at once.
TEST_P(FormatFat32GoneDevice, RetriesStopOnlyWhenTheDeviceHasLeft) {
    const auto& c = GetParam();
    transport_ = std::make_unique<test::OpeningTransport>(*volume_, c.failedOpens);
    transport_->devicePath = "\\\\.\\PhysicalDrive5";
    transport_->devicePresent = c.devicePresent;
    auto services = platform::Installed();
    services.transport = transport_.get();
    platform::ScopedServices scoped(services);
    if (c.lockFails) volume_->failSteps.insert("lock");
    const std::uint64_t before = bench().Clock().NowMs();
    EXPECT_EQ(FormatVolume("E:\\", 1, "USB Disk", kFormatFat32, 0, transport_->devicePath), kFormatFailed);
    EXPECT_EQ(transport_->paths.size(), c.volumeOpens);
    EXPECT_EQ(bench().Clock().NowMs() - before, c.benchMs);
    EXPECT_TRUE(volumes_.labelCalls.empty());
    const auto lines = bench().System().DebugLines();
    const bool saidGone = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Device gone") != std::string::npos;
    });
    EXPECT_EQ(saidGone, !c.devicePresent);
}

// 99 failed opens are more than a call makes, so the volume never opens. With the device present
// that is 3 x 3 = 9 opens and 9 x 1000 ms; where only the lock fails, each try opens once, giving
// 3 opens and 3000 ms. A gone device is noticed after the first failure and before any pause,
// hence 0 ms.
INSTANTIATE_TEST_SUITE_P(
    Devices, FormatFat32GoneDevice,
    ::testing::Values(
        // Three tries of up to three opens, a second apart (retry count 3).
        GoneCase{"presentVolumeNeverOpens", true, 99, false, 9, 9000},
        GoneCase{"presentLockFails", true, 0, true, 3, 3000},
        GoneCase{"goneVolumeNeverOpens", false, 99, false, 1, 0},
        GoneCase{"goneLockFails", false, 0, true, 1, 0}),
    [](const ::testing::TestParamInfo<GoneCase>& param) { return std::string(param.param.name); });

class FormatGoneDeviceOnBench : public FormatVolumeTest {
protected:
    FormatGoneDeviceOnBench() : bridge_(AddDiskBridge("GONE")) {}
    sim::SimBridge& bridge_;
};

// The format library's re-runs and the label's retries end too once the device has left.
TEST_F(FormatGoneDeviceOnBench, LibraryRerunsAndLabelRetriesStopWhenTheDeviceHasLeft) {
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present);
        // The round with the device present has to come first, as the bridge stays unplugged from
        // here on.
        if (!present) bridge_.Unplug();
        tools_.requests.clear();
        tools_.formatExResults = {false, false, false, false, false};
        EXPECT_EQ(FormatVolume("E:\\", 1, "USB Disk", kFormatNtfs, 0, bridge_.InterfacePath()), kFormatFailed);
        EXPECT_EQ(tools_.requests.size(), present ? 4u : 1u);

        // An emptied queue makes the library succeed, so the second call gets as far as the label.
        tools_.formatExResults.clear();
        volumes_.labelCalls.clear();
        volumes_.labelResults = {kNotReady, kNotReady, kNotReady, kNotReady};
        const std::uint64_t before = bench().Clock().NowMs();
        EXPECT_EQ(FormatVolume("E:\\", 1, "USB Disk", kFormatNtfs, 0, bridge_.InterfacePath()),
                  present ? kFormatOk : kFormatFailed);
        // The library route makes no clearing call, so the plain size is the number of label
        // tries: one plus three retries, with three pauses of 1000 ms, and the format still
        // succeeds. With the device gone the first failure ends it and the result is
        // kFormatFailed.
        EXPECT_EQ(volumes_.labelCalls.size(), present ? 4u : 1u);
        EXPECT_EQ(bench().Clock().NowMs() - before, present ? 3000u : 0u);
    }
}

TEST_F(FormatFat32Route, NoRetryCountMakesNoTry) {
    // On the FAT32 route the count is the number of tries, so 0 fails without opening the volume.
    g_nHDDAccessRetry = 0;
    EXPECT_EQ(FormatVolume("E:\\", 1, "USB Disk", kFormatFat32, 0), kFormatFailed);
    EXPECT_TRUE(transport_->paths.empty());
}

TEST_F(FormatVolumeTest, BadArgumentsFail) {
    // 3 is not an accepted format type, and E lacks the colon. The library is present here, so an
    // empty request list means that the arguments were turned down before it was called.
    EXPECT_EQ(FormatVolume("E:\\", 1, "USB Disk", 3, 0), kFormatFailed);
    EXPECT_EQ(FormatVolume("E", 1, "USB Disk", kFormatNtfs, 0), kFormatFailed);
    EXPECT_TRUE(tools_.requests.empty());
    EXPECT_FALSE(test::RelinkHeld());
}

}  // namespace
}  // namespace kmp

namespace kmp {
namespace {

TEST(FormatLibraryCallback, WritesItsLinesAndOnlyAFailedDoneSetsTheFlag) {
    // The failure flag outlives a call, so it is cleared here and again at the end to keep tests
    // apart.
    ClearFormatExFailed();
    platform::FormatArgument progress;
    progress.percent = 42;
    platform::FormatArgument succeeded;
    succeeded.success = true;
    platform::FormatArgument output;
    output.text = "Creating file system structures.\n";
    platform::FormatArgument failed;

    ::testing::internal::CaptureStdout();
    // The callback returns true in each case, the failed done included, so a failure is passed on
    // through the flag and not through the return value.
    EXPECT_TRUE(FormatProgressCallback(platform::kFormatProgress, 0, progress));
    EXPECT_TRUE(FormatProgressCallback(platform::kFormatDone, 0, succeeded));
    EXPECT_FALSE(FormatExFailed());
    EXPECT_TRUE(FormatProgressCallback(platform::kFormatOutput, 0, output));
    EXPECT_TRUE(FormatProgressCallback(5, 0, failed));  // other commands: nothing
    EXPECT_FALSE(FormatExFailed());
    EXPECT_TRUE(FormatProgressCallback(platform::kFormatDone, 0, failed));
    EXPECT_TRUE(FormatExFailed());
    ReportSystemError("Could not query volume", platform::kErrorAccessDenied);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "42 percent completed.\rCreating file system structures.\n"
              "FormatEx was unable to complete successfully.\n\n"
              "Could not query volume: Access is denied.\n");
    ClearFormatExFailed();
}

}  // namespace
}  // namespace kmp
