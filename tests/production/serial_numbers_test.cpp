// Serial advance and compare, the unset tests, and the run's use of the working copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "production/serial_numbers.h"

namespace kmp {
namespace {

// Takes the text by value and passes exactly its characters, so the end of the span ends the text;
// there is no terminator inside it.
std::string Increased(std::string text) {
    AutoIncreaseString(std::span<char>(text.data(), text.size()));
    return text;
}

// Counting starts at the last character and moves left only on a carry. In 0FFF three F turn to 0
// and the leading 0 becomes 1. In 00a9 the 9 becomes A without a carry, so the lower-case a is not
// reached. A character that is no hexadecimal digit becomes 0 when it takes a carry, or when it is
// last and no letter.
TEST(AutoIncreaseString, CountsInHexadecimalAndKeepsTheWidth) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"0000", "0001"},
        {"0FFF", "1000"},
        {"FFFF", "0000"},  // wraps without a new digit
        {"0009", "000A"},
        {"000E", "000F"},
        {"00a9", "00aA"},  // only the visited character is upper-cased
        {"00aF", "00B0"},
        {"00af", "00B0"},
        {"12G4", "12G5"},
        {"12GF", "1200"},  // the carry turns G into 0 and stops
        {"GFFF", "0000"},
        {"12-", "120"},
        {"9", "A"},
        {"F", "0"},
        {"", ""},
        {"0FF\nFF", "100\nFF"},  // ends at the line feed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(Increased(c.before), c.after);
    }
}

TEST(AutoIncreaseString, StopsAtTheTerminatorOfAFixedText) {
    FixedText<70> text;
    text = "00FF";
    AutoIncreaseString(text);
    EXPECT_EQ(text, "0100");
    EXPECT_EQ(text.bytes[4], '\0');
    // Fills 69 characters with F and puts the terminator in the last of the 70 bytes. The carry
    // runs through the whole text, which wraps to zeros without growing over the terminator.
    text.bytes.fill('F');
    text.bytes.back() = '\0';
    AutoIncreaseString(text);
    EXPECT_EQ(text.View(), std::string(69, '0'));
}

TEST(CompareSerialNumber, LeadingZerosDoNotCountThenLengthThenBytes) {
    struct Case {
        const char* serial;
        const char* maximum;
        // Only the sign of the result is fixed, so the test reduces it to -1, 0 or 1 before
        // comparing.
        int sign;
    };
    // 1000 beats FFF by length, 4 against 3. 00A0 and 0099 strip to A0 and 99, equal in length,
    // and A sorts after 9. A text of zeros strips to nothing, so it equals an empty one.
    const Case cases[] = {
        {"000123", "123", 0},
        {"1000", "FFF", 1},
        {"FFF", "1000", -1},
        {"00A0", "0099", 1},
        {"0099", "00A0", -1},
        {"0000", "0", 0},
        {"", "0", 0},
        {"0001", "0", 1},
        {"00aA", "00FF", 1},  // lower case sorts after upper case
        {"12\n99", "12", 0},  // ends at the line feed
        {"\xF0", "9", 1},     // bytes compare unsigned
        {"123456789ABCDEF0123456789", "123456789ABCDEF0123456788", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.serial) + " vs " + c.maximum);
        const int result = CompareSerialNumber(c.serial, c.maximum);
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
}

TEST(StripLeadingZeros, KeepsTheRestUpToTheEnd) {
    EXPECT_EQ(StripLeadingZeros("000A0\nzz"), "A0");
    EXPECT_EQ(StripLeadingZeros("0000"), "");
    // The length is given because a plain literal would end at the zero byte; the count stops
    // there, at 2.
    EXPECT_EQ(LineLength(std::string_view("AB\0CD", 5)), 2u);
}

TEST(IsStringUnset, EmptyMarkerOrAnEmptyDescriptor) {
    EEPROMImage image{};
    // The first byte of a USB string descriptor is its length, header included. At offset 12 a
    // length of 2 is the header alone, an empty string; at offset 48 a length of 10 leaves 8 bytes
    // of text.
    image[12] = 2;
    image[48] = 10;
    EXPECT_TRUE(IsNullString(""));
    EXPECT_TRUE(IsNullString("<<<< NULL >>>>"));
    EXPECT_FALSE(IsNullString("<<<< NULL >>>> "));
    EXPECT_TRUE(IsStringUnset("Kestrin", 12, image));
    EXPECT_FALSE(IsStringUnset("Kestrin", 48, image));
    EXPECT_TRUE(IsStringUnset("<<<< NULL >>>>", 48, image));
    EXPECT_TRUE(IsStringUnset("", 48, image));
    // An offset just past the image has no descriptor to read, so the text alone decides.
    EXPECT_FALSE(IsStringUnset("Kestrin", image.size(), image));
}

