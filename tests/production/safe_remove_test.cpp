// Safe Remove: the eject thread's attempts, and the whole removal over several ports where
// one device is held open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "production/safe_remove.h"
#include "support/bench_fixture.h"

namespace kmp {
namespace {

using platform::DevInst;
using sim::SimDeviceTree;

class SafeRemoveTest : public test::BenchFixture {
protected:
    SimDeviceTree& Tree() { return bench().DeviceTree(); }
    // The device tree works on nodes, not bridges; this gives the USB node whose removal makes the
    // bridge disappear.
    static DevInst Node(const sim::SimBridge& bridge) { return SimDeviceTree::UsbNodeOf(bridge); }
};

// An attempt asks the tree for query-and-remove, then for an eject, then waits 500 ms and asks for
// the eject again. A device held for good therefore gets 5 x 3 = 15 requests and costs 5 x 500 =
// 2500 ms. The requests stop at the first one that succeeds, so a free device needs one request
// and no wait.
TEST_F(SafeRemoveTest, EjectAttemptsFollowTheDevicesAnswers) {
    struct Case {
        const char* name;
        bool hold;
        // The number of vetoes after which the holder lets go. Without a value the device stays
        // held.
        std::optional<std::uint32_t> freeAfter;
        bool removed;
        int attempts;
        std::uint32_t requests;  // query-and-remove, eject, and the eject after each wait
        std::uint64_t elapsedMs;
    };
    const Case cases[] = {
        {"free", false, std::nullopt, true, 1, 1, 0},
        {"held", true, std::nullopt, false, 5, 15, 2500},
        // Vetoes: query + eject of attempt 1, the eject after its wait; attempt 2's query goes.
        {"freed after three vetoes", true, 3u, true, 2, 4, 500},
        {"freed by the eject of attempt 1", true, 1u, true, 1, 2, 0},
    };
    for (const Case& c : cases) {
        // Each case gets a bridge of its own, because a successful case removes its bridge from
        // the tree and the requests are counted for each node.
        sim::SimBridge& bridge = AddDiskBridge(std::string("S") + c.name);
        if (c.hold) Tree().HoldDevice(Node(bridge), "Explorer", c.freeAfter);
        // The clock is not reset between cases, so only the difference from this start counts.
        const std::uint64_t start = bench().Clock().NowMs();
        const EjectOutcome outcome = EjectDeviceInstance(Node(bridge));
        EXPECT_EQ(outcome.removed, c.removed) << c.name;
        EXPECT_EQ(outcome.attempts, c.attempts) << c.name;
        EXPECT_EQ(Tree().RemovalRequests(Node(bridge)), c.requests) << c.name;
        EXPECT_EQ(bench().Clock().NowMs() - start, c.elapsedMs) << c.name;
        EXPECT_EQ(bridge.Present(), !c.removed) << c.name;
        // The name of the holder is kept from the veto even when a later request removes the
        // device.
        EXPECT_EQ(outcome.vetoName, c.hold ? "Explorer" : "") << c.name;
    }
}

// A node that does not exist is not reported as an early failure: it uses up the same number of
// attempts as a held device.
TEST_F(SafeRemoveTest, UnknownDeviceIsNotRemovedAndGivesUp) {
    const EjectOutcome outcome = EjectDeviceInstance(platform::kNoDevInst);
    EXPECT_FALSE(outcome.removed);
    EXPECT_EQ(outcome.attempts, kEjectAttempts);
}

// The empty tree answers both requests with failure, so code running on it does not take a device
// for removed. The node number 5 has no meaning here.
TEST(SafeRemoveDefaults, SeamWithoutRemovalRemovesNothing) {
    platform::EmptyDeviceTree tree;
    const platform::RemovalResult query = tree.QueryAndRemoveSubTree(5);
    const platform::RemovalResult eject = tree.RequestDeviceEject(5);
    EXPECT_FALSE(query.succeeded);
    EXPECT_FALSE(eject.succeeded);
}

// A window that counts what Safe Remove asks of it; its refresh counts the bridges still there.
class FakeConsole final : public SafeRemoveConsole {
public:
    explicit FakeConsole(std::vector<sim::SimBridge*> bridges) : bridges_(std::move(bridges)) {
        // Counts the member, since the parameter has already been moved from and may be empty.
        active = static_cast<std::int32_t>(bridges_.size());
    }
    std::int32_t ActivePortCount() override { return active; }
    bool BeginSafeRemoveBusy() override {
        calls.push_back("busy");
        // A second request while busy is refused like a forced refusal, so a nested removal could
        // not start.
        if (refuseBusy || busy) return false;
        busy = true;
        return true;
    }
    void EndSafeRemoveBusy() override {
        calls.push_back("idle");
        busy = false;
    }
    void PaintSafeRemoveCaptionRed() override { calls.push_back("red"); }
    void DispatchMessages() override {
        ++dispatches;
        // Messages may be dispatched only while the window is busy; otherwise a click handled
        // during the wait could start another action.
        EXPECT_TRUE(busy);
    }
    void RefreshDevices() override {
        // The text records whether the refresh came before or after the busy state ended, which
        // the test on the order of calls relies on.
        calls.push_back(busy ? "refresh while busy" : "refresh");
        // Counting again from the bridges makes ActivePortCount answer with what is left after the
        // removal.
        active = 0;
        for (sim::SimBridge* b : bridges_) active += b->Present() ? 1 : 0;
    }

