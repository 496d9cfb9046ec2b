/*
 * Checks the standard drive commands on both carriers, the sector path through the bridge and the
 * USB path, against a fake device that records what it is sent. One table lists the exact command
 * bytes, direction, length and return value for each call. Further tests cover failed commands,
 * the record a failed DMA leaves in the caller's buffer, and the splitting of transfers above the
 * queue limit. A return of 1 means success and 2 means failure, or a command that the carrier does
 * not offer. The first tests share one global buffer, so they refill it before each case that
 * inspects it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "FakeDevice.h"
#include "QVLib/channel/StdCommands.h"

namespace {

using Bytes = std::vector<uint8_t>;
using platform::Direction;
constexpr uint8_t kStdPort = 9;
// Sized for the largest transfer made from it, 300 sectors of 512 bytes.
uint8_t gBuf[300 * 512];

// One call on one carrier with what must reach the device. An empty cdb does not fix the result: a
// command that is not sent may still report 1, as SetFeatures does on USB, or 2, as Identify does
// there.
struct StdCase {
  const char* name;
  std::function<int(uint8_t)> send;
  bool usb;
  int expected;
  Bytes cdb;  // empty: nothing is sent
  Direction dir = Direction::None;
  uint32_t len = 0;
};

std::vector<StdCase> Cases() {
  uint8_t* b = gBuf;
  const auto identify = [b](uint8_t p) { return VC_STD_Identify(p, b, 1); };
  const auto enable = [](uint8_t p) { return VC_STD_SetFeatures(p, 0xDA, 0x41); };
  // 180150001 is 0x0ABCDEF1, whose bytes all differ, so a swapped one shows. The bridge form
  // carries F1 DE BC low byte first and puts the top four bits into 0xEA, while the USB form sends
  // 0A BC DE F1 high byte first.
  const auto read8 = [b](uint8_t p) { return VC_STD_ReadDMA(p, b, 8, 180150001); };
  const auto write1 = [b](uint8_t p) { return VC_STD_WriteDMA(p, b, 1, 100); };
  const auto trim = [b](uint8_t p) { return VC_STD_Trim(p, b); };
  const auto capacity = [b](uint8_t p) { return VC_STD_ReadCapacity(p, b, 1); };
  const auto flush = [](uint8_t p) { return VC_STD_FlushCache(p); };
  const auto nop = [](uint8_t p) { return VC_STD_Nop(p); };
  const auto inquiry = [b](uint8_t p) { return VC_STD_Inquiry(p, b); };
  const auto nativeMax = [](uint8_t p) { return VC_STD_ReadNativeMax(p); };
  const auto nativeMaxExt = [](uint8_t p) { return VC_STD_ReadNativeMaxExt(p); };
  // 19088743 is 0x01234567: the low three bytes go out as 67 45 23 and the top four bits end up in
  // 0xE1.
  const auto setMax = [](uint8_t p) { return VC_STD_SetMax(p, 19088743); };
  // The 48-bit address goes out in pairs, a high byte before its low partner: 56 BC, 34 9A, 12 78.
  const auto setMaxExt = [](uint8_t p) { return VC_STD_SetMaxExt(p, 0x123456789ABCull); };
  const Direction In = Direction::FromDevice, Out = Direction::ToDevice;
  // The 48-bit form is chosen for the address or for the count. Eight sectors from 0x0FFFFFF8 end
  // exactly at 0x0FFFFFFF and stay in the short form, while the same eight from 0x0FFFFFFC cross
  // it. 300 sectors do not fit the one-byte count, so they go out as 0x01 0x2C even at LBA 0.
  return {
      {"Identify bridge", identify, false, 1, {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0xE0, 0xEC, 0, 0}, In, 512},
      {"Identify usb", identify, true, 2, {}},
      {"SetFeatures bridge", enable, false, 1, {0xA1, 0x06, 0, 0xDA, 0x41, 0, 0, 0, 0xE0, 0xEF, 0, 0}},
      {"SetFeatures value", [](uint8_t p) { return VC_STD_SetFeatures(p, 0x03, 0x44332211); }, false, 1,
       {0xA1, 0x06, 0, 0x03, 0x11, 0x22, 0x33, 0x44, 0xE0, 0xEF, 0, 0}},
      {"SetFeatures usb", enable, true, 1, {}},
      {"ReadDMA bridge", read8, false, 1, {0xA1, 0x14, 0x0E, 0, 8, 0xF1, 0xDE, 0xBC, 0xEA, 0xC8, 0, 0}, In, 4096},
      {"ReadDMA usb", read8, true, 1, {0x28, 0, 0x0A, 0xBC, 0xDE, 0xF1, 0, 0, 8, 0, 0, 0}, In, 4096},
      {"WriteDMA bridge", write1, false, 1, {0xA1, 0x16, 0x06, 0, 1, 100, 0, 0, 0xE0, 0xCA, 0, 0}, Out, 512},
      {"WriteDMA usb", write1, true, 1, {0x2A, 0, 0, 0, 0, 100, 0, 0, 1, 0, 0, 0}, Out, 512},
      // The 28-bit form reaches up to LBA 0x0FFFFFFF; past it the 48-bit EXT
      // commands carry the whole address.
      {"ReadDMA up to the 28-bit end", [b](uint8_t p) { return VC_STD_ReadDMA(p, b, 8, 0x0FFFFFF8); }, false, 1,
       {0xA1, 0x14, 0x0E, 0, 8, 0xF8, 0xFF, 0xFF, 0xEF, 0xC8, 0, 0}, In, 4096},
      {"ReadDMA across the 28-bit end", [b](uint8_t p) { return VC_STD_ReadDMA(p, b, 8, 0x0FFFFFFC); }, false, 1,
       {0x85, 0x15, 0x0E, 0, 0, 0, 8, 0x0F, 0xFC, 0, 0xFF, 0, 0xFF, 0xE0, 0x25, 0}, In, 4096},
      {"WriteDMA past 2^28", [b](uint8_t p) { return VC_STD_WriteDMA(p, b, 2, 0x10000005); }, false, 1,
       {0x85, 0x17, 0x06, 0, 0, 0, 2, 0x10, 0x05, 0, 0, 0, 0, 0xE0, 0x35, 0}, Out, 1024},
      {"ReadDMA of 300 sectors", [b](uint8_t p) { return VC_STD_ReadDMA(p, b, 300, 0); }, false, 1,
       {0x85, 0x15, 0x0E, 0, 0, 0x01, 0x2C, 0, 0, 0, 0, 0, 0, 0xE0, 0x25, 0}, In, 300 * 512},
      {"ReadDMA past 2^28 usb", [b](uint8_t p) { return VC_STD_ReadDMA(p, b, 1, 0x10000005); }, true, 1,
       {0x28, 0, 0x10, 0, 0, 0x05, 0, 0, 1, 0, 0, 0}, In, 512},
      {"Trim bridge", trim, false, 1, {0xA1, 0x16, 0x06, 0x01, 0x01, 0, 0, 0, 0xE0, 0x06, 0, 0}, Out, 512},
      {"Trim usb", trim, true, 1, {0xA1, 0x16, 0x06, 0x01, 0x01, 0, 0, 0, 0xE0, 0x06, 0, 0}, Out, 512},
      {"ReadCapacity usb", capacity, true, 1, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, In, 512},
      {"ReadCapacity bridge", capacity, false, 2, {}},
      {"FlushCache bridge", flush, false, 1, {0xA1, 0x06, 0, 0, 0, 0, 0, 0, 0xE0, 0xE7, 0, 0}},
      {"FlushCache usb", flush, true, 1, {}},
      {"Nop bridge", nop, false, 1, {0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"Nop usb", nop, true, 1, {}},
      {"Inquiry usb", inquiry, true, 1, {0x12, 0, 0, 0, 0x28, 0, 0, 0, 0, 0, 0, 0}, In, 40},
      {"Inquiry bridge", inquiry, false, 1, {}},
      {"ReadNativeMax bridge", nativeMax, false, 1, {0xA1, 0x06, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0, 0}},
      {"ReadNativeMax usb", nativeMax, true, 1, {}},
      {"ReadNativeMaxExt bridge", nativeMaxExt, false, 1, {0x85, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x27, 0}},
      {"ReadNativeMaxExt usb", nativeMaxExt, true, 1, {}},
      {"SetMax bridge", setMax, false, 1, {0xA1, 0x06, 0, 0, 0x01, 0x67, 0x45, 0x23, 0xE1, 0xF9, 0, 0}},
      {"SetMax usb", setMax, true, 1, {}},
      {"SetMaxExt bridge", setMaxExt, false, 1,
       {0x85, 0x07, 0, 0, 0, 0, 0x01, 0x56, 0xBC, 0x34, 0x9A, 0x12, 0x78, 0xE0, 0x37, 0}},
      {"SetMaxExt usb", setMaxExt, true, 1, {}},
  };
}

TEST(StdCommands, SendTheExactCdbForEachCarrier) {
  for (const StdCase& c : Cases()) {
    // A new fake for each case starts with an empty list of sent commands, so the counts below
    // belong to this case alone.
    FakeDevice fake;
    fake.Attach(kStdPort, c.usb);
    std::memset(gBuf, 0x3C, 512);
    EXPECT_EQ(c.send(kStdPort), c.expected) << c.name;
    if (c.cdb.empty()) {
      EXPECT_TRUE(fake.sent.empty()) << c.name;
      EXPECT_EQ(gBuf[0], 0x3C) << c.name << ": a local answer leaves the buffer alone";
      continue;
    }
    // This has to stop the test on a mismatch, since the next lines index the first sent command.
    ASSERT_EQ(fake.sent.size(), 1u) << c.name;
    EXPECT_EQ(fake.sent[0].cdb, c.cdb) << c.name;
    EXPECT_EQ(fake.sent[0].dir, c.dir) << c.name;
    EXPECT_EQ(fake.sent[0].len, c.len) << c.name;
  }
}

// The record takes the first eight bytes of the caller's buffer: 1 for a write or 2 for a read,
// three zeros, then the LBA low byte first. 0x0ABCDEF1 is therefore stored as F1 DE BC 0A.
TEST(StdCommands, FailedDmaLeavesItsFailureRecord) {
  struct Case {
    bool read, usb;
    uint32_t lba;
    Bytes record;
  } cases[] = {
      {false, false, 100, {1, 0, 0, 0, 100, 0, 0, 0}},
      {true, true, 0x0ABCDEF1, {2, 0, 0, 0, 0xF1, 0xDE, 0xBC, 0x0A}},
      {true, false, 0x10000005, {2, 0, 0, 0, 0x05, 0, 0, 0x10}},
  };
  for (const Case& c : cases) {
    FakeDevice fake;
    fake.Attach(kStdPort, c.usb);
    fake.answer.hostStatus = platform::kHostError;
    std::memset(gBuf, 0x3C, 512);
    const int result = c.read ? VC_STD_ReadDMA(kStdPort, gBuf, 1, c.lba) : VC_STD_WriteDMA(kStdPort, gBuf, 1, c.lba);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(Bytes(gBuf, gBuf + 8), c.record);
    // A failed read hands back no data; a write's buffer stays as it was.
    EXPECT_EQ(gBuf[8], c.read ? 0 : 0x3C);
  }
}

// A limit in KiB allows twice as many sectors: 128 KiB is 256, so 600 sectors go as 256 + 256 + 88
// and each LBA advances by the sectors already sent. Exactly 240 sectors at 120 KiB still fit one
// command, and 241 need a second one for the last sector.
TEST(StdCommands, LbaTransfersAboveTheQueueLimitGoAsSeveralCommandsInOrder) {
  struct Case {
    const char* name;
    bool usb, read;
    uint32_t limitKiB, sectors, lba;
    std::vector<std::pair<uint32_t, uint32_t>> commands;  // (first LBA, sectors)
  } cases[] = {
      {"sector path, 128 KiB", false, true, 128, 600, 1000, {{1000, 256}, {1256, 256}, {1512, 88}}},
      {"sector path write, 120 KiB", false, false, 120, 241, 0, {{0, 240}, {240, 1}}},
      {"usb path, 120 KiB", true, true, 120, 240, 7, {{7, 240}}},
      {"usb path write across", true, false, 64, 129, 7, {{7, 128}, {135, 1}}},
  };
  for (const Case& c : cases) {
    FakeQueueLimit limit(c.limitKiB);
    FakeDevice fake;
    fake.Attach(kStdPort, c.usb);
    Bytes buffer(size_t{c.sectors} * 512);
    // The first byte of each sector holds the sector's index modulo 256, which lets a write show
    // which part of the buffer each command took.
    for (uint32_t i = 0; i < c.sectors; ++i) buffer[i * 512] = static_cast<uint8_t>(i);
    const int result = c.read ? VC_STD_ReadDMA(kStdPort, buffer.data(), c.sectors, c.lba)
                              : VC_STD_WriteDMA(kStdPort, buffer.data(), c.sectors, c.lba);
    EXPECT_EQ(result, 1) << c.name;
    ASSERT_EQ(fake.sent.size(), c.commands.size()) << c.name;
    uint32_t offset = 0;
    for (size_t k = 0; k < c.commands.size(); ++k) {
      const SentCommand& sent = fake.sent[k];
      EXPECT_EQ(sent.len, c.commands[k].second * 512) << c.name << " command " << k;
      // The USB form holds the LBA high byte first in bytes 2-5, the sector form low byte first in
      // bytes 5-7. Leaving out the sector form's top four bits is enough here because the
      // addresses used are small.
      const uint32_t lba = c.usb ? (uint32_t{sent.cdb[2]} << 24 | uint32_t{sent.cdb[3]} << 16 |
                                    uint32_t{sent.cdb[4]} << 8 | sent.cdb[5])
                                 : (uint32_t{sent.cdb[7]} << 16 | uint32_t{sent.cdb[6]} << 8 | sent.cdb[5]);
      EXPECT_EQ(lba, c.commands[k].first) << c.name << " command " << k;
      if (!c.read) {
        // For the 241-sector write the second command must begin with 240, the index of its first
        // sector.
        EXPECT_EQ(sent.data[0], static_cast<uint8_t>(offset)) << c.name << ": the buffer moves on";
      }
      offset += c.commands[k].second;
    }
  }
}

TEST(StdCommands, ASplitTransferStopsAtTheFirstFailedCommand) {
  // 64 KiB allows 128 sectors, so 300 would need three commands. The first one fails, so just one
  // is sent and the record names its LBA, 50.
  FakeQueueLimit limit(64);
  FakeDevice fake;
  fake.Attach(kStdPort, false);
  fake.answer.hostStatus = platform::kHostError;
  EXPECT_EQ(VC_STD_WriteDMA(kStdPort, gBuf, 300, 50), 2);
  EXPECT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(Bytes(gBuf, gBuf + 8), (Bytes{1, 0, 0, 0, 50, 0, 0, 0}));
}

TEST(StdCommands, FailuresReturnTwo) {
  FakeDevice fake;
  fake.Attach(kStdPort, false);
  fake.answer.status = platform::kStatusCheckCondition;
  EXPECT_EQ(VC_STD_FlushCache(kStdPort), 2);
  EXPECT_EQ(VC_STD_SetMaxExt(kStdPort, 1), 2);
  // Clearing the answer removes the check condition, so the last call fails through the host
  // status alone.
  fake.answer = {};
  fake.answer.hostStatus = platform::kHostError;
  EXPECT_EQ(VC_STD_Identify(kStdPort, gBuf, 1), 2);
}

}  // namespace
