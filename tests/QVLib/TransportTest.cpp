#include <gtest/gtest.h>

#include <cerrno>

#include "FakeDevice.h"
#include "QVLib/channel/Transport.h"

namespace {

constexpr uint8_t kPort = 3;
const uint8_t kAnyCdb[12] = {0x12, 0, 0, 0, 0x28};

TEST(Transport, PortWithoutDeviceSendsNothing) {
  FakeDevice fake;
  uint8_t buf[512];
  EXPECT_EQ(ExecDeviceCommand(kPort, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_NO_DEVICE);
  EXPECT_EQ(ExecDeviceCommand(200, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_NO_DEVICE);
  EXPECT_EQ(fake.opens, 0);
  EXPECT_TRUE(fake.sent.empty());
}

TEST(Transport, OneByteTransfersTravelAsTwoBytes) {
  FakeDevice fake;
  fake.Attach(kPort, true);
  fake.fillReply = [](const platform::ScsiCommand& c) { c.data[0] = 0xAB, c.data[1] = 0xCD; };
  uint8_t readBuf[2] = {0, 0x77};
  ASSERT_EQ(ExecDeviceCommand(kPort, 1, kAnyCdb, 12, readBuf, 1), DEVCMD_OK);
  EXPECT_EQ(fake.sent.back().len, 2u);
  EXPECT_EQ(readBuf[0], 0xAB);
  EXPECT_EQ(readBuf[1], 0x77) << "only the first byte goes back to the caller";

  uint8_t writeBuf[2] = {0x5A, 0x77};
  ASSERT_EQ(ExecDeviceCommand(kPort, 0, kAnyCdb, 12, writeBuf, 1), DEVCMD_OK);
  EXPECT_EQ(fake.sent.back().data, (std::vector<uint8_t>{0x5A, 0x00}));
}

TEST(Transport, ReadIgnoresTheScsiStatusButAWriteFailsOnIt) {
  FakeDevice fake;
  fake.Attach(kPort, true);
  fake.answer.status = platform::kStatusCheckCondition;
  fake.answer.driverStatus = platform::kDriverSense;
  fake.answer.sense = {0x70, 0, 0x05};
  uint8_t buf[512] = {};
  EXPECT_EQ(ExecDeviceCommand(kPort, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_OK);
  EXPECT_NE(fake.log.find("SCSI status 2 ignored"), std::string::npos);
  EXPECT_EQ(ExecDeviceCommand(kPort, 0, kAnyCdb, 12, buf, sizeof buf), DEVCMD_FAILED);
  EXPECT_EQ(ExecDeviceCommand(kPort, 0, kAnyCdb, 12, nullptr, 0), DEVCMD_FAILED);
  EXPECT_NE(fake.log.find("SCSI Status Fail = 2\n"), std::string::npos);
  EXPECT_NE(fake.log.find("sense [70 00 05 ]"), std::string::npos);
}

TEST(Transport, DeliveryFailuresReturnMinusTwoWithTheirDetails) {
  struct Case {
    const char* name;
    int osError;
    uint16_t host, driver;
    int direction;
    int expected;
  } cases[] = {
      {"ioctl failed", EIO, 0, 0, 1, DEVCMD_FAILED},
      {"host error", 0, platform::kHostError, 0, 0, DEVCMD_FAILED},
      {"host time-out", 0, platform::kHostTimeOut, 0, 1, DEVCMD_FAILED},
      {"driver error", 0, 0, 0x06, 1, DEVCMD_FAILED},
      {"sense only", 0, 0, platform::kDriverSense, 1, DEVCMD_OK},
  };
  for (const Case& c : cases) {
    FakeDevice fake;
    fake.Attach(kPort, false);
    fake.answer.osError = c.osError;
    fake.answer.hostStatus = c.host;
    fake.answer.driverStatus = c.driver;
    uint8_t buf[512];
    EXPECT_EQ(ExecDeviceCommand(kPort, c.direction, kAnyCdb, 12, buf, sizeof buf), c.expected) << c.name;
    if (c.expected == DEVCMD_FAILED) {
      EXPECT_NE(fake.log.find("LastError("), std::string::npos) << c.name;
    }
  }
}

TEST(Transport, AReadThatMovedNoDataFails) {
  FakeDevice fake;
  fake.Attach(kPort, true);
  uint8_t buf[512];
  fake.answer.resid = 512;
  EXPECT_EQ(ExecDeviceCommand(kPort, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_FAILED);
  EXPECT_NE(fake.log.find("no data received"), std::string::npos);
  fake.answer.resid = 4;  // a short reply (INQUIRY of 36 bytes for 40) is still a reply
  EXPECT_EQ(ExecDeviceCommand(kPort, 1, kAnyCdb, 12, buf, 40), DEVCMD_OK);
  fake.answer.resid = 512;  // a write does not look at what moved
  EXPECT_EQ(ExecDeviceCommand(kPort, 0, kAnyCdb, 12, buf, sizeof buf), DEVCMD_OK);
}

TEST(Transport, TimeOutsFollowCarrierDirectionAndSetting) {
  struct Case {
    bool usb;
    int direction;
    uint32_t length;
    uint8_t setting;
    uint32_t expected;
  } cases[] = {
      {true, 1, 512, 10, 300}, {false, 1, 512, 10, 10}, {false, 0, 512, 5, 5},
      {true, 0, 512, 5, 5},    {true, 0, 0, 7, 7},      {false, 1, 512, 5, 10},
  };
  for (const Case& c : cases) {
    FakeDevice fake;
    fake.Attach(kPort, c.usb);
    AP_INIState.SCSICMDTOValue = c.setting;
    uint8_t buf[512];
    ASSERT_EQ(ExecDeviceCommand(kPort, c.direction, kAnyCdb, 12, buf, c.length), DEVCMD_OK);
    EXPECT_EQ(fake.sent.back().timeoutSec, c.expected) << "usb " << c.usb << " dir " << c.direction;
  }
}

TEST(Transport, OneHandleStaysOpenPerPortUntilThePathChanges) {
  FakeDevice fake;
  fake.Attach(kPort, true);
  uint8_t buf[512];
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ExecDeviceCommand(kPort, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_OK);
  EXPECT_EQ(fake.opens, 1);
  AttachPortDevice(kPort, "sim:other");
  ASSERT_EQ(ExecDeviceCommand(kPort, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_OK);
  EXPECT_EQ(fake.opens, 2);
  DetachPortDevice(kPort);
  EXPECT_EQ(ExecDeviceCommand(kPort, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_NO_DEVICE);
}

TEST(Transport, DeviceGoneClosesTheHandleSoTheNextCommandReopens) {
  FakeDevice fake;
  fake.Attach(kPort, false);
  uint8_t buf[512];
  fake.answer.osError = ENODEV;
  EXPECT_EQ(ExecDeviceCommand(kPort, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_FAILED);
  fake.answer.osError = 0;
  EXPECT_EQ(ExecDeviceCommand(kPort, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_OK);
  EXPECT_EQ(fake.opens, 2);
}

TEST(Transport, OpenFailureIsLoggedWithTheReason) {
  FakeDevice fake;
  fake.Attach(kPort, false);
  fake.refuseOpen = true;
  uint8_t buf[512];
  EXPECT_EQ(ExecDeviceCommand(kPort, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_FAILED);
  EXPECT_EQ(ExecDeviceCommand(kPort, 0, kAnyCdb, 12, buf, sizeof buf), DEVCMD_FAILED);
  EXPECT_NE(fake.log.find("ReadSCSICommandWithTimeOutValue(INVALID_HANDLE_VALUE) = sim:fake\r\n"), std::string::npos);
  EXPECT_NE(fake.log.find("WriteSCSICommandWithTimeOutValue(INVALID_HANDLE_VALUE) = sim:fake\r\n"), std::string::npos);
  EXPECT_NE(fake.log.find("fake device refused"), std::string::npos);
}

TEST(Transport, MissingLinuxNodeFailsWithTheSystemsReason) {
  FakeDevice fake;
  AttachPortDevice(kPort, "/dev/sg4095");
  uint8_t buf[512];
  EXPECT_EQ(ExecDeviceCommand(kPort, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_FAILED);
  EXPECT_NE(fake.log.find("= /dev/sg4095\r\n"), std::string::npos);
  EXPECT_NE(fake.log.find("No such file or directory"), std::string::npos);
}

TEST(Transport, CdbIsPaddedTo16AndKeepsItsLength) {
  FakeDevice fake;
  fake.Attach(kPort, false);
  const uint8_t cdb16[16] = {0x85, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x27, 0};
  ASSERT_EQ(ExecDeviceCommand(kPort, 0, cdb16, 16, nullptr, 0), DEVCMD_OK);
  EXPECT_EQ(fake.sent.back().cdb, std::vector<uint8_t>(cdb16, cdb16 + 16));
  EXPECT_EQ(fake.sent.back().dir, platform::Direction::None);
}

TEST(Transport, MalformedRequestsAreRefusedBeforeSending) {
  FakeDevice fake;
  fake.Attach(kPort, true);
  EXPECT_EQ(ExecDeviceCommand(kPort, 1, kAnyCdb, 12, nullptr, 512), DEVCMD_FAILED);
  EXPECT_EQ(ExecDeviceCommand(kPort, 0, kAnyCdb, 12, nullptr, 1), DEVCMD_FAILED);
  EXPECT_EQ(ExecDeviceCommand(kPort, 0, kAnyCdb, 17, nullptr, 0), DEVCMD_FAILED);
  EXPECT_EQ(ExecDeviceCommand(kPort, 0, nullptr, 12, nullptr, 0), DEVCMD_FAILED);
  EXPECT_TRUE(fake.sent.empty());
}

TEST(StrFindNoCase, FindsPartsAnywhereIgnoringCase) {
  struct Case {
    const char* text;
    const char* part;
    int expected;
  } cases[] = {
      {"\\\\?\\usbstor#disk", "USBSTOR", 1}, {"abc_scsi", "scsi", 1}, {"abc_scsi", "SCSIX", 0},
      {"sc", "scsi", 0},                      {"", "", 1},           {"SCSI", "", 1},
      {"xSCs", "scsi", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(StrFindNoCase(c.text, c.part), c.expected) << c.text << " / " << c.part;
}

}  // namespace
