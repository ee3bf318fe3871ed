// The engineering-mode lock: stored pass-phrase hashes, the "RD Version" click as a table over
// the settings and the entry, and what the lock holds disabled whatever a load sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console/engineering_lock.h"
#include "sim/sim_dialogs.h"

namespace kmp {
namespace {

using LC = LockedControl;

// Cheap hashes for the table; the built-in defaults cost the full count.
const std::string kEng = *MakePassHash("Shop-Floor 7", "salt-of-eng-0001", 1000);
// The dereference relies on MakePassHash accepting the phrase. The two hashes differ in phrase and
// in salt, so a test can tell which of them an entry was compared with.
const std::string kCustomer = *MakePassHash("brevik line", "salt-of-cust-001", 1000);

// LockedEnabled is indexed by the enumerator's value.
std::size_t I(LC c) { return static_cast<std::size_t>(c); }

// The braces start every flag at false, so a control that is not listed counts as disabled and
// Set({}) is the fully locked state.
LockedEnabled Set(std::initializer_list<LC> enabled) {
    LockedEnabled set{};
    for (LC c : enabled) set[I(c)] = true;
    return set;
}

const LockedEnabled kAll = [] {
    LockedEnabled all;
    all.fill(true);
    return all;
}();

// Pins the stored text form, which settings files depend on: scheme, iteration count, salt and
// key, separated by '$', the last two in base64. A change to it would make hashes already written
// to a file useless.
TEST(PassHash, KnownVectorAndRoundTrip) {
    // PBKDF2-HMAC-SHA256("password", "salt", 1 iteration, 32 bytes): 120fb6cf fcf8b32c ... b70be17b.
    EXPECT_EQ(*MakePassHash("password", "salt", 1),
              "pbkdf2-sha256$1$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=");
    // The comparison is exact: another case, a trailing space or just the first ten characters
    // must fail.
    EXPECT_TRUE(PassPhraseMatches("Shop-Floor 7", kEng));
    EXPECT_FALSE(PassPhraseMatches("shop-floor 7", kEng));
    EXPECT_FALSE(PassPhraseMatches("Shop-Floor 7 ", kEng));
    EXPECT_FALSE(PassPhraseMatches("Shop-Floor", kEng));
}

TEST(PassHash, BuiltInPhrasesAreTheDefaults) {
    const PassPhraseHashes defaults = DefaultPassPhraseHashes();
    EXPECT_TRUE(PassPhraseMatches("qorvite", defaults.engineering));
    EXPECT_TRUE(PassPhraseMatches("plumbax", defaults.customer));
    // The two built-in phrases are not interchangeable.
    EXPECT_FALSE(PassPhraseMatches("plumbax", defaults.engineering));
    // The default is kept as a hash, so the phrase must not be readable in it.
    EXPECT_EQ(defaults.engineering.find("qorvite"), std::string::npos);
}

TEST(PassHash, MalformedValuesNeverMatch) {
    // Well formed, unlike the values below, so it is the empty entry that has to be refused and
    // not the format.
    const std::string hashOfEmpty = *MakePassHash("", "salt", 1);
    // Covers each field in turn: the scheme, a count that is zero, negative, followed by a letter
    // or beyond 32 bits, an empty salt or key, and the wrong number of fields.
    const char* const bad[] = {
        "",
        "qorvite",
        "pbkdf2-sha1$1$c2FsdA==$EgyfZQehn++L9X9ZEx0g6hXjSbJvD3a84uaV0KsQeNs=",
        "pbkdf2-sha256$0$c2FsdA==$EgyfZQehn++L9X9ZEx0g6hXjSbJvD3a84uaV0KsQeNs=",
        "pbkdf2-sha256$-1$c2FsdA==$EgyfZQehn++L9X9ZEx0g6hXjSbJvD3a84uaV0KsQeNs=",
        "pbkdf2-sha256$1x$c2FsdA==$EgyfZQehn++L9X9ZEx0g6hXjSbJvD3a84uaV0KsQeNs=",
        "pbkdf2-sha256$99999999999$c2FsdA==$EgyfZQehn++L9X9ZEx0g6hXjSbJvD3a84uaV0KsQeNs=",
        "pbkdf2-sha256$1$$EgyfZQehn++L9X9ZEx0g6hXjSbJvD3a84uaV0KsQeNs=",
        "pbkdf2-sha256$1$c2FsdA==$",
        "pbkdf2-sha256$1$c2FsdA==$EgyfZQeh",                                         // key too short
        "pbkdf2-sha256$1$c2F*dA==$EgyfZQehn++L9X9ZEx0g6hXjSbJvD3a84uaV0KsQeNs=",     // not base64
        "pbkdf2-sha256$1$c2FsdA=$EgyfZQehn++L9X9ZEx0g6hXjSbJvD3a84uaV0KsQeNs=",      // bad padding
        "pbkdf2-sha256$1$c2FsdA==$EgyfZQehn++L9X9ZEx0g6hXjSbJvD3a84uaV0KsQeNs=$x",   // a fifth field
    };
    for (const char* value : bad) {
        EXPECT_FALSE(PassPhraseMatches("password", value)) << value;
        EXPECT_FALSE(PassPhraseMatches("", value)) << value;
    }
    // A hash made of the empty phrase still never lets an empty entry in.
    EXPECT_FALSE(PassPhraseMatches("", hashOfEmpty));
}

class SettingsFile {
public:
    explicit SettingsFile(const std::string& text) {
        path_ = std::filesystem::temp_directory_path() /
                ("kmp_lock_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".ini");
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~SettingsFile() { std::filesystem::remove(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

TEST(PassHash, ReadFromTheSettingSectionWithDefaultsForMissingKeys) {
    // The base64 parts of a hash end in '=', so the reader must split a line at its first '=' and
    // keep the others in the value.
    const SettingsFile both("[setting]\nMPVersion=1\nEngPassHash=" + kEng + "\nCustomerPassHash=" + kCustomer + "\n");
    const PassPhraseHashes read = ReadPassPhraseHashes(both.path());
    EXPECT_EQ(read.engineering, kEng);
    EXPECT_EQ(read.customer, kCustomer);

    // The engineering key stands in the wrong section and does not count, so its default applies.
    // The customer key is present but unusable, and is taken as it is.
    const SettingsFile one("[other]\nEngPassHash=x\n[setting]\nCustomerPassHash=broken\n");
    const PassPhraseHashes partial = ReadPassPhraseHashes(one.path());
    EXPECT_EQ(partial.engineering, DefaultPassPhraseHashes().engineering);
    EXPECT_EQ(partial.customer, "broken");
    // A broken value does not fall back to the default: the built-in customer phrase stays shut
    // out.
    EXPECT_FALSE(PassPhraseMatches("plumbax", partial.customer));

    const PassPhraseHashes none = ReadPassPhraseHashes(both.path().string() + ".missing");
    EXPECT_EQ(none.engineering, DefaultPassPhraseHashes().engineering);
    EXPECT_EQ(none.customer, DefaultPassPhraseHashes().customer);
}

// Checking the box from the locked state, by settings and entry.
TEST(EngineeringLock, CheckingTheBoxGivesTheEnabledSet) {
    const PassPhraseHashes hashes{kEng, kCustomer};
    const LockedEnabled lockedStart = Set({});
    // Barcode mode leaves this panel usable in the locked state, because the serial number still
    // has to be entered.
    const LockedEnabled lockedBarcode = Set({LC::Panel5});
    const LockedEnabled engineering = kAll;
    // The customer phrase opens everything except this group.
    const LockedEnabled noCustomerFw = [] {
        LockedEnabled s;
        s.fill(true);
        s[I(LC::GroupBox3)] = false;
        return s;
    }();
    const LockedEnabled capacityHeld = [] {
        LockedEnabled s;
        s.fill(true);
        s[I(LC::CapChkCmbx)] = false;
        s[I(LC::CapacityUserDefEdit)] = false;
        return s;
    }();
    // The start set is what the controls show before the click, and the last member is what they
    // must show after it; checked is the expected state of the box, not an input.
    struct Case {
        const char* name;
        LockContext context;
        std::optional<std::string> entry;  // nullopt: cancelled
        bool checked;
        LockedEnabled start;
        LockedEnabled enabled;
    };
    // In order: MPVersion, customer mode, barcode mode, chips 21-24 selected, capacity choice.
    // Capacity 1 is the user-defined one, so 0 keeps the size edit disabled.
    const LockContext lockOn{1, false, false, false, 1};
    const LockContext customer{1, true, false, false, 1};
    const LockContext chips{1, false, false, true, 1};
    const LockContext barcode{1, false, true, false, 1};
    const LockContext capIndex0{1, false, false, false, 0};
    // Customer mode replaces the accepted phrase and does not add a second one: the standard
    // phrase is refused there.
    const Case cases[] = {
        {"right phrase", lockOn, "Shop-Floor 7", true, lockedStart, engineering},
        {"wrong case", lockOn, "shop-floor 7", false, lockedStart, lockedStart},
        {"empty", lockOn, "", false, lockedStart, lockedStart},
        {"cancelled", lockOn, std::nullopt, false, lockedStart, lockedStart},
        {"customer phrase without customer mode", lockOn, "brevik line", false, lockedStart, lockedStart},
        {"customer mode, customer phrase", customer, "brevik line", true, lockedStart, noCustomerFw},
        {"customer mode, standard phrase", customer, "Shop-Floor 7", false, lockedStart, lockedStart},
        {"chips 21-24 selected", chips, "Shop-Floor 7", true, lockedStart, capacityHeld},
        {"capacity not user defined", capIndex0, "Shop-Floor 7", true, lockedStart,
         [] {
             LockedEnabled s;
             s.fill(true);
             s[I(LC::CapacityUserDefEdit)] = false;
             return s;
         }()},
        {"barcode mode, wrong phrase keeps the S/N edit", barcode, "nope", false, lockedBarcode, lockedBarcode},
        {"barcode mode, right phrase", barcode, "Shop-Floor 7", true, lockedBarcode, engineering},
    };
    for (const Case& c : cases) {
        sim::SimDialogs dialogs;
        // Must come before the click, which takes its answer from this queue.
        dialogs.QueueInput(c.entry);
        // The box arrives already ticked; a false rdChecked in the result tells the caller to take
        // the tick away again.
        const RdCheckResult result = RDCheckClick(c.context, true, dialogs, hashes);
        EXPECT_EQ(result.rdChecked, c.checked) << c.name;
        // The result carries changes, not a finished set. For chips 21-24 the all-false start
        // becomes true everywhere except the two capacity controls; for a refused phrase the start
        // must come out unchanged.
        EXPECT_EQ(ApplyLockActions(c.start, result.actions), c.enabled) << c.name;
        const auto boxes = dialogs.InputBoxes();
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_TRUE(boxes[0].masked) << c.name;
        EXPECT_EQ(boxes[0].caption, "Please Input the Password") << c.name;
        EXPECT_EQ(boxes[0].prompt, "Password") << c.name;
        EXPECT_EQ(boxes[0].initial, "") << c.name;
        EXPECT_TRUE(dialogs.Messages().empty()) << c.name;  // a mismatch is silent
    }
}

TEST(EngineeringLock, UncheckingLocksAtOnceWithoutAsking) {
    struct Case {
        const char* name;
        LockContext context;
        LockedEnabled enabled;
    };
    const Case cases[] = {
        {"plain", {1, false, false, false, 1}, Set({})},
        {"barcode mode keeps the S/N edit", {1, false, true, false, 1}, Set({LC::Panel5})},
    };
    for (const Case& c : cases) {
        sim::SimDialogs dialogs;
        const RdCheckResult result = RDCheckClick(c.context, false, dialogs, {kEng, kCustomer});
        EXPECT_FALSE(result.rdChecked) << c.name;
        // Starts from everything enabled, so each control that has to close needs an action of its
        // own; in barcode mode Panel5 alone stays true.
        EXPECT_EQ(ApplyLockActions(kAll, result.actions), c.enabled) << c.name;
        EXPECT_TRUE(dialogs.InputBoxes().empty()) << c.name;
    }
}

TEST(EngineeringLock, NoLockWhenMpVersionIsZero) {
    sim::SimDialogs dialogs;
    for (bool checked : {false, true}) {
        // Customer mode, selected chips and capacity 0 would all matter under a lock; with
        // MPVersion 0 they must not. The empty hashes show that no phrase is consulted, and
        // unticking the box gives a ticked one back.
        const RdCheckResult result = RDCheckClick({0, true, false, true, 0}, checked, dialogs, {"", ""});
        EXPECT_TRUE(result.rdChecked);
        EXPECT_EQ(ApplyLockActions(kAll, result.actions), kAll);
        EXPECT_EQ(HeldByLock({0, true, false, true, 0}, checked), LockedEnabled{});
    }
    EXPECT_TRUE(dialogs.InputBoxes().empty());
}

// A load that enables everything (a file with Capacity=1) cannot lift the lock.
TEST(EngineeringLock, HeldControlsStayDisabledWhateverALoadSets) {
    // Models what the operator can use: a control needs its own flag set and must not be held by
    // the lock.
    const auto effective = [](const LockedEnabled& own, const LockedEnabled& held) {
        LockedEnabled out{};
        for (std::size_t i = 0; i < kLockedControlCount; ++i) out[i] = own[i] && !held[i];
        return out;
    };
    // The second argument is the state of the box. Unticked, everything is held, or everything but
    // Panel5 in barcode mode.
    EXPECT_EQ(effective(kAll, HeldByLock({1, false, false, false, 1}, false)), Set({}));
    EXPECT_EQ(effective(kAll, HeldByLock({1, false, true, false, 1}, false)), Set({LC::Panel5}));
    // GroupBox3 is still held after the customer phrase, so a load cannot open it either.
    LockedEnabled customerOpen = kAll;
    customerOpen[I(LC::GroupBox3)] = false;
    EXPECT_EQ(effective(kAll, HeldByLock({1, true, false, false, 1}, true)), customerOpen);
    EXPECT_EQ(effective(kAll, HeldByLock({1, false, false, false, 1}, true)), kAll);
}

}  // namespace
}  // namespace kmp
