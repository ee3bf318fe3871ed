#pragma once
// Seeded, reproducible fault rules of one bridge. The transport asks Decide() once per
// command, before the bridge sees it.
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace kmp::sim {

enum class FaultKind {
    RequestFails,    // the pass-through request itself fails with lastError
    CheckCondition,  // the device answers status 02h and moves no data
    ShortTransfer,   // the command runs but only `bytes` move
    ServiceTime,     // the command takes `serviceMs` of bench time (time-out decided by the caller's)
    Unplug,          // the device goes away: `bytes` move first, the request fails, opens fail after
};

enum class FaultWhen {
    Every,      // every matching command
    Nth,        // only the nth matching command (1-based); `First` is nth = 1
    NthOverall, // the nth command the bridge receives, whatever it is (prefix ignored)
    Random,     // each matching command with probability `probability`, from the seeded engine
};

struct FaultRule {
    std::vector<std::uint8_t> cdbPrefix;  // empty matches every command
    FaultWhen when = FaultWhen::Every;
    std::uint32_t nth = 1;
    double probability = 0.0;
    FaultKind kind = FaultKind::RequestFails;
    std::uint32_t lastError = 31;  // ERROR_GEN_FAILURE
    std::uint32_t bytes = 0;
    std::uint32_t serviceMs = 0;
};

// What the transport does with one command. Several rules may hit one command: the first
// failing one (request, check condition, unplug) wins; service times add up.
struct FaultDecision {
    std::optional<FaultKind> failure;
    std::uint32_t lastError = 0;
    std::optional<std::uint32_t> bytesLimit;  // short transfer or the bytes before an unplug
    std::uint32_t extraServiceMs = 0;
};

// A fault of the disk stack or of a volume file, met by the requests of one kind on one
// bridge's disk: they fail, move fewer bytes than asked, take longer than the system's limit
// and then fail with the time-out error (121), or (transfers) carry other bytes than were
// written. Requests other than transfers meet a short or wrong-bytes fault as a failure.
enum class TransferFaultKind { Fails, Short, Slow, WrongBytes };

struct TransferFault {
    TransferFaultKind kind = TransferFaultKind::Fails;
    int times = -1;               // requests it hits; -1: every one
    std::uint32_t bytes = 0;      // Short: the bytes that move
    std::uint32_t serviceMs = 0;  // Slow: the bench time the request takes before it fails
};

// Counts a fault down as requests meet it; the fault it is while it still hits.
std::optional<TransferFault> MeetFault(std::optional<TransferFault>& armed);
// What a wrong-bytes fault does to data: one byte in every 512 changed, so that any compare
// notices and the data keeps its size.
void ChangeBytes(std::span<std::uint8_t> data);

class FaultInjector {
public:
    explicit FaultInjector(std::uint64_t seed = 1);

    void Add(FaultRule rule);
    void Clear();
    // Makes every open of the bridge's paths fail while set (the device is listed but unusable).
    void SetOpenFails(bool fails);
    bool OpenFails() const;

    FaultDecision Decide(std::span<const std::uint8_t> cdb);

private:
    struct Armed {
        FaultRule rule;
        std::uint32_t matches = 0;
    };
    mutable std::mutex mutex_;
    std::vector<Armed> rules_;
    std::uint64_t commands_ = 0;
    bool openFails_ = false;
    std::mt19937_64 engine_;
};

}  // namespace kmp::sim
