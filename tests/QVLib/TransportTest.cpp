/*
 * Checks ExecDeviceCommand, which carries one command block and its data to the device on a port,
 * against a scripted FakeDevice. Each transport test builds a fake, usually attaches it to a port,
 * sets the answer it shall give (status, sense, residual count, system error) and sends commands.
 * It then compares the return code, the commands the fake recorded and the log text. The direction
 * argument is 1 for a read and 0 for a write or a command without data. Ports and settings are
 * global, so the fake must be attached before the first command. The last test covers
 * StrFindNoCase and needs no device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "FakeDevice.h"
#include "QVLib/channel/Transport.h"

namespace {

// Ports count from zero in the calls but from one in the log, so this port appears as "Port 4" in
// the queue limit test.
constexpr uint8_t kTransportPort = 3;
// The tests pass 12 as the length, so the array must keep 12 bytes; those not listed are zero.
const uint8_t kAnyCdb[12] = {0x12, 0, 0, 0, 0x28};

TEST(Transport, PortWithoutDeviceSendsNothing) {
  FakeDevice fake;
  uint8_t buf[512];
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_NO_DEVICE);
  // A high port number gets the same answer as an empty port, without any attempt to open
  // something.
  EXPECT_EQ(ExecDeviceCommand(200, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_NO_DEVICE);
  EXPECT_EQ(fake.opens, 0);
  EXPECT_TRUE(fake.sent.empty());
}

TEST(Transport, OneByteTransfersTravelAsTwoBytes) {
  FakeDevice fake;
  fake.Attach(kTransportPort, true);
  fake.fillReply = [](const platform::ScsiCommand& c) { c.data[0] = 0xAB, c.data[1] = 0xCD; };
  // The 0x77 stands just past the one byte asked for, so a copy of both received bytes would
  // overwrite it.
  uint8_t readBuf[2] = {0, 0x77};
  ASSERT_EQ(ExecDeviceCommand(kTransportPort, 1, kAnyCdb, 12, readBuf, 1), DEVCMD_OK);
  EXPECT_EQ(fake.sent.back().len, 2u);
  EXPECT_EQ(readBuf[0], 0xAB);
  EXPECT_EQ(readBuf[1], 0x77) << "only the first byte goes back to the caller";

  // Again 0x77 lies outside the caller's length. The second byte on the wire has to be a zero pad,
  // not whatever follows in the caller's memory.
  uint8_t writeBuf[2] = {0x5A, 0x77};
  ASSERT_EQ(ExecDeviceCommand(kTransportPort, 0, kAnyCdb, 12, writeBuf, 1), DEVCMD_OK);
  EXPECT_EQ(fake.sent.back().data, (std::vector<uint8_t>{0x5A, 0x00}));
}

TEST(Transport, AReadFailsOnCheckConditionUnlessTheSenseSaysTheCommandWorked) {
  using Bytes = std::vector<uint8_t>;
  // Descriptor format (0x72): the sense key is in byte 1 and the ATA status descriptor starts at
  // byte 8. Its error register is byte 11 (0x04) and its status register byte 21 (0x41), which
  // gives the "ATA status 41h error 04h" expected in the log.
  const Bytes abortedAta = {0x72, 0x0B, 0, 0, 0, 0, 0, 14, 0x09, 0x0C, 0, 0x04, 0, 1, 0xFF, 0, 0x34, 0, 0x12, 0, 0xE0, 0x41};
  // Same layout, but the key is 1 (recovered), ASC/ASCQ is 00h/1Dh and the ATA status in byte 21
  // is 0x50 with the error bit clear. The device merely returns its registers, so the read counts
  // as good.
  const Bytes registersBack = {0x72, 0x01, 0, 0x1D, 0, 0, 0, 14, 0x09, 0x0C, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xE0, 0x50};
  // Fixed format (0x70) keeps the key in byte 2, ASC in byte 12 and ASCQ in byte 13, here 5h, 20h
  // and 00h.
  const Bytes illegal = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0};
  const Bytes recovered = {0x70, 0, 0x01, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x17, 0x01};
  // The logged text is a fragment searched for in the whole log, so the lines around it may change
  // freely.
  struct Case {
    const char* name;
    uint8_t status;
    Bytes sense;
    int expected;
    const char* logged;
  } cases[] = {
      {"ATA abort behind the SAT layer", platform::kStatusCheckCondition, abortedAta, DEVCMD_FAILED,
       "sense key Bh (ABORTED COMMAND) ASC 00h ASCQ 00h, ATA status 41h error 04h"},
      {"pass-through refused", platform::kStatusCheckCondition, illegal, DEVCMD_FAILED,
       "sense key 5h (ILLEGAL REQUEST) ASC 20h ASCQ 00h"},
      {"check condition without sense", platform::kStatusCheckCondition, {}, DEVCMD_FAILED, "the read failed"},
      {"busy", 0x08, {}, DEVCMD_FAILED, "SCSI status 8, the read failed"},
      {"registers asked back", platform::kStatusCheckCondition, registersBack, DEVCMD_OK, "accepted on a read"},
      {"recovered error", platform::kStatusCheckCondition, recovered, DEVCMD_OK, "RECOVERED ERROR"},
  };
  for (const Case& c : cases) {
    FakeDevice fake;
    fake.Attach(kTransportPort, false);
    fake.answer.status = c.status;
    // Set on all rows, the busy one too. This flag alone is no failure, so status and sense decide
    // the outcome.
    fake.answer.driverStatus = platform::kDriverSense;
    fake.answer.sense = c.sense;
    uint8_t buf[512];
    EXPECT_EQ(ExecDeviceCommand(kTransportPort, 1, kAnyCdb, 12, buf, sizeof buf), c.expected) << c.name;
    EXPECT_NE(fake.log.find(c.logged), std::string::npos) << c.name << "\n" << fake.log;
  }
}

TEST(Transport, AWriteFailsOnAnyScsiStatusWithItsDecodedSense) {
  FakeDevice fake;
  fake.Attach(kTransportPort, true);
  fake.answer.status = platform::kStatusCheckCondition;
  fake.answer.driverStatus = platform::kDriverSense;
  // The sense ends at byte 12, one short of the ASCQ. The decoded line must still say ASCQ 00h,
  // while the raw dump shows just the 13 bytes received.
  fake.answer.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24};
  uint8_t buf[512] = {};
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 0, kAnyCdb, 12, buf, sizeof buf), DEVCMD_FAILED);
  // A command without data goes by the same rule as a write: the check condition alone fails it.
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 0, kAnyCdb, 12, nullptr, 0), DEVCMD_FAILED);
  EXPECT_NE(fake.log.find("SCSI Status Fail = 2\n"), std::string::npos);
  EXPECT_NE(fake.log.find("sense [70 00 05 00 00 00 00 0A 00 00 00 00 24 ]"), std::string::npos);
  EXPECT_NE(fake.log.find("sense key 5h (ILLEGAL REQUEST) ASC 24h ASCQ 00h"), std::string::npos);
}

TEST(Transport, AFailedReadNeverHandsBackEarlierBytes) {
  // The kernel's own buffer still holds the previous command's data and the
  // failed command counts nothing as missing.
  FakeDevice fake;
  fake.Attach(kTransportPort, false);
  fake.answer.status = platform::kStatusCheckCondition;
  fake.answer.driverStatus = platform::kDriverSense;
  fake.answer.sense = {0x72, 0x0B, 0, 0, 0, 0, 0, 14, 0x09, 0x0C, 0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x41};
  std::vector<uint8_t> seenByDevice;
  fake.fillReply = [&](const platform::ScsiCommand& c) {
    // The snapshot must come before the memset below, or it would record the 0x3C filler instead
    // of what the transport handed down.
    seenByDevice.assign(c.data, c.data + c.len);
    std::memset(c.data, 0x3C, c.len);  // what the kernel's buffer held
  };
  uint8_t buf[1024];
  // The caller's buffer starts as 0xA5 and the device leaves 0x3C, so neither old content can pass
  // for the zeros expected at the end.
  std::memset(buf, 0xA5, sizeof buf);
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_FAILED);
  EXPECT_EQ(seenByDevice, std::vector<uint8_t>(sizeof buf, 0)) << "zeroed before the command";
  // Zeroing before the command is not enough, because the device overwrote the buffer with 0x3C;
  // the failed read has to end with zeros as well.
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + sizeof buf), std::vector<uint8_t>(sizeof buf, 0));
}

TEST(Transport, OfAShortReadOnlyTheCountedBytesAreData) {
  FakeDevice fake;
  fake.Attach(kTransportPort, true);
  fake.fillReply = [](const platform::ScsiCommand& c) { std::memset(c.data, 0x5A, c.len); };
  uint8_t buf[512];
  // The residual is the number of bytes that did not move. With 512 of 512 missing the read has no
  // data and fails, although the status is good.
  fake.answer.resid = 512;
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_FAILED);
  EXPECT_NE(fake.log.find("no data received"), std::string::npos);
  fake.answer.resid = 4;  // a short reply (INQUIRY of 36 bytes for 40) is still a reply
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 1, kAnyCdb, 12, buf, 40), DEVCMD_OK);
  // The expected buffer is 40 - 4 = 36 data bytes followed by four zeros. The device filled all 40
  // with 0x5A, so the uncounted tail must have been cleared.
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 40), [] {
    std::vector<uint8_t> v(40, 0x5A);
    std::fill(v.begin() + 36, v.end(), 0);
    return v;
  }());
  EXPECT_NE(fake.log.find("short read, 36 of 40 bytes"), std::string::npos);
  fake.answer.resid = 100000;  // more than asked counts as nothing
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 1, kAnyCdb, 12, buf, 40), DEVCMD_FAILED);
  fake.answer.resid = -8;  // a negative count moves everything
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 1, kAnyCdb, 12, buf, 40), DEVCMD_OK);
  fake.answer.resid = 512;  // a write does not look at what moved
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 0, kAnyCdb, 12, buf, sizeof buf), DEVCMD_OK);
}

TEST(Transport, ADataPhaseAboveTheQueueLimitIsRefusedUnsent) {
  // Declared before the fake, the limit is in force when the port is attached and outlives the
  // fake, since locals are destroyed in reverse order.
  FakeQueueLimit limit(120);
  FakeDevice fake;
  fake.Attach(kTransportPort, true);
  EXPECT_EQ(PortTransferLimit(kTransportPort), 120u * 1024);
  EXPECT_NE(fake.log.find("Port 4: sim:fake moves at most 120 KiB per command"), std::string::npos);
  std::vector<uint8_t> buf(128 * 1024);
  // Exactly the limit still passes; the next call is 512 bytes longer and is refused.
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 1, kAnyCdb, 12, buf.data(), 120 * 1024), DEVCMD_OK);
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 1, kAnyCdb, 12, buf.data(), 120 * 1024 + 512), DEVCMD_FAILED);
  // 128 KiB is 131072 bytes against 120 * 1024 = 122880, the two figures quoted in the log line.
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 0, kAnyCdb, 12, buf.data(), 128 * 1024), DEVCMD_FAILED);
  // Of the three commands the fake saw just the one at the limit, so a refusal happens before
  // anything reaches the device.
  EXPECT_EQ(fake.sent.size(), 1u);
  EXPECT_NE(fake.log.find("131072 bytes exceed the transfer limit of 122880 bytes (120 KiB) of sim:fake; nothing sent"),
            std::string::npos);
  DetachPortDevice(kTransportPort);
  // A port without a device reports a limit of zero, so callers must not take zero for a usable
  // transfer size.
  EXPECT_EQ(PortTransferLimit(kTransportPort), 0u);
}

TEST(Transport, DeliveryFailuresReturnMinusTwoWithTheirDetails) {
  // Each row sets one source of failure and leaves the others at zero, so a wrong result points to
  // one check. The last row shows that the driver's sense flag is not an error by itself.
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
    fake.Attach(kTransportPort, false);
    fake.answer.osError = c.osError;
    fake.answer.hostStatus = c.host;
    fake.answer.driverStatus = c.driver;
    uint8_t buf[512];
    EXPECT_EQ(ExecDeviceCommand(kTransportPort, c.direction, kAnyCdb, 12, buf, sizeof buf), c.expected) << c.name;
    // The successful row is left out, as the error details are expected for failures.
    if (c.expected == DEVCMD_FAILED) {
      EXPECT_NE(fake.log.find("LastError("), std::string::npos) << c.name;
    }
  }
}

TEST(Transport, TimeOutsFollowCarrierDirectionAndSetting) {
  // A read over USB gets 300 seconds and any other read 10, whatever the setting says; the last
  // row proves it with a setting of 5. Writes and commands without data take the setting itself on
  // both carriers.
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
    fake.Attach(kTransportPort, c.usb);
    // The setting is global, so each row writes its own value before sending.
    AP_INIState.SCSICMDTOValue = c.setting;
    uint8_t buf[512];
    ASSERT_EQ(ExecDeviceCommand(kTransportPort, c.direction, kAnyCdb, 12, buf, c.length), DEVCMD_OK);
    EXPECT_EQ(fake.sent.back().timeoutSec, c.expected) << "usb " << c.usb << " dir " << c.direction;
  }
}

TEST(Transport, OneHandleStaysOpenPerPortUntilThePathChanges) {
  FakeDevice fake;
  fake.Attach(kTransportPort, true);
  uint8_t buf[512];
  // Three commands share one open, so the handle is kept between calls.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ExecDeviceCommand(kTransportPort, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_OK);
  EXPECT_EQ(fake.opens, 1);
  // A different path on the same port makes the kept handle useless. The next command has to open
  // again, which raises the count to 2.
  AttachPortDevice(kTransportPort, "sim:other");
  ASSERT_EQ(ExecDeviceCommand(kTransportPort, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_OK);
  EXPECT_EQ(fake.opens, 2);
  DetachPortDevice(kTransportPort);
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_NO_DEVICE);
}

TEST(Transport, DeviceGoneClosesTheHandleSoTheNextCommandReopens) {
  FakeDevice fake;
  fake.Attach(kTransportPort, false);
  uint8_t buf[512];
  // ENODEV means that the device behind the handle has gone. A handle kept after it would leave
  // the count at 1 on the next command.
  fake.answer.osError = ENODEV;
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_FAILED);
  fake.answer.osError = 0;
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_OK);
  EXPECT_EQ(fake.opens, 2);
}

TEST(Transport, OpenFailureIsLoggedWithTheReason) {
  FakeDevice fake;
  fake.Attach(kTransportPort, false);
  fake.refuseOpen = true;
  uint8_t buf[512];
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_FAILED);
  // The log line names the direction, so both a read and a write are needed to see the two texts.
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 0, kAnyCdb, 12, buf, sizeof buf), DEVCMD_FAILED);
  EXPECT_NE(fake.log.find("ReadSCSICommandWithTimeOutValue(INVALID_HANDLE_VALUE) = sim:fake\r\n"), std::string::npos);
  EXPECT_NE(fake.log.find("WriteSCSICommandWithTimeOutValue(INVALID_HANDLE_VALUE) = sim:fake\r\n"), std::string::npos);
  EXPECT_NE(fake.log.find("fake device refused"), std::string::npos);
}

TEST(Transport, MissingLinuxNodeFailsWithTheSystemsReason) {
  FakeDevice fake;
  // This path goes to the real Linux code instead of the fake, so the test relies on the machine
  // having no such node. The fake still collects the log.
  AttachPortDevice(kTransportPort, "/dev/sg4095");
  uint8_t buf[512];
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 1, kAnyCdb, 12, buf, sizeof buf), DEVCMD_FAILED);
  EXPECT_NE(fake.log.find("= /dev/sg4095\r\n"), std::string::npos);
  EXPECT_NE(fake.log.find("No such file or directory"), std::string::npos);
}

TEST(Transport, CdbIsPaddedTo16AndKeepsItsLength) {
  FakeDevice fake;
  fake.Attach(kTransportPort, false);
  // A full 16-byte block with a value in byte 14 shows that nothing past byte 12 is cut off.
  const uint8_t cdb16[16] = {0x85, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x27, 0};
  ASSERT_EQ(ExecDeviceCommand(kTransportPort, 0, cdb16, 16, nullptr, 0), DEVCMD_OK);
  EXPECT_EQ(fake.sent.back().cdb, std::vector<uint8_t>(cdb16, cdb16 + 16));
  // Direction 0 with length 0 must travel as no data phase, not as an empty write.
  EXPECT_EQ(fake.sent.back().dir, platform::Direction::None);
}

TEST(Transport, MalformedRequestsAreRefusedBeforeSending) {
  FakeDevice fake;
  fake.Attach(kTransportPort, true);
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 1, kAnyCdb, 12, nullptr, 512), DEVCMD_FAILED);
  // Length 1 is the case that gets padded to two bytes, so the null check has to come before that
  // padding reads the buffer.
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 0, kAnyCdb, 12, nullptr, 1), DEVCMD_FAILED);
  // The array holds 12 bytes, so a length of 17 must be refused before the block is copied.
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 0, kAnyCdb, 17, nullptr, 0), DEVCMD_FAILED);
  EXPECT_EQ(ExecDeviceCommand(kTransportPort, 0, nullptr, 12, nullptr, 0), DEVCMD_FAILED);
  EXPECT_TRUE(fake.sent.empty());
}

TEST(StrFindNoCase, FindsPartsAnywhereIgnoringCase) {
  // An empty part is found in any text, even an empty one. A part longer than the text is not, and
  // "xSCs" checks that a match cut off by the end of the text does not count.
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