    std::int32_t active = 0;
    bool busy = false;
    bool refuseBusy = false;
    int dispatches = 0;
    std::vector<std::string> calls;

private:
    std::vector<sim::SimBridge*> bridges_;
};

TEST_F(SafeRemoveTest, SeveralPortsWithOneHeldWarnsOnce) {
    std::vector<sim::SimBridge*> bridges;
    PortTable table;
    // The slots have gaps, so the report must be indexed by slot and not by the order of the
    // started ports.
    const std::size_t slots[] = {0, 3, 7};
    for (std::size_t i = 0; i < 3; ++i) {
        sim::SimBridge& b = AddDiskBridge("P" + std::to_string(i));
        bridges.push_back(&b);
        table.Slot(slots[i]).Update([&](PortData& d) {
            d.Selected = 1;
            d.ParentDevInst = Node(b);
        });
    }
    // A port that is present but takes no part keeps its device.
    sim::SimBridge& idle = AddDiskBridge("IDLE");
    table.Slot(9).Update([&](PortData& d) { d.ParentDevInst = Node(idle); });
    // No limit on the vetoes is given, so this device outlasts its five attempts while the other
    // two leave at the first request.
    Tree().HoldDevice(Node(*bridges[1]), "Disk Manager");

    FakeConsole console(bridges);
    const std::uint64_t start = bench().Clock().NowMs();
    const EjectReport report = SafeRemove(console, table);
    const std::uint64_t elapsed = bench().Clock().NowMs() - start;

    EXPECT_TRUE(bridges[0]->Present() == false && bridges[2]->Present() == false);
    EXPECT_TRUE(bridges[1]->Present());
    EXPECT_TRUE(idle.Present());
    // The refresh has to come before the busy state ends, so the window takes no new command while
    // it still lists removed devices.
    EXPECT_EQ(console.calls, (std::vector<std::string>{"busy", "red", "refresh while busy", "idle"}));
    EXPECT_GT(console.dispatches, 0);
    ASSERT_TRUE(report[0] && report[3] && report[7]);
    EXPECT_TRUE(report[0]->removed);
    EXPECT_FALSE(report[3]->removed);
    EXPECT_EQ(report[3]->attempts, kEjectAttempts);
    EXPECT_EQ(report[3]->vetoName, "Disk Manager");
    EXPECT_TRUE(report[7]->removed);
    // A slot that took no part has no entry at all, which differs from an entry that says not
    // removed. Slot 9 has a device but was not selected.
    for (std::size_t i : {1u, 2u, 9u}) EXPECT_FALSE(report[i]) << i;
    // The held device's five attempts, about 2.5 s of bench time.
    EXPECT_GE(elapsed, 2500u);
    // Five waits of 500 ms give the lower bound; the upper one leaves less than a sixth attempt's
    // wait of room.
    EXPECT_LE(elapsed, 3000u);

    const auto messages = bench().Dialogs().Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Unable to remove all device!");
    EXPECT_EQ(messages[0].caption, "Warning");
    EXPECT_EQ(messages[0].icon, platform::MessageIcon::Warning);
}

TEST_F(SafeRemoveTest, AllRemovedShowsNoWarning) {
    sim::SimBridge& b = AddDiskBridge("ONE");
    PortTable table;
    table.Slot(2).Update([&](PortData& d) {
        d.Selected = 1;
        d.ParentDevInst = Node(b);
    });
    FakeConsole console({&b});
    SafeRemove(console, table);
    EXPECT_FALSE(b.Present());
    EXPECT_TRUE(bench().Dialogs().Messages().empty());
}

TEST_F(SafeRemoveTest, NothingInUseOrConsoleBusyDoesNothing) {
    sim::SimBridge& b = AddDiskBridge("ONE");
    PortTable table;
    table.Slot(0).Update([&](PortData& d) {
        d.Selected = 1;
        d.ParentDevInst = Node(b);
    });
    FakeConsole none({&b});
    // The bridge is present and its slot is selected, so it is the console's count of 0 alone that
    // stops the removal.
    none.active = 0;
    SafeRemove(none, table);
    EXPECT_TRUE(none.calls.empty());  // not even the red caption

    FakeConsole busy({&b});
    busy.refuseBusy = true;
    const EjectReport report = SafeRemove(busy, table);
    // There is no "idle" after a refused request: the busy state belongs to someone else and must
    // not be ended here.
    EXPECT_EQ(busy.calls, std::vector<std::string>{"busy"});
    EXPECT_FALSE(report[0]);
    EXPECT_TRUE(b.Present());
    EXPECT_TRUE(bench().Dialogs().Messages().empty());
}

TEST_F(SafeRemoveTest, WaitingInsideAnAttachedThreadKeepsItAttached) {
    // At the end of a run the window thread is attached already; Safe Remove attaches again.
    sim::SimBridge& b = AddDiskBridge("RUN");
    PortTable table;
    table.Slot(0).Update([&](PortData& d) {
        d.Selected = 1;
        d.ParentDevInst = Node(b);
    });
    // Attaches this thread for the rest of the test. The count of 1 at the end shows that Safe
    // Remove gave back its own attachments and left this one.
    const platform::ClockParticipant run(bench().Clock());
    FakeConsole console({&b});
    SafeRemove(console, table);
    EXPECT_EQ(bench().Clock().ParticipantCount(), 1u);
}

}  // namespace
}  // namespace kmp
