// The current-threshold board's report, the operator's texts, and the send
// against a fake HID library that records what it is asked.
#include <gtest/gtest.h>

#include <vector>

#include "../FakeHidDevice.h"
#include "platform/DebugOutput.h"
#include "run/engineering/CurrentThreshold.h"

namespace {

// Checks the threshold path from text to board: ParseThreshold reads one text, ReadThresholds
// reads eight and stops at the first bad one, BuildThresholdReport packs the floats into bytes,
// and SendThresholds writes them through the HID library. kStartValues and StartReport are the
// same eight currents as numbers and as bytes, so they have to be changed together. The fake
// device lists its calls, which lets the send test check their order.
constexpr Thresholds kStartValues = {500.0f, 500.0f, 200.0f, 200.0f, 500.0f, 500.0f, 200.0f, 200.0f};

// Three leading bytes and eight 4-byte floats fill 35 bytes; zeros pad the report to 65. Floats go
// low byte first: 500.0 is 0x43FA0000 and so 00 00 FA 43, 200.0 is 0x43480000 and so 00 00 48 43.
std::vector<uint8_t> StartReport() {
  std::vector<uint8_t> bytes = {0x00, 0xAA, 0xBB};
  for (int group = 0; group < 2; ++group)
    for (const std::vector<uint8_t>& value : {std::vector<uint8_t>{0x00, 0x00, 0xFA, 0x43}, {0x00, 0x00, 0xFA, 0x43},
                                              {0x00, 0x00, 0x48, 0x43}, {0x00, 0x00, 0x48, 0x43}})
      bytes.insert(bytes.end(), value.begin(), value.end());
  bytes.resize(65, 0x00);
  return bytes;
}

TEST(CurrentThresholdTest, ReportBytes) {
  const ThresholdReport report = BuildThresholdReport(kStartValues);
  EXPECT_EQ(std::vector<uint8_t>(report.begin(), report.end()), StartReport());
  Thresholds tenth = kStartValues;
  tenth[0] = *ParseThreshold("0.1", '.');
  const ThresholdReport small = BuildThresholdReport(tenth);
  // The first value starts after the three leading bytes. 0.1 has no exact float; the nearest is
  // 0x3DCCCCCD, stored as CD CC CC 3D.
  EXPECT_EQ(std::vector<uint8_t>(small.begin() + 3, small.begin() + 7), (std::vector<uint8_t>{0xCD, 0xCC, 0xCC, 0x3D}));
}

TEST(CurrentThresholdTest, TextsAsNumbers) {
  struct Case { const char* text; char separator; std::optional<float> value; };
  // 1e39 is refused because it exceeds the largest float, about 3.4e38. Negative numbers parse
  // here; the rule that a current is above 0 belongs to ReadThresholds.
  const Case cases[] = {
      {"500.0", '.', 500.0f}, {" 12.5 ", '.', 12.5f}, {"+3", '.', 3.0f},   {"-5", '.', -5.0f},
      {"1e2", '.', 100.0f},   {"12,5", ',', 12.5f},   {"12.5", ',', std::nullopt},
      {"", '.', std::nullopt}, {"abc", '.', std::nullopt}, {"1.0.0", '.', std::nullopt},
      {"+-1", '.', std::nullopt}, {"1e39", '.', std::nullopt}, {"inf", '.', std::nullopt}, {"nan", '.', std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseThreshold(c.text, c.separator), c.value) << c.text;
}

TEST(CurrentThresholdTest, FirstBadTextNamesItsEdit) {
  const std::array<std::string, 8> names = {"S1", "S2", "S3", "S4", "R1", "R2", "R3", "R4"};
  std::array<std::string, 8> texts = {"500.0", "500.0", "200.0", "200.0", "500.0", "500.0", "200.0", "200.0"};
  EXPECT_EQ(ReadThresholds(texts, names, '.').values, kStartValues);
  for (const char* bad : {"", "0", "-5", "x"}) {
    texts[4] = bad;
    texts[6] = "y";  // later edits are not looked at
    const ThresholdReading reading = ReadThresholds(texts, names, '.');
    EXPECT_FALSE(reading.values) << bad;
    EXPECT_EQ(reading.error, "R1: '" + std::string(bad) + "' is not a current above 0 mA.");
  }
}

TEST(CurrentThresholdTest, SendOpensWritesAndCloses) {
  std::string log;
  // The sink refers to the local log, so it is replaced at the end of the test, before log goes
  // away.
  platform::SetDebugOutputSink([&log](std::string_view line) { log += line; });
  FakeHidDevice hid;
  ThresholdSendResult sent = SendThresholds(hid, kStartValues);
  EXPECT_EQ(sent.outcome, ThresholdSend::Written);
  EXPECT_EQ(sent.text, "Write data to STM32 success!");
  EXPECT_EQ(hid.calls, (std::vector<std::string>{"load", "open 1155:22352", "write", "close"}));
  ASSERT_EQ(hid.written.size(), 1u);
  EXPECT_EQ(hid.written[0], StartReport());
  EXPECT_NE(log.find("Find STM32!\n"), std::string::npos);
  EXPECT_NE(log.find("Manufacturer String: STMicroelectronics\n"), std::string::npos);

  // 64 is one byte short of the 65-byte report, so a partial write counts as a failure just like
  // -1 and 0. The device is closed in each case.
  for (int result : {-1, 64, 0}) {
    hid.writeResult = result;
    hid.calls.clear();
    sent = SendThresholds(hid, kStartValues);
    EXPECT_EQ(sent.outcome, ThresholdSend::WriteFailed) << result;
    EXPECT_EQ(sent.text, "Write data to STM32 fail!");
    EXPECT_EQ(hid.calls.back(), "close");
  }

  hid.boardPresent = false;
  hid.calls.clear();
  log.clear();
  sent = SendThresholds(hid, kStartValues);
  EXPECT_EQ(sent.outcome, ThresholdSend::NoBoard);
  EXPECT_EQ(sent.text, "Can't find STM32!");
  EXPECT_EQ(hid.calls, (std::vector<std::string>{"load", "open 1155:22352"}));
  EXPECT_NE(log.find("Can't find STM32!\n"), std::string::npos);

  // The board is still absent here, yet the load error decides the outcome because loading comes
  // first.
  hid.loadError = "The hidapi library lacks hid_write.";
  hid.calls.clear();
  sent = SendThresholds(hid, kStartValues);
  EXPECT_EQ(sent.outcome, ThresholdSend::NoLibrary);
  EXPECT_EQ(sent.text, hid.loadError);
  EXPECT_EQ(hid.calls, std::vector<std::string>{"load"}) << "no call into a library that did not load";
  platform::SetDebugOutputSink({});
}

}  // namespace