// Runs the run's serial steps over a number of ports; gives the serial each started worker got.
std::vector<std::string> StartPorts(MPSetting& setting, bool checkMaxSn, int ports) {
    std::vector<std::string> given;
    // Taken once before the loop; the advances are made on these copies and written back to the
    // setting.
    SerialWorkingCopies copies = TakeSerialWorkingCopies(setting);
    for (int i = 0; i < ports; ++i) {
        // Checked before a port starts, so a serial equal to the maximum is still given out and
        // the one after it is not.
        if (SerialBeyondMaximum(setting, checkMaxSn)) break;
        // The worker's copy must be made before the advance, or the first device would get the
        // second serial.
        const MPSetting snapshot = setting;
        given.push_back(snapshot.String3.Str());
        AdvanceAfterStart(copies, setting);
    }
    return given;
}

MPSetting SerialSetting(const char* serial) {
    MPSetting setting;
    setting.EnEEPROMUpdate = 1;
    setting.String3 = serial;
    setting.String3Inc = 1;
    setting.StringA = "Maker 09";
    setting.StringB = "Disk 0F";
    setting.StringMaxSn = "0";
    return setting;
}

TEST(SerialWorkingCopies, EachStartedDeviceGetsTheNextSerial) {
    MPSetting setting = SerialSetting("0009");
    EXPECT_EQ(StartPorts(setting, false, 3), (std::vector<std::string>{"0009", "000A", "000B"}));
    // Three devices took 0009 to 000B, so the setting is left with the next serial that has not
    // been used.
    EXPECT_EQ(setting.String3, "000C");
    EXPECT_EQ(std::string(setting.SerialText.data(), 4), "000C");
    EXPECT_EQ(setting.SerialLength, 4);
    EXPECT_EQ(setting.StringA, "Maker 09");  // no advance switch
}

TEST(SerialWorkingCopies, ManufacturerAndProductAdvanceByTheirSwitches) {
    MPSetting setting = SerialSetting("0009");
    setting.StringAInc = 1;
    setting.StringBInc = 1;
    (void)StartPorts(setting, false, 2);
    // Two starts take 09 through 0A to 0B, and 0F through 10 to 11. Letters before the number stay
    // as they are, since the count does not reach them.
    EXPECT_EQ(setting.StringA, "Maker 0B");
    EXPECT_EQ(setting.StringB, "Disk 11");
}

TEST(SerialWorkingCopies, MaximumStopsBeforeTheSerialBeyondIt) {
    struct Case {
        const char* name;
        const char* serial;
        const char* maximum;
        bool check;
        int eepromUpdate;
        std::size_t started;
    };
    // With a maximum of 000A the serials 0009 and 000A start and 000B is refused. With a maximum
    // of 0 the serial 0000 is equal to it and starts, then 0001 is beyond it. A count of 3 means
    // that no port was refused.
    const Case cases[] = {
        {"MaximumItselfIsGivenOut", "0009", "000A", true, 1, 2},
        {"MaximumZeroStopsAtTheFirstPort", "0001", "0", true, 1, 0},
        {"AllZerosPassAMaximumOfZero", "0000", "0", true, 1, 1},
        {"CheckOff", "0009", "0", false, 1, 3},
        {"NoEEPROMUpdate", "0009", "0", true, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MPSetting setting = SerialSetting(c.serial);
        setting.StringMaxSn = c.maximum;
        setting.EnEEPROMUpdate = c.eepromUpdate;
        EXPECT_EQ(StartPorts(setting, c.check, 3).size(), c.started);
    }
}

TEST(SerialWorkingCopies, BarcodeFixtureAndNoEEPROMUpdateKeepTheSerial) {
    struct Case {
        const char* name;
        int barcode;
        int typeC;
        int eepromUpdate;
    };
    const Case cases[] = {{"Barcode", 1, 0, 1}, {"TypeCFixture", 0, 1, 1}, {"NoEEPROMUpdate", 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MPSetting setting = SerialSetting("0009");
        setting.StringAInc = 1;
        setting.EnBarcodeMode = c.barcode;
        setting.EnEPPTypeC = c.typeC;
        setting.EnEEPROMUpdate = c.eepromUpdate;
        EXPECT_EQ(StartPorts(setting, false, 2), (std::vector<std::string>{"0009", "0009"}));
        EXPECT_EQ(setting.String3, "0009");
        // The serial text is not written when the serial does not advance, so its length keeps the
        // starting 0.
        EXPECT_EQ(setting.SerialLength, 0);
        // The manufacturer string still advances in barcode and fixture mode.
        EXPECT_EQ(setting.StringA, c.eepromUpdate != 0 ? "Maker 0B" : "Maker 09");
    }
}

// The serial has 22 characters and the text field takes 20. The advance changes the last
// character, 5 to 6, which lies beyond the cut, so the field shows no sign of it while String3
// keeps the full serial.
TEST(SerialWorkingCopies, SerialTextTakesTheFirstTwentyBytes) {
    MPSetting setting = SerialSetting("0123456789ABCDEF012345");
    (void)StartPorts(setting, false, 1);
    EXPECT_EQ(setting.String3, "0123456789ABCDEF012346");
    EXPECT_EQ(std::string(setting.SerialText.data(), setting.SerialText.size()), "0123456789ABCDEF0123");
    EXPECT_EQ(setting.SerialLength, 20);
}

}  // namespace
}  // namespace kmp
