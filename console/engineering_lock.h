#pragma once
// The engineering-mode lock: the "RD Version" box switches the settings controls between the
// locked production mode and the engineering mode, which a pass phrase opens. The phrases are
// kept only as salted PBKDF2 hashes ("pbkdf2-sha256$<iterations>$<salt base64>$<key base64>"),
// read once at start-up from the settings file's "setting" section (`EngPassHash`,
// `CustomerPassHash`); a missing key takes the hash of the built-in phrase. Nothing here keeps,
// logs or shows an entered phrase.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/operator_dialogs.h"

namespace kmp {

inline constexpr std::string_view kEngPassHashKey = "EngPassHash";
inline constexpr std::string_view kCustomerPassHashKey = "CustomerPassHash";
inline constexpr std::string_view kPassHashSection = "setting";
inline constexpr std::uint32_t kPassHashIterations = 600000;
// An edited file must not turn one check into minutes of work.
inline constexpr std::uint32_t kPassHashMaxIterations = 5000000;

inline constexpr std::string_view kPasswordBoxCaption = "Please Input the Password";
inline constexpr std::string_view kPasswordBoxPrompt = "Password";

// The two stored hashes as read; empty text is a malformed value.
struct PassPhraseHashes {
    std::string engineering;
    std::string customer;
};

// The built-in phrases' hashes: what a missing key stands for.
PassPhraseHashes DefaultPassPhraseHashes();
// Reads both keys from the file (missing file or key: the default). Call once at start-up with
// DefaultSettingsFilePath().
PassPhraseHashes ReadPassPhraseHashes(const std::filesystem::path& settingsFile);

// True only when `entry` is a non-empty text without NUL, `stored` is well-formed and the
// derived keys are equal.
// A well-formed value costs one full derivation whatever is entered.
bool PassPhraseMatches(std::string_view entry, std::string_view stored);
// The stored form for a phrase with the given salt; nullopt when the derivation fails or the
// phrase holds a NUL.
std::optional<std::string> MakePassHash(std::string_view phrase, std::string_view salt, std::uint32_t iterations);

// The controls under the lock, in this order.
enum class LockedControl : std::size_t {
    INISaveBtn,
    CapChkCmbx,
    CapacityUserDefEdit,
    GroupBox1,
    GroupBox2,
    Panel5,
    GroupBox3,
    GroupBox4,
    GroupBox5,
    EEVerifyGroup,
};
inline constexpr std::size_t kLockedControlCount = 10;

// What a click does to each locked control's own enabled state.
enum class LockAction { Keep, Enable, Disable };
using LockActions = std::array<LockAction, kLockedControlCount>;
using LockedEnabled = std::array<bool, kLockedControlCount>;

struct LockContext {
    std::int32_t mpVersion = 0;          // 0: a build without the lock
    bool customer = false;               // MPBrevikCustomer
    bool barcodeMode = false;            // EnBarcodeMode
    bool chip21To24Selected = false;     // a Selected port has chip code 21-24
    std::int32_t capacity = 0;           // the Capacity combo's index; 1 = "User Def."
};

struct RdCheckResult {
    bool rdChecked = false;  // the box's state after the click
    LockActions actions{};
};

// The "RD Version" box's click with the box's state as it now stands. Checking it asks for the
// phrase through the masked input box; the phrase chosen by `customer` must match. A wrong,
// empty or cancelled entry unchecks the box and locks, silently.
RdCheckResult RDCheckClick(const LockContext& context, bool rdChecked, platform::OperatorDialogs& dialogs,
                           const PassPhraseHashes& hashes);

// The controls the lock holds disabled in a state, whatever a load, refresh or handler sets
// (effective enabled = own enabled and not held).
LockedEnabled HeldByLock(const LockContext& context, bool rdChecked);

// Applies a click's actions to the controls' own enabled states.
LockedEnabled ApplyLockActions(LockedEnabled own, const LockActions& actions);

}  // namespace kmp
