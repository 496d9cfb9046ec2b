/*
 * Checks how a port's chip type is found, from the ID bytes of an INQUIRY reply up to the call
 * that sends the command. The first two tests hand made-up replies and codes straight to the
 * lookup functions; the others attach a fake device to one port and look at both the answer and
 * what was sent.
 */
#include <gtest/gtest.h>

#include <string>

#include "FakeDevice.h"
#include "QVLib/ports/ChipId.h"

namespace {

constexpr uint8_t kPort = 11;

// The ID lies in bytes 36 to 39 of a 40-byte reply. A shorter one leaves zeros behind it: "p41"
// gives 'p', '4', '1', 0, which matches no entry.
std::vector<uint8_t> ReplyWithId(const std::string& id) {
  std::vector<uint8_t> reply(40, 0);
  for (size_t i = 0; i < id.size() && i < 4; ++i) reply[36 + i] = static_cast<uint8_t>(id[i]);
  return reply;
}

TEST(ChipId, TableLookup) {
  struct Case {
    std::string id;
    ChipType expected;
  } cases[] = {
      {"p417", 1},  {"p418", 9},  {"p421", 4},  {"p411", 7},  {"p434", 8},  {"p601", 11}, {"p633", 12},
      {"p621", 12}, {"p651", 13}, {"\x0B\x5D\x12\x3A", 14},   {"x648", 13}, {"P649", 13}, {"0650", 13},
      {"q651", 13}, {"p643", 13}, {"p644", 13}, {"Z660", 13}, {"p686", 10}, {"R24X", 10}, {"ice ", 10},
      {"p69x", 10}, {"R25X", 10}, {"R9Q2", 7},
      // Not in the table: case matters, and a zero byte ends the compared text.
      {"P686", 0},  {"P417", 0},  {"ice", 0},   {"p41", 0},   {"", 0},      {"6480", 0},  {"p999", 0},
  };
  for (const Case& c : cases) {
    const auto reply = ReplyWithId(c.id);
    EXPECT_EQ(ChipTypeFromInquiry(reply.data(), reply.size()), c.expected) << c.id;
  }
  // The ID is a known one, so the 0 can come only from the length: 39 bytes end before byte 39,
  // the ID's last.
  const auto reply = ReplyWithId("p417");
  EXPECT_EQ(ChipTypeFromInquiry(reply.data(), 39), 0) << "a reply too short to hold the ID";
}

TEST(ChipId, SupportedBridges) {
  for (ChipType code = -1; code <= 16; ++code) {
    const bool bridge = code == 1 || code == 4 || code == 7 || code == 8 || code == 9 || code == 11 || code == 12 ||
                        code == 13 || code == 14;
    EXPECT_EQ(IsSupportedBridgeChip(code), bridge ? 1 : 0) << code;
  }
}

TEST(ChipId, AsksTheDeviceWithOneInquiry) {
  FakeDevice fake;
  fake.Attach(kPort, true);
  fake.fillReply = [](const platform::ScsiCommand& c) { std::memcpy(c.data + 36, "p686", 4); };
  EXPECT_EQ(QV_GetChipID(kPort), CHIP_USB_CONTROLLER);
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(fake.sent[0].cdb[0], 0x12);

  // The filler for "p686" stays set, so the changed answer is due to the host error alone.
  fake.answer.hostStatus = platform::kHostError;
  EXPECT_EQ(QV_GetChipID(kPort), CHIP_NONE);
}

TEST(ChipId, SataPortAndSwitchedOffCheckSendNothing) {
  FakeDevice fake;
  fake.Attach(kPort, false);
  EXPECT_EQ(QV_GetChipID(kPort), CHIP_NONE) << "INQUIRY is not sent on the sector path: the reply stays zero";
  fake.Attach(kPort, true);
  bNoCheckBridge = 1;
  EXPECT_EQ(QV_GetChipID(kPort), CHIP_BRIDGE_DEFAULT);
  EXPECT_TRUE(fake.sent.empty());
}

}  // namespace
