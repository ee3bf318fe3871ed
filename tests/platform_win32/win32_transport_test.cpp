// The transport's reads and writes at offsets, on a file that stands in for a device (the
// system opens both the same way). The system here checks no alignment, so what these show is
// that the bounce copies move the right bytes and leave the rest of a sector alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

#include "platform/win32/layouts/aligned_buffer.h"
#include "platform/win32/win32_transport.h"

namespace kmp::platform::win32 {
namespace {

// Runs the transport on a 4096-byte temporary file in which each byte equals the low eight bits of
// its offset, so any byte read tells where it came from. A new image is written for each test and
// deleted afterwards. The tests open a handle, transfer at chosen offsets and buffer alignments,
// and check the result fields. Write tests close the handle before they read the file back through
// a separate stream and compare it with what was there before.
class Win32TransportFile : public ::testing::Test {
protected:
    Win32TransportFile() {
        path_ = std::filesystem::temp_directory_path() / ("kmp_transport_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".img");
        std::vector<std::uint8_t> image(4096);
        // The 8-bit counter wraps from 255 to 0, so offset 512 holds 0 and offset 1000 holds 0xE8.
        std::iota(image.begin(), image.end(), std::uint8_t{0});
        // The stream is a temporary and closes at the end of this statement, so the image is
        // complete on disk before a test opens it.
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), 4096);
    }
    ~Win32TransportFile() override {
        // With an error code the removal does not throw when it fails, which matters in a
        // destructor.
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    std::unique_ptr<DeviceHandle> Open() { return transport_.Open(path_.string(), Access::ReadWrite); }
    std::vector<std::uint8_t> Image() {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path path_;
    Win32Transport transport_;
};

TEST_F(Win32TransportFile, MisalignedReadGetsTheRightBytes) {
    auto handle = Open();
    ASSERT_TRUE(handle);
    // One byte more than needed, so that a view starting at index 1 still has 1024 bytes. Starting
    // one byte past an aligned address makes the misalignment certain, not a matter of where the
    // heap places the buffer.
    AlignedBuffer buffer(1024 + 1);
    const std::span<std::uint8_t> misaligned = buffer.bytes().subspan(1, 1024);
    const IoResult io = handle->ReadAt(512, misaligned);
    EXPECT_TRUE(io.ok);
    EXPECT_EQ(io.lastError, 0u);
    EXPECT_EQ(io.transferred, 1024u);
    for (std::size_t i = 0; i < misaligned.size(); ++i) ASSERT_EQ(misaligned[i], static_cast<std::uint8_t>(512 + i));
}

TEST_F(Win32TransportFile, PartialSectorReadStartsAtItsOwnOffset) {
    auto handle = Open();
    ASSERT_TRUE(handle);
    std::vector<std::uint8_t> three(3);
    // Offset 1000 lies 488 bytes into the sector that starts at 512, and the length is no whole
    // sector either. The count reported has to be the 3 bytes asked for, not the size of the
    // sector read on the way.
    const IoResult io = handle->ReadAt(1000, three);
    EXPECT_TRUE(io.ok);
    EXPECT_EQ(io.transferred, 3u);
    EXPECT_EQ(three, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(1000 & 0xFF), static_cast<std::uint8_t>(1001 & 0xFF),
                                                static_cast<std::uint8_t>(1002 & 0xFF)}));
}

TEST_F(Win32TransportFile, PartialSectorWriteKeepsTheRestOfTheSector) {
    const std::vector<std::uint8_t> before = Image();
    {
        // The inner block closes the handle before the file is read again below.
        auto handle = Open();
        ASSERT_TRUE(handle);
        AlignedBuffer buffer(16);
        const std::span<std::uint8_t> data = buffer.bytes().subspan(3, 5);
        std::fill(data.begin(), data.end(), std::uint8_t{0xEE});
        // Bytes 1020 to 1024 cross a sector boundary: four end one sector and the fifth begins the
        // next. Both sectors must keep their other bytes, which the comparison of the whole image
        // checks.
        const IoResult io = handle->WriteAt(1020, data);
        EXPECT_TRUE(io.ok);
        EXPECT_EQ(io.transferred, 5u);
    }
    std::vector<std::uint8_t> expected = before;
    std::fill(expected.begin() + 1020, expected.begin() + 1025, std::uint8_t{0xEE});
    EXPECT_EQ(Image(), expected);
}

TEST_F(Win32TransportFile, AlignedWholeSectorWriteGoesStraightThrough) {
    {
        auto handle = Open();
        ASSERT_TRUE(handle);
        AlignedBuffer buffer(512);
        std::fill(buffer.bytes().begin(), buffer.bytes().end(), std::uint8_t{0x5A});
        const IoResult io = handle->WriteAt(2048, buffer.bytes());
        EXPECT_TRUE(io.ok);
        EXPECT_EQ(io.transferred, 512u);
    }
    const std::vector<std::uint8_t> image = Image();
    // Checks both edges of the written range: 2048 and 2559 are its first and last bytes, while
    // 2047 and 2560 just outside must still hold the pattern, 0xFF and 0x00.
    EXPECT_EQ(image[2047], static_cast<std::uint8_t>(2047 & 0xFF));
    EXPECT_EQ(image[2048], 0x5A);
    EXPECT_EQ(image[2559], 0x5A);
    EXPECT_EQ(image[2560], static_cast<std::uint8_t>(2560 & 0xFF));
}

TEST_F(Win32TransportFile, PassThroughAFileCannotAnswerFailsWithTheSystemsError) {
    auto handle = Open();
    ASSERT_TRUE(handle);
    std::vector<std::uint8_t> data(36, 0xCC);
    // A SCSI INQUIRY whose allocation length of 36 matches the data buffer. An ordinary file has
    // no driver that could answer it.
    const std::uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    const CommandResult result = handle->Execute({inquiry, DataDirection::In, data, 10});
    EXPECT_FALSE(result.requestOk);
    EXPECT_NE(result.lastError, 0u);
    // The device number and the volume lock this system answers for a file as well, so they
    // are not judged here.
}

TEST_F(Win32TransportFile, FailedTransfersGiveTheSystemsErrorAndWhatWentThrough) {
    AlignedBuffer buffer(512);
    {
        // Opening without access rights succeeds, so the refusal comes only with the transfer and
        // has to be reported there, with nothing counted as moved.
        auto noAccess = transport_.Open(path_.string(), Access::None);
        ASSERT_TRUE(noAccess);
        const IoResult read = noAccess->ReadAt(0, buffer.bytes());
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.lastError, kErrorAccessDenied);
        EXPECT_EQ(read.transferred, 0u);
        EXPECT_EQ(noAccess->WriteAt(0, buffer.bytes()).lastError, kErrorAccessDenied);
    }
    auto handle = Open();
    ASSERT_TRUE(handle);
    // The device ends inside the transfer: what came is counted, the rest is a read fault.
    AlignedBuffer two(1024);
    // The file ends at 4096, so only 512 of the 1024 bytes from 3584 on exist.
    const IoResult past = handle->ReadAt(3584, two.bytes());
    EXPECT_FALSE(past.ok);
    EXPECT_EQ(past.lastError, kErrorReadFault);
    EXPECT_EQ(past.transferred, 512u);
}

TEST(Win32Transport, AbsentDeviceDoesNotOpen) {
    Win32Transport transport;
    EXPECT_FALSE(transport.Open("\\\\?\\usbstor#disk&ven_none#0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
                                Access::ReadWrite));
    // This relies on no drive Q: being present on the test machine.
    EXPECT_FALSE(transport.Open("\\\\.\\Q:", Access::None));
}

// Only the device prefix, one letter of either case and a colon count. A trailing backslash names
// the root folder instead of the volume, so it is refused.
TEST(Win32Transport, VolumePathsAreTheLetterForm) {
    EXPECT_TRUE(IsVolumePath("\\\\.\\F:"));
    EXPECT_TRUE(IsVolumePath("\\\\.\\f:"));
    EXPECT_FALSE(IsVolumePath("\\\\.\\F:\\"));
    EXPECT_FALSE(IsVolumePath("\\\\?\\F:"));
    EXPECT_FALSE(IsVolumePath("\\\\.\\PhysicalDrive1"));
    EXPECT_FALSE(IsVolumePath("F:"));
}

}  // namespace
}  // namespace kmp::platform::win32
