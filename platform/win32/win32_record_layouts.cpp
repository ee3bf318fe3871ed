// The system's records that the offset-based code reads and writes, pinned against the SDK's
// own declarations: a mismatch stops the build rather than sending a wrong byte to a device.
#include <cstddef>

#include "platform/win32/layouts/drive_layout_translation.h"
#include "platform/win32/layouts/hub_answers.h"
#include "platform/win32/layouts/pass_through_block.h"
#include "platform/win32/windows_api.h"

#include <ntddscsi.h>
#include <winioctl.h>
#include <usbioctl.h>

namespace kmp::platform::win32 {
namespace {

namespace pt = pass_through_field;
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == kPassThroughBlockSize);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Length) == pt::kLength);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, ScsiStatus) == pt::kScsiStatus);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, PathId) == pt::kPathId);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, TargetId) == pt::kTargetId);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Lun) == pt::kLun);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, CdbLength) == pt::kCdbLength);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoLength) == pt::kSenseInfoLength);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataIn) == pt::kDataIn);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength) == pt::kDataTransferLength);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, TimeOutValue) == pt::kTimeOutValue);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == pt::kDataBuffer);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == pt::kSenseInfoOffset);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == pt::kCdb);
static_assert(SCSI_IOCTL_DATA_IN == kDataInValue && SCSI_IOCTL_DATA_OUT == kDataOutValue &&
              SCSI_IOCTL_DATA_UNSPECIFIED == kDataUnspecifiedValue);

namespace hf = hub_field;
static_assert(sizeof(USB_NODE_INFORMATION) == kNodeInformationSize);
static_assert(offsetof(USB_NODE_INFORMATION, u.HubInformation.HubDescriptor.bNumberOfPorts) == hf::kNodeNumberOfPorts);
static_assert(offsetof(USB_NODE_INFORMATION, u.HubInformation.HubIsBusPowered) == hf::kNodeHubIsBusPowered);
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION) == kConnectionInformationFixedSize);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceDescriptor) == hf::kDeviceDescriptor);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, CurrentConfigurationValue) == hf::kCurrentConfigurationValue);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceIsHub) == hf::kDeviceIsHub);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceAddress) == hf::kDeviceAddress);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, NumberOfOpenPipes) == hf::kNumberOfOpenPipes);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, ConnectionStatus) == hf::kConnectionStatus);
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION_EX) == kConnectionInformationFixedSize);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX, Speed) == hf::kSpeed);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX, ConnectionStatus) == hf::kConnectionStatus);
static_assert(offsetof(USB_NODE_CONNECTION_NAME, ActualLength) == hf::kNameActualLength);
static_assert(offsetof(USB_NODE_CONNECTION_NAME, NodeName) == kNameRecordTextOffset);
static_assert(sizeof(USB_NODE_CONNECTION_NAME) == kNameRecordMinimumSize);
static_assert(offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName) == kNameRecordTextOffset);
static_assert(sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME) == kNameRecordMinimumSize);
static_assert(offsetof(USB_DESCRIPTOR_REQUEST, SetupPacket.bmRequest) == hf::kSetupBmRequest);
static_assert(offsetof(USB_DESCRIPTOR_REQUEST, SetupPacket.wValue) == hf::kSetupWValue);
static_assert(offsetof(USB_DESCRIPTOR_REQUEST, SetupPacket.wIndex) == hf::kSetupWIndex);
static_assert(offsetof(USB_DESCRIPTOR_REQUEST, SetupPacket.wLength) == hf::kSetupWLength);
static_assert(offsetof(USB_DESCRIPTOR_REQUEST, Data) == kDescriptorRequestHeaderSize);

namespace lf = layout_field;
static_assert(sizeof(DISK_GEOMETRY) == kDiskGeometrySize);
static_assert(offsetof(DISK_GEOMETRY, BytesPerSector) == lf::kBytesPerSector);
static_assert(sizeof(STORAGE_DEVICE_NUMBER) == kDeviceNumberSize);
static_assert(sizeof(PARTITION_INFORMATION_EX) == kPartitionInformationExSize);
static_assert(offsetof(PARTITION_INFORMATION_EX, StartingOffset) == lf::kExStartingOffset);
static_assert(offsetof(PARTITION_INFORMATION_EX, PartitionNumber) == lf::kExPartitionNumber);
static_assert(offsetof(PARTITION_INFORMATION_EX, RewritePartition) == lf::kExRewritePartition);
static_assert(offsetof(PARTITION_INFORMATION_EX, Mbr.HiddenSectors) == lf::kExMbrHiddenSectors);
static_assert(offsetof(PARTITION_INFORMATION_EX, Gpt.PartitionId) == lf::kExGptPartitionId);
static_assert(offsetof(PARTITION_INFORMATION_EX, Gpt.Attributes) == lf::kExGptAttributes);
static_assert(offsetof(PARTITION_INFORMATION_EX, Gpt.Name) == lf::kExGptName);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) == kDriveLayoutExHeaderSize);
static_assert(sizeof(DRIVE_LAYOUT_INFORMATION_EX) == kDriveLayoutExHeaderSize + kPartitionInformationExSize);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, Gpt.StartingUsableOffset) == lf::kLayoutExGptStartingUsableOffset);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, Gpt.MaxPartitionCount) == lf::kLayoutExGptMaxPartitionCount);
static_assert(sizeof(PARTITION_INFORMATION) == kPartitionInformationSize);
static_assert(offsetof(PARTITION_INFORMATION, RewritePartition) == lf::kRewritePartition);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry) == kDriveLayoutHeaderSize);
static_assert(sizeof(SET_PARTITION_INFORMATION_EX) == kSetPartitionInformationExSize);
static_assert(offsetof(SET_PARTITION_INFORMATION_EX, Gpt.Name) == lf::kSetGptName);
static_assert(sizeof(CREATE_DISK) == kCreateDiskSize);
static_assert(offsetof(CREATE_DISK, Gpt.MaxPartitionCount) == lf::kCreateGptMaxPartitionCount);
static_assert(sizeof(VERIFY_INFORMATION) == kVerifyInformationSize);

}  // namespace
}  // namespace kmp::platform::win32
