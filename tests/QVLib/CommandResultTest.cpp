/*
 * Runs commands through ExecDeviceCommand against a fake device whose answer each test sets, then
 * reads back what the port's context remembers of the ending. The returned code and the remembered
 * outcome are two views of one command, so the tests compare both. The sense decoder and the
 * encoders of the ATA pass-through commands are also called directly, with byte arrays worked out
 * by hand.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "FakeDevice.h"
#include "QVLib/channel/CommandResult.h"
#include "QVLib/channel/DeviceContext.h"
#include "QVLib/channel/SatCdb.h"
#include "QVLib/channel/Transport.h"

namespace {

constexpr uint8_t kResultPort = 5;
// An INQUIRY that asks for 0x28 = 40 bytes. The endings come from the fake's answer, so the same
// command serves for reads and writes alike.
const uint8_t kAnyCdb[12] = {0x12, 0, 0, 0, 0x28};

// Every way a command can end, the kind the port remembers and the code
// the door returns for it.
TEST(CommandResult, EachEndingHasItsKindAndItsCode) {
  // Fixed-format sense: the key is in byte 2 (0x03), the additional length in byte 7 (10) and the
  // two additional codes in bytes 12 and 13 (0x11, 0x04).
  const std::vector<uint8_t> fixedSense = {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x04};
  struct Case {
    const char* name;
    int direction;
    bool attach;
    uint8_t status;
    uint16_t host;
    int osError;
    uint32_t durationMs;
    // The bytes that were not transferred: 512 of the 512-byte buffer in the "no data" case means
    // nothing arrived, though every status is good.
    int32_t resid;
    CommandOutcome outcome;
    int code;
  } cases[] = {
      {"good read", 1, true, 0, 0, 0, 0, 0, CommandOutcome::Good, DEVCMD_OK},
      {"no device", 1, false, 0, 0, 0, 0, 0, CommandOutcome::NoDevice, DEVCMD_NO_DEVICE},
      {"check condition on a read", 1, true, platform::kStatusCheckCondition, 0, 0, 0, 0,
       CommandOutcome::CheckCondition, DEVCMD_FAILED},
      {"check condition on a write", 0, true, platform::kStatusCheckCondition, 0, 0, 0, 0,
       CommandOutcome::CheckCondition, DEVCMD_FAILED},
      {"busy on a write", 0, true, 0x08, 0, 0, 0, 0, CommandOutcome::DeviceStatus, DEVCMD_FAILED},
      {"host error", 1, true, 0, platform::kHostError, 0, 0, 0, CommandOutcome::TransportError, DEVCMD_FAILED},
      {"ioctl refused", 1, true, 0, 0, EIO, 0, 0, CommandOutcome::OsError, DEVCMD_FAILED},
      {"outlasted its time-out", 1, true, 0, 0, 0, 11000, 0, CommandOutcome::TimedOut, DEVCMD_FAILED},
      {"no data", 1, true, 0, 0, 0, 0, 512, CommandOutcome::NoData, DEVCMD_FAILED},
  };
  for (const Case& c : cases) {
    FakeDevice fake;
    // The port is left without a device in the one case that expects NoDevice.
    if (c.attach) fake.Attach(kResultPort, false);
    fake.answer.status = c.status;
    fake.answer.hostStatus = c.host;
    fake.answer.osError = c.osError;
    fake.answer.durationMs = c.durationMs;
    fake.answer.resid = c.resid;
    // Sense goes with a check condition, and the driver status has to announce it as well.
    if (c.status == platform::kStatusCheckCondition) {
      fake.answer.driverStatus = platform::kDriverSense;
      fake.answer.sense = fixedSense;
    }
    uint8_t buf[512] = {};
    EXPECT_EQ(ExecDeviceCommand(kResultPort, c.direction, kAnyCdb, 12, buf, sizeof buf), c.code) << c.name;
    const CommandResult last = PortContext(kResultPort).LastResult();
    EXPECT_EQ(last.outcome, c.outcome) << c.name << ": " << OutcomeName(last.outcome);
    // The code worked out from the remembered result must equal the one the call returned, so a
    // caller may use either.
    EXPECT_EQ(DevCmdCodeOf(last), c.code) << c.name;
    if (c.outcome == CommandOutcome::CheckCondition) {
      EXPECT_EQ(last.sense.key, 0x03) << c.name;
    }
  }
}

TEST(CommandResult, SenseOfBothFormatsIsDecoded) {
  const std::vector<uint8_t> fixed = {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x04};
  const std::vector<uint8_t> descriptor = {0x72, 0x05, 0x24, 0x01};
  // A cut fixed sense still tells its key.
  const std::vector<uint8_t> shortFixed = {0x70, 0, 0x05};
  // Compares the three fields one by one; the facts may be given as a braced list, with the key
  // first.
  auto same = [](SenseFacts a, SenseFacts b) { return a.key == b.key && a.asc == b.asc && a.ascq == b.ascq; };
  EXPECT_TRUE(same(DecodeSense(fixed), {0x03, 0x11, 0x04}));
  EXPECT_TRUE(same(DecodeSense(descriptor), {0x05, 0x24, 0x01}));
  EXPECT_TRUE(same(DecodeSense(shortFixed), {0x05, 0, 0}));
  EXPECT_TRUE(same(DecodeSense({}), {}));

  // The same bytes once more, now by way of a failed command, to show that the port keeps the
  // decoded facts.
  FakeDevice fake;
  fake.Attach(kResultPort, true);
  fake.answer.status = platform::kStatusCheckCondition;
  fake.answer.driverStatus = platform::kDriverSense;
  fake.answer.sense = fixed;
  uint8_t buf[512];
  ExecDeviceCommand(kResultPort, 0, kAnyCdb, 12, buf, sizeof buf);
  EXPECT_TRUE(same(PortContext(kResultPort).LastResult().sense, {0x03, 0x11, 0x04}));
}

// A new drive on the port starts without the last one's result.
TEST(CommandResult, AttachForgetsTheLastResult) {
  FakeDevice fake;
  fake.Attach(kResultPort, true);
  fake.answer.osError = EIO;
  uint8_t buf[512];
  ExecDeviceCommand(kResultPort, 1, kAnyCdb, 12, buf, sizeof buf);
  // Without a remembered failure here, the Good after the second attach would prove nothing.
  ASSERT_EQ(PortContext(kResultPort).LastResult().outcome, CommandOutcome::OsError);
  fake.Attach(kResultPort, true);
  EXPECT_EQ(PortContext(kResultPort).LastResult().outcome, CommandOutcome::Good);
}

// Both pass-through sizes come from one encoder: the 48-bit LBA's byte order
// of the (16) and the 24 bits of the (12).
TEST(SatCdb, BothSizesCarryTheirRegisters) {
  AtaRegisters r;
  r.protocol = kSatUdmaIn | kSatExtend;
  r.flags = kSatFlagsIn;
  r.features = 0x5A;
  r.count = 0x0102;
  // Six different bytes, so that any two swapped in the command show up.
  r.lba = 0x0000A1B2C3D4E5F6ull;
  r.device = kAtaDeviceLba;
  r.command = 0x25;
  // The (16) puts each high-order byte before its low-order one: the count 0x0102 becomes 01 02,
  // and the LBA becomes the pairs C3 F6, B2 E5 and A1 D4, which are bits 31-24 with 7-0, 39-32
  // with 15-8, and 47-40 with 23-16.
  const auto c16 = AtaPassThrough16(r);
  EXPECT_EQ(c16, (std::array<uint8_t, 16>{0x85, 0x15, 0x0E, 0, 0, 0x01, 0x02, 0xC3, 0xF6, 0xB2, 0xE5, 0xA1, 0xD4,
                                           0xE0, 0x25, 0}));
  // The (12) has one byte for each register: 0x0102 keeps 02, and the LBA keeps its low 24 bits,
  // lowest byte first (F6 E5 D4). The protocol is set anew, without the extend bit.
  r.protocol = kSatPioOut;
  const auto c12 = AtaPassThrough12(r);
  EXPECT_EQ(c12, (std::array<uint8_t, 12>{0xA1, 0x0A, 0x0E, 0x5A, 0x02, 0xF6, 0xE5, 0xD4, 0xE0, 0x25, 0, 0}));
}

}  // namespace
