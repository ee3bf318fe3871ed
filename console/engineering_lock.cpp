/*
 * Decides which controls the engineering lock opens or closes, and checks a typed phrase against a
 * stored PBKDF2 hash. RDCheckClick picks the hash, has PassPhraseMatches test the entry, and
 * returns the box's final state with one action per locked control; ApplyLockActions lays such
 * actions over the controls' own flags. HeldByLock answers a separate question from the same
 * context: what stays held whatever those flags say. MakePassHash writes the text form that
 * ParseHash reads.
 */
#include "console/engineering_lock.h"

#include <charconv>
#include <vector>

#include "platform/pass_hash.h"
#include "production/profile_file.h"

namespace kmp {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kMinKeyBytes = 16;
constexpr std::size_t kMaxKeyBytes = 64;
constexpr std::size_t kMaxSaltBytes = 64;

// The built-in phrases, stored only as their hashes.
constexpr std::string_view kDefaultEngHash =
    "pbkdf2-sha256$600000$EiAfBjmpgnNCxUVMGuMSpA==$6Ui7mXPUW11rV8nEd3WrFnlc4hJ7RtcQ947BqsR2KdU=";
constexpr std::string_view kDefaultCustomerHash =
    "pbkdf2-sha256$600000$9ZO3j3JcOjlBuVDGuGgTqg==$ZZmKCHwpj8YorIQcc2wVYhvTIMvk6NGhWbWWjKLtSBo=";

std::string Base64(std::span<const std::uint8_t> bytes) {
    std::string out;
    std::size_t i = 0;
    // Three bytes become four characters. A 16-byte salt makes five full groups and leaves one
    // byte, which gives two characters and "==", 24 in all. Comparing i + 2 with the size avoids
    // an unsigned underflow on short input.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t v = bytes[i] << 16;
        if (rest == 2) v |= bytes[i + 1] << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Strict: padded to a multiple of four, '=' only at the end, no other characters.
std::optional<std::vector<std::uint8_t>> FromBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    // Counts at most two '='. One standing anywhere else is not in the alphabet, so the lookup
    // below refuses it.
    std::size_t padding = 0;
    while (padding < 2 && text.size() > padding && text[text.size() - 1 - padding] == '=') ++padding;
    std::vector<std::uint8_t> out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const std::size_t value = kAlphabet.find(text[i]);
        if (value == std::string_view::npos) return std::nullopt;
        // Older bits may shift out of the top: at most the low 12 are still in use at any step.
        acc = (acc << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    // In "QQ==" the four bits left after byte 0x41 are zero and pass; "QR==" leaves 0001 and is
    // refused.
    if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;  // stray bits: not what an encoder writes
    return out;
}

struct ParsedHash {
    std::uint32_t iterations = 0;
    std::vector<std::uint8_t> salt;
    std::vector<std::uint8_t> key;
};

std::optional<ParsedHash> ParseHash(std::string_view stored) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t dollar = stored.find('$');
        parts.push_back(stored.substr(0, dollar));
        // A fifth part already proves the text wrong, so splitting stops there however many '$'
        // follow.
        if (dollar == std::string_view::npos || parts.size() > 4) break;
        stored.remove_prefix(dollar + 1);
    }
    if (parts.size() != 4 || parts[0] != kScheme) return std::nullopt;
    ParsedHash parsed;
    const std::string_view digits = parts[1];
    // Ten digits are enough for the largest 32-bit number; from_chars reports a larger value as an
    // error, and the end test refuses a tail such as the x in "1000x".
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed.iterations);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    if (parsed.iterations == 0 || parsed.iterations > kPassHashMaxIterations) return std::nullopt;
    auto salt = FromBase64(parts[2]);
    auto key = FromBase64(parts[3]);
    // The stored key's length also sets how many bytes are derived and compared, so the lower
    // bound refuses keys short enough for many phrases to match.
    if (!salt || !key || salt->empty() || salt->size() > kMaxSaltBytes || key->size() < kMinKeyBytes ||
        key->size() > kMaxKeyBytes) {
        return std::nullopt;
    }
    parsed.salt = std::move(*salt);
    parsed.key = std::move(*key);
    return parsed;
}

std::size_t Index(LockedControl control) { return static_cast<std::size_t>(control); }

LockActions All(LockAction action) {
    LockActions actions;
    actions.fill(action);
    return actions;
}

LockActions LockNow(const LockContext& context) {
    LockActions actions = All(LockAction::Disable);
    // Keep, not Enable: in barcode mode locking leaves Panel5's own flag as it stands.
    if (context.barcodeMode) actions[Index(LockedControl::Panel5)] = LockAction::Keep;
    return actions;
}

