// Device notices from the bench's hub ports reach the window's device-change timer, through
// the window's thread, from its creation until it closes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "console/main_window.h"
#include "platform/services.h"
#include "sim/bench.h"

namespace kmp::console {
namespace {

// These tests follow a device notice from a simulated hub port to the timer it arms. Attaching or
// detaching a bridge on the bench sends a notice to the window, which registers in FormCreate and
// unregisters in FormCloseQuery; the window then sets its device-change timer, and this class
// records the id and delay. Since the hub is changed both before creation and after closing, the
// recorded list shows exactly when the window listens.
class RecordingTimers final : public WindowTimers {
public:
    // The fixture's presence timer runs beside it from creation on; only the device-change timer is looked at.
    void SetTimer(std::int32_t id, std::int32_t ms) override {
        if (id != kFixtureTimerId) armed.push_back({id, ms});
    }
    // Stopping a timer leaves the record alone, so the list grows with each arming and keeps the
    // order of the notices.
    void KillTimer(std::int32_t) override {}
    struct Armed {
        std::int32_t id;
        std::int32_t ms;
        bool operator==(const Armed&) const = default;
    };
    std::vector<Armed> armed;
};

class DeviceNoticesTest : public ::testing::Test {
protected:
    // The bench's services are installed before window_ is built, and the bridge is on port 2
    // before any test calls FormCreate. Tests therefore begin with a detach, and can attach the
    // same bridge again afterwards.
    DeviceNoticesTest() : bridge_(bench_.AddBridge(sim::BridgeConfig{})), scope_(bench_.Services()) {
        root_ = bench_.Usb().AddHostController("root_hub30", 4);
        bench_.Usb().AttachBridge(root_, 2, bridge_);
        form_.Ports = &table_;
        window_.SetRefresher([] {});
    }

    sim::Bench bench_;
    sim::SimBridge& bridge_;
    platform::ScopedServices scope_;
    sim::HubId root_ = 0;
    PortTable table_;
    MainForm form_;
    ConsoleModel model_{form_};
    RunState state_;
    RecordingTimers timers_;
    // Declared last, so it is destroyed first, while the form, model, state, timers and services
    // it works with still exist.
    MainWindow window_{form_, model_, state_, timers_};
};

using Armed = RecordingTimers::Armed;

TEST_F(DeviceNoticesTest, ADetachArmsTheShortDelayAndAnAttachTheLongOne) {
    window_.FormCreate();
    ASSERT_TRUE(timers_.armed.empty());  // what was attached before creation sent nothing to it
    bench_.Usb().Detach(root_, 2);
    EXPECT_EQ(timers_.armed, (std::vector<Armed>{{kDeviceChangeTimerId, kRemovalDelayMs}}));
    EXPECT_FALSE(model_.IsEnabled(SettingsControl::ExecuteBtn));
    // The second arming is added after the first: the list holds the removal delay, then the
    // arrival delay.
    bench_.Usb().AttachBridge(root_, 2, bridge_);
    EXPECT_EQ(timers_.armed,
              (std::vector<Armed>{{kDeviceChangeTimerId, kRemovalDelayMs}, {kDeviceChangeTimerId, kArrivalDelayMs}}));
}

TEST_F(DeviceNoticesTest, NoNoticeReachesTheWindowBeforeCreationOrAfterClose) {
    bench_.Usb().Detach(root_, 2);
    bench_.Usb().AttachBridge(root_, 2, bridge_);
    EXPECT_TRUE(timers_.armed.empty());
    window_.FormCreate();
    EXPECT_EQ(bench_.Notices().Registrations(), 1u);
    ASSERT_TRUE(window_.FormCloseQuery());
    // The count falls back to 0 on closing, so the later detach and attach find no receiver.
    EXPECT_EQ(bench_.Notices().Registrations(), 0u);
    bench_.Usb().Detach(root_, 2);
    bench_.Usb().AttachBridge(root_, 2, bridge_);
    EXPECT_TRUE(timers_.armed.empty());
}

TEST_F(DeviceNoticesTest, APlainDeviceOrAnEmptyPortSendsNothing) {
    window_.FormCreate();
    bench_.Usb().AttachDevice(root_, 3, sim::PlainUsbDevice{});
    bench_.Usb().Detach(root_, 3);
    // Nothing was ever attached to port 4, so this detach changes nothing and must not look like a
    // removal.
    bench_.Usb().Detach(root_, 4);
    EXPECT_TRUE(timers_.armed.empty());
}

TEST_F(DeviceNoticesTest, ANoticeFromAnotherThreadIsHandledOnTheWindowsThread) {
    std::vector<std::function<void()>> posted;  // the window thread's queue
    // The task is stored and not run, which separates the arrival of the notice from its handling.
    // The timer is armed only when the test calls the task itself.
    window_.postToWindow = [&posted](std::function<void()> task) { posted.push_back(std::move(task)); };
    window_.FormCreate();
    // Joining before the checks orders the other thread's push ahead of the reads below, so the
    // vector needs no lock.
    std::thread([this] { bench_.Usb().Detach(root_, 2); }).join();
    EXPECT_TRUE(timers_.armed.empty());  // nothing ran on the bench's thread
    ASSERT_EQ(posted.size(), 1u);
    posted.front()();
    EXPECT_EQ(timers_.armed, (std::vector<Armed>{{kDeviceChangeTimerId, kRemovalDelayMs}}));
}

TEST_F(DeviceNoticesTest, AFailedRegistrationLeavesTheWindowWorkingWithoutNotices) {
    bench_.Notices().FailNextRegistration();
    window_.FormCreate();
    bench_.Usb().Detach(root_, 2);
    EXPECT_TRUE(timers_.armed.empty());
    // Closing has to work without a registration to give back.
    EXPECT_TRUE(window_.FormCloseQuery());
}

TEST(DeviceNoticesDefault, NothingInstalledRegistersAndNeverNotifies) {
    const platform::ScopedServices none(platform::Services{});
    bool called = false;
    const auto handle = platform::GetDeviceNotices().Register(platform::InterfaceClass::Disk,
                                                              [&called](const platform::DeviceNotice&) { called = true; });
    // Even with no service installed, registering yields a handle, so callers can register and
    // unregister in the same way.
    ASSERT_TRUE(handle.has_value());
    platform::GetDeviceNotices().Unregister(*handle);
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace kmp::console
