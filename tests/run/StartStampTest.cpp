// What START writes down first: the texts the firmware pages carry and the
// maps of the run, in the log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QVLib/procedures/TablePagesIo.h"
#include "platform/DebugOutput.h"
#include "run/production/StartStamp.h"
#include "settings/ApIniState.h"

namespace {

class StartStampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gMpRunTexts = {};
    // The sink holds a pointer to this fixture, so TearDown has to replace it before the object
    // goes, or later output would write into a dead string.
    platform::SetDebugOutputSink([this](std::string_view line) { log += line; });
  }
  void TearDown() override {
    platform::SetDebugOutputSink({});
    gMpRunTexts = {};
    // The maps are part of a global, so the marks a test puts in them are wiped for the tests that
    // follow.
    std::memset(AP_INIState.bBank_Ch_UI, 0, sizeof AP_INIState.bBank_Ch_UI);
    std::memset(AP_INIState.bBank_Ch_Remap, 0, sizeof AP_INIState.bBank_Ch_Remap);
    std::memset(AP_INIState.b_die_2_cech_GDP, 0, sizeof AP_INIState.b_die_2_cech_GDP);
    std::memset(AP_INIState.bLunMap, 0, sizeof AP_INIState.bLunMap);
  }
  bool Logged(const std::string& line) const { return log.find(line) != std::string::npos; }
  std::string log;
};

// Takes the size from the array, so zero bytes are compared too and a field with no terminator is
// not read past its end.
std::string Bytes(const std::array<char, 16>& field) { return std::string(field.data(), field.size()); }

}  // namespace

// The time fills its 16 bytes without a terminator; the log shows no more
// than the field holds.
TEST_F(StartStampTest, TheRunTextsFillTheirFields) {
  // The GDP digits are split as one, two and the rest: "123456" becomes "1.23.456". Year to minute
  // with separators is exactly 16 characters, so the seconds are dropped.
  StampRunTexts("V1.0.0", "123456", platform::LocalTime{2026, 12, 13, 9, 30, 15}, 1);
  EXPECT_EQ(Bytes(gMpRunTexts.toolVersion), std::string("V1.0.0") + std::string(10, '\0'));
  EXPECT_EQ(Bytes(gMpRunTexts.gdpVersion), std::string("1.23.456") + std::string(8, '\0'));
  EXPECT_EQ(Bytes(gMpRunTexts.startTime), "2026/12/13 09:30");
  EXPECT_TRUE(Logged("===Execute ButtonClick=== , ToolMode(1),######### - AP_OtSet.sMPTVer is V1.0.0 ,######### - "
                     "AP_OtSet.sGDPVer is 1.23.456 ,######### - AP_OtSet.sMPTime is 2026/12/13 09:30\n"))
      << log;

  StampRunTexts("V1.0.0", "", platform::LocalTime{2026, 1, 2, 3, 4, 5}, 0);
  // The 14 zeros also show that nothing is left of the longer text stamped before.
  EXPECT_EQ(Bytes(gMpRunTexts.gdpVersion), std::string("..") + std::string(14, '\0')) << "no GDP.bin read yet";
}

TEST_F(StartStampTest, TheMapsInFull) {
  AP_INIState.bBank_Ch_UI[1][7] = 0x17;
  AP_INIState.bBank_Ch_Remap[3][0] = 0x30;
  AP_INIState.b_die_2_cech_GDP[61] = 0xAB;
  AP_INIState.bLunMap[2][2] = 0x22;
  LogChannelMaps();
  const std::string separator = std::string(119, '=') + " \n";
  for (const std::string line :
       {"Bank Ch UI CH1 00,00,00,00,00,00,00,17 \n", "Bank Ch Remap CH3 30,00,00,00,00,00,00,00 \n",
        "b_die_2_cech_GDP[0000] = 00, 00, 00, 00\n", "b_die_2_cech_GDP[0060] = 00, ab, 00, 00\n",
        "Set bLunMap CH2 00,00,22,00,00,00,00,00 \n"})
    EXPECT_TRUE(Logged(line)) << line;
  size_t separators = 0;
  // The pattern ends with a line end, so it matches once in each separator line although the
  // search moves on by one character.
  for (size_t at = log.find(separator); at != std::string::npos; at = log.find(separator, at + 1)) ++separators;
  EXPECT_EQ(separators, 3u);
  EXPECT_LT(log.find("Bank Ch UI CH3"), log.find("Bank Ch Remap CH0"));
  EXPECT_LT(log.find("b_die_2_cech_GDP[0060]"), log.find("Set bLunMap CH0"));
}