LockActions Unlock(const LockContext& context) {
    LockActions actions = All(LockAction::Enable);
    // Tested before the capacity, so with such a chip selected neither capacity control changes.
    // Otherwise the user-defined edit opens only for capacity 1; a value of 2 disables it while
    // the combo box is still enabled.
    if (context.chip21To24Selected) {
        actions[Index(LockedControl::CapChkCmbx)] = LockAction::Keep;
        actions[Index(LockedControl::CapacityUserDefEdit)] = LockAction::Keep;
    } else if (context.capacity != 1) {
        actions[Index(LockedControl::CapacityUserDefEdit)] = LockAction::Disable;
    }
    // The customer phrase does not open GroupBox3; HeldByLock holds it as well.
    if (context.customer) actions[Index(LockedControl::GroupBox3)] = LockAction::Keep;
    return actions;
}

}  // namespace

PassPhraseHashes DefaultPassPhraseHashes() {
    return PassPhraseHashes{std::string(kDefaultEngHash), std::string(kDefaultCustomerHash)};
}

PassPhraseHashes ReadPassPhraseHashes(const std::filesystem::path& settingsFile) {
    PassPhraseHashes hashes = DefaultPassPhraseHashes();
    const ProfileReader reader(settingsFile);
    // Each hash is replaced on its own, so a key absent from the file keeps its built-in value. A
    // malformed value does replace it, and then no phrase matches.
    if (auto value = reader.Value(kPassHashSection, kEngPassHashKey)) hashes.engineering = std::move(*value);
    if (auto value = reader.Value(kPassHashSection, kCustomerPassHashKey)) hashes.customer = std::move(*value);
    return hashes;
}

bool PassPhraseMatches(std::string_view entry, std::string_view stored) {
    const std::optional<ParsedHash> parsed = ParseHash(stored);
    if (!parsed) return false;
    // Derived for an empty entry as well, so that the time tells nothing.
    const auto derived = platform::Pbkdf2HmacSha256(entry, parsed->salt, parsed->iterations, parsed->key.size());
    if (!derived) return false;
    const bool equal = platform::ConstantTimeEqual(*derived, parsed->key);
    // HMAC pads a short key with zero bytes, so "phrase" and "phrase\0" derive the same key;
    // a phrase is text, and one with a NUL in it never matches.
    const bool text = entry.find('\0') == std::string_view::npos;
    return equal && !entry.empty() && text;
}

std::optional<std::string> MakePassHash(std::string_view phrase, std::string_view salt, std::uint32_t iterations) {
    const std::span<const std::uint8_t> saltBytes(reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size());
    if (phrase.find('\0') != std::string_view::npos) return std::nullopt;  // could never match
    if (saltBytes.empty() || saltBytes.size() > kMaxSaltBytes || iterations == 0 ||
        iterations > kPassHashMaxIterations) {
        return std::nullopt;
    }
    // 32 bytes lie within the 16 to 64 that ParseHash accepts, and the salt and iteration limits
    // above are the same as its own, so the result can be read back.
    const auto key = platform::Pbkdf2HmacSha256(phrase, saltBytes, iterations, 32);
    if (!key) return std::nullopt;
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + Base64(saltBytes) + "$" + Base64(*key);
}

RdCheckResult RDCheckClick(const LockContext& context, bool rdChecked, platform::OperatorDialogs& dialogs,
                           const PassPhraseHashes& hashes) {
    // With mpVersion 0 there is no lock: the box reports checked, no control changes and no phrase
    // is asked for.
    if (context.mpVersion == 0) return RdCheckResult{true, All(LockAction::Keep)};
    // Unchecking locks at once; only checking the box opens the dialog.
    if (!rdChecked) return RdCheckResult{false, LockNow(context)};
    const std::optional<std::string> entry =
        dialogs.MaskedInputBox(std::string(kPasswordBoxCaption), std::string(kPasswordBoxPrompt), "");
    const std::string& stored = context.customer ? hashes.customer : hashes.engineering;
    // A cancelled box counts as the empty entry, which never matches.
    if (PassPhraseMatches(entry.value_or(std::string()), stored)) return RdCheckResult{true, Unlock(context)};
    // Unchecking runs the box's handler again: it locks.
    return RdCheckResult{false, LockNow(context)};
}

LockedEnabled HeldByLock(const LockContext& context, bool rdChecked) {
    LockedEnabled held{};
    // Nothing is held here, matching the Keep actions that RDCheckClick returns for the same
    // version.
    if (context.mpVersion == 0) return held;
    if (!rdChecked) {
        held.fill(true);
        // Must follow the fill, which would otherwise hold Panel5 too.
        if (context.barcodeMode) held[Index(LockedControl::Panel5)] = false;
        return held;
    }
    if (context.customer) held[Index(LockedControl::GroupBox3)] = true;
    return held;
}

// Works on its own copy of the flags and returns it; a control marked Keep passes through
// unchanged.
LockedEnabled ApplyLockActions(LockedEnabled own, const LockActions& actions) {
    for (std::size_t i = 0; i < kLockedControlCount; ++i) {
        if (actions[i] == LockAction::Enable) own[i] = true;
        if (actions[i] == LockAction::Disable) own[i] = false;
    }
    return own;
}

}  // namespace kmp
