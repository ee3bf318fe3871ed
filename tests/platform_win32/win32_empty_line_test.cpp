// The real backend as the Windows programs install it, on a PC with no bridge: the disk discovery, the port scan
// and the whole refresh behave as for an empty line, quickly and without a message.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console/console_model.h"
#include "device/disk_list.h"
#include "platform/services.h"
#include "platform/resources.h"
#include "platform/win32/win32_backend.h"
#include "platform/win32/win32_device_tree.h"
#include "production/port_scan.h"
#include "production/refresh.h"

namespace kmp {
namespace {

class RecordingDialogs final : public platform::OperatorDialogs {
public:
    platform::MessageAnswer ShowMessage(const platform::MessageRequest& request) override {
        texts.push_back(request.text);
        return platform::MessageAnswer::Ok;
    }
    std::optional<std::string> InputBox(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::vector<std::string> texts;
};

class NoNotice final : public PortListNotice {
public:
    void PostPortListUpdate() override {}
};

// This system's device listing can fail for a moment while its plug-and-play service starts
// with the session; a real PC has it running long before the program starts.
void WaitForTheDeviceListing() {
    platform::win32::Win32DeviceTree tree;
    for (int tries = 0; tries < 100 && !tree.ListInterfaces(platform::InterfaceClass::Disk); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

class Win32EmptyLine : public ::testing::Test {
protected:
    Win32EmptyLine() {
        WaitForTheDeviceListing();
        platform::Services services = backend_.AsServices();
        services.dialogs = &dialogs;
        scope_ = std::make_unique<platform::ScopedServices>(services);
    }

    RecordingDialogs dialogs;

private:
    platform::NoResources noImages_;
    platform::win32::Win32Backend backend_{noImages_};
    std::unique_ptr<platform::ScopedServices> scope_;
};

TEST_F(Win32EmptyLine, DiscoveryAndPortScanFindNothing) {
    DiskList disks;
    std::size_t count = disks.records.size();
    EXPECT_EQ(EnumDiskDevices(disks.records, &count), 1);
    EXPECT_EQ(count, 0u);
    std::size_t withCdroms = count;
    EnumCdromDevices(disks.records, count, &withCdroms);
    EXPECT_EQ(withCdroms, 0u);

    PortTable table;
    EnumUsbHubs(table, std::span<const DiskRecord>(disks.records.data(), withCdroms));
    for (std::size_t i = 0; i < kPortSlotCount; ++i) EXPECT_EQ(table.Slot(i).Snapshot().Present, 0) << i;
    EXPECT_TRUE(dialogs.texts.empty());
}

TEST_F(Win32EmptyLine, RefreshLeavesStartOffWithoutAMessage) {
    PortTable table;
    DiskList disks;
    NoNotice notice;
    MainForm form;
    form.Ports = &table;
    form.Disks = &disks;
    form.Notice = &notice;
    console::ConsoleModel view{form};
    view.SetEnabled(SettingsControl::ExecuteBtn, true);

    const auto started = std::chrono::steady_clock::now();
    RefreshDevices(form, view);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_FALSE(view.IsEnabled(SettingsControl::ExecuteBtn));
    EXPECT_EQ(form.DeviceCount, 0);
    EXPECT_EQ(form.ActivePortCount, 0);
    EXPECT_TRUE(dialogs.texts.empty());
}

}  // namespace
}  // namespace kmp
