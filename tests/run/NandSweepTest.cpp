// The NAND sweep's record, checks, window texts, timing update and TMC.ini save.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "OtherUser.h"
#include "TempFolder.h"
#include "platform/Paths.h"
#include "platform/DebugOutput.h"
#include "run/engineering/NandSweep.h"
#include "settings/FwSet.h"
#include "settings/ProfileIni.h"

namespace {

// Interface 8; best DQSI 4,5,6,7, best DQSO 8,9,10,11; channel windows
// DQSI 2-8, 0-15, 3-9, 1-10 and DQSO 0-15, 4-12, 5-6, 0-15.
std::array<uint8_t, kNandSweepResultSize> SampleBytes() {
  // Byte 0 is the interface, bytes 1-4 the best DQSI and 5-8 the best DQSO of channels 0-3. Bytes
  // 9-16 and 17-24 hold the windows as low, high pairs, DQSI before DQSO: 1 + 4 + 4 + 8 + 8 = 25.
  // A test that changes bytes[1] therefore changes channel 0's best DQSI.
  return {8, 4, 5, 6, 7, 8, 9, 10, 11, 2, 8, 0, 15, 3, 9, 1, 10, 0, 15, 4, 12, 5, 6, 0, 15};
}

TEST(NandSweep, RecordFieldsAndSummaryText) {
  const NandSweepResult r = ParseNandSweepResult(SampleBytes().data());
  EXPECT_EQ(r.bInterface, 8);
  EXPECT_EQ(r.bBestDQSO[3], 11);
  EXPECT_EQ(r.bSafeDQSI[3][1], 10);
  EXPECT_EQ(r.bSafeDQSO[2][0], 5);
  // Each word is one channel's current setting, DQSI in bits 0-3 and DQSO in bits 24-27. All are 8
  // here, so the lone flag comes from one narrow DQSO window and not from an unusual setting.
  const NandSweepView view = EvaluateNandSweep(r, 8, {0x08000008, 0x08000008, 0x08000008, 0x08000008});
  EXPECT_EQ(view.InterfaceText, "ONFI 3.0");
  EXPECT_FALSE(view.InterfaceMismatch);
  // A width counts both ends, high - low + 1: window 2-8 gives 7 and 5-6 gives 2. Entries 0-3 are
  // the DQSI lanes, 4-7 the DQSO lanes, and SweepFlags uses the same order.
  EXPECT_EQ(view.SweepRangeWidth, (std::array<int32_t, 8>{7, 16, 7, 10, 16, 9, 2, 16}));
  // The best values are packed with channel 0 in the lowest byte, so 4, 5, 6, 7 reads 0x07060504.
  // The windows are printed in hex but the width after the comma in decimal.
  EXPECT_EQ(view.DQSSummaryText,
            "DQSI is 0x07060504\r\nDQSO is 0x0B0A0908\r\n \r\nSafe DQSI range:\r\n"
            "CH 0 is 0x02 ~ 0x08,7\r\nCH 1 is 0x00 ~ 0x0F,16\r\nCH 2 is 0x03 ~ 0x09,7\r\nCH 3 is 0x01 ~ 0x0A,10\r\n"
            " \r\nSafe DQSO range:\r\n"
            "CH 0 is 0x00 ~ 0x0F,16\r\nCH 1 is 0x04 ~ 0x0C,9\r\nCH 2 is 0x05 ~ 0x06,2\r\nCH 3 is 0x00 ~ 0x0F,16\r\n");
  // DQSO 8 lies outside channel 2's window 5-6.
  EXPECT_EQ(view.SweepFlags, (std::array<uint8_t, 8>{0, 0, 0, 0, 0, 0, 1, 0}));
}

TEST(NandSweep, CurrentSettingsOutsideTheirWindowAreFlaggedAndLogged) {
  std::string log;
  // The sink holds a reference to the local log, so it has to be taken out again before log goes
  // out of scope.
  platform::SetDebugOutputSink([&](std::string_view line) { log += line; });
  const NandSweepResult r = ParseNandSweepResult(SampleBytes().data());
  // DQSI 9 against 2-8 on channel 0; the ends of a window (3 and 9 on
  // channel 2) are in range; bits 4-7 and 28-31 are no part of the setting.
  const NandSweepView view = EvaluateNandSweep(r, 8, {0x05000009, 0x0400F0F0, 0x07000003, 0x05000009});
  platform::SetDebugOutputSink({});
  // Traced by channel: DQSI 9 is above 8 (flag 0); 0 in 0-15, 3 in 3-9 and 9 in 1-10 pass. DQSO 5
  // passes in 0-15, 4 is the low end of 4-12, 7 is above 6 (flag 6), and 5 passes in 0-15.
  EXPECT_EQ(view.SweepFlags, (std::array<uint8_t, 8>{1, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_NE(log.find("Default DQSI_DLY[0] is Out of Range!"), std::string::npos);
  EXPECT_NE(log.find("Default DQSO_DLY[2] is Out of Range!"), std::string::npos);
  EXPECT_EQ(log.find("Default DQSI_DLY[2]"), std::string::npos);
}

// The earlier edition flags a best setting far from its [Setting] default
// byte; the current setting words play no part.
TEST(NandSweep, EarlierEditionChecksTheBestSettingsAgainstTheDefaults) {
  const NandSweepResult r = ParseNandSweepResult(SampleBytes().data());  // best DQSI 4-7, DQSO 8-11
  const struct {
    // In order: the packed DQSI defaults, the packed DQSO defaults, channel 0 in the lowest byte,
    // and the distance a best setting may lie from its default. A distance equal to the limit
    // still passes: 6 against 8 with limit 2 is not flagged.
    SweepReference reference;
    std::array<uint8_t, 8> flags;
  } kReferences[] = {
      {{0x08080808, 0x08080808, 2}, {1, 1, 0, 0, 0, 0, 0, 1}},  // 4 and 5 below 6; 11 above 10
      {{0x07060504, 0x0B0A0908, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},  // each at its own default
      {{0x08080808, 0x08080808, 4}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {{0x00000000, 0xFFFFFFFF, 2}, {1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const auto& k : kReferences) {
    // A new log for each row, so that a message from one row cannot satisfy the search in the
    // next.
    std::string log;
    platform::SetDebugOutputSink([&](std::string_view line) { log += line; });
    const NandSweepView view = EvaluateNandSweepEarlier(r, 8, k.reference);
    platform::SetDebugOutputSink({});
    EXPECT_EQ(view.SweepFlags, k.flags) << std::hex << k.reference.defaultDqsi;
    // This wording belongs to the check of the current settings, which the earlier edition does
    // not make.
    EXPECT_EQ(log.find("Default DQS"), std::string::npos);
    // Both sides are booleans: the message for channel 0's DQSI must be there exactly when flag 0
    // is set, so a missing message and a surplus one both fail.
    EXPECT_EQ(log.find("######### - pNandSweepResult->bBestDQSI[0] is out of range!\n") != std::string::npos,
              k.flags[0] == 1);
  }
  // Interface 1 against the record's 8 is a mismatch, and channel 1's DQSI window 0-15 is a full
  // 16 wide.
  EXPECT_EQ(EvaluateNandSweepEarlier(r, 1, {}).SweepFlags[1], 1) << "the interface check stays";
}

TEST(NandSweep, InterfaceMismatchFlagsEveryFullWindowAndLabelsTheRest) {
  const NandSweepResult r = ParseNandSweepResult(SampleBytes().data());
  // A setting of 5 lies in all eight windows, 5-6 included, so the flags below come from the
  // mismatch alone. They fall on lanes 1, 4 and 7, the ones whose width is 16.
  const NandSweepView view = EvaluateNandSweep(r, 1, {0x05000005, 0x05000005, 0x05000005, 0x05000005});
  EXPECT_TRUE(view.InterfaceMismatch);
  EXPECT_EQ(view.SweepFlags, (std::array<uint8_t, 8>{0, 1, 0, 0, 1, 0, 0, 1}));
  // Window widths against DQSIORange 8: channel 0's 7 fails, channel 3's 10 passes.
  const LaneLabel flagged = LaneLabelOf(view, 1, 8);
  EXPECT_TRUE(flagged.outOfRangeVisible);
  EXPECT_FALSE(flagged.rangeVisible);
  const LaneLabel narrow = LaneLabelOf(view, 0, 8);
  EXPECT_EQ(narrow.rangeText, "DQSI[0] Range Fail!");
  EXPECT_EQ(narrow.colour, LaneLabelColour::Red);
  EXPECT_EQ(LaneLabelOf(view, 3, 8).rangeText, " ");
  EXPECT_EQ(LaneLabelOf(view, 3, 8).colour, LaneLabelColour::Teal);
  NandSweepView unflagged = view;
  // With the flag cleared, lane 7 falls through to its range text. Its width of 16 and the
  // mismatch are still in the view, so it reads as un-available although 16 is well over the
  // minimum of 2. Lanes 4-7 are named DQSO[0] to DQSO[3].
  unflagged.SweepFlags[7] = 0;
  EXPECT_EQ(LaneLabelOf(unflagged, 7, 2).rangeText, "DQSO[3] Un-available!");
  EXPECT_EQ(FlashInterfaceName(11), "Unknown");
}

TEST(NandSweep, UpdateKeepsTheMiddleBitsAndTheLastPortWins) {
  // DQSI replaces the low byte and DQSO the top byte; the 0x3456 between them stays.
  EXPECT_EQ(ApplySweptDelay(0x12345678, 0x05, 0x0A), 0x0A345605u);
  uint32_t* words = AP_FwSet.timing_setting_after_setfeature.dnphy_io_delay;
  std::fill_n(words, 4, 0x08ABCD08u);
  auto bytes = SampleBytes();
  ApplySweepToTimingSet(ParseNandSweepResult(bytes.data()));
  // Stands for a second port whose best DQSI on channel 0 is 12. The words are shared, so the
  // second call overwrites the first one's result: word 0 ends in 0x0C instead of 0x04.
  bytes[1] = 0x0C;
  ApplySweepToTimingSet(ParseNandSweepResult(bytes.data()));
  EXPECT_EQ(words[0], 0x08ABCD0Cu);
  EXPECT_EQ(words[3], 0x0BABCD07u);
}

TEST(NandSweep, SaveWritesFourKeysOfOneSectionAndKeepsTheRest) {
  TempFolder folder;
  const auto tmc = folder / "TMC.ini";
  {
    std::ofstream out(tmc, std::ios::binary);
    // The section already has one of the four keys, so the save must replace dnphy_io_delay[1] and
    // add the other three, leaving NPU and [OTHER] alone.
    out << "[TIMING_SETTING_AFTER_SETFEATURE_0208]\r\nNPU=200\r\ndnphy_io_delay[1]=0x1\r\n[OTHER]\r\nx=1\r\n";
  }
  // The timing mode and interface class pick the section to write: 2 and 8 give the ending 0208.
  AP_FwSet.bSet_Timingmode = 2;
  AP_FwSet.bIfClass = 8;
  uint32_t* words = AP_FwSet.timing_setting_after_setfeature.dnphy_io_delay;
  const uint32_t values[4] = {0x0A345605, 0x08080808, 0xFF0000AB, 0};
  std::copy_n(values, 4, words);
  ASSERT_EQ(SaveSweepToTmcIni(tmc), "");
  const TIniFile saved(tmc);
  const std::string section = TmcTimingSection(2, 8);
  EXPECT_EQ(section, "TIMING_SETTING_AFTER_SETFEATURE_0208");
  EXPECT_EQ(saved.ReadString(section, "dnphy_io_delay[0]", ""), "0x0A345605");
  EXPECT_EQ(saved.ReadString(section, "dnphy_io_delay[1]", ""), "0x08080808");
  EXPECT_EQ(saved.ReadString(section, "dnphy_io_delay[2]", ""), "0xFF0000AB");
  // A zero word is written out in full like the others; the empty default would show up here if
  // the key were left out.
  EXPECT_EQ(saved.ReadString(section, "dnphy_io_delay[3]", ""), "0x00000000");
  EXPECT_EQ(saved.ReadString(section, "NPU", ""), "200");
  EXPECT_EQ(saved.ReadString("OTHER", "x", ""), "1");
  // The result is an error text, empty on success. A folder that does not exist must give a text.
  EXPECT_NE(SaveSweepToTmcIni(folder / "missing" / "TMC.ini"), "");
}

// A TMC.ini reached through another user's link to a folder: the save is
// refused, naming the file and the link, and the file there stays.
TEST(NandSweep, SaveWritesNoTmcIniWhereAnotherUsersLinkLeads) {
  // Giving a link to another user needs root, so without it there is nothing to check.
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  TempFolder folder;
  const auto closed = folder / "closed", line = folder / "line";
  std::filesystem::create_directories(closed);
  ::chmod(closed.c_str(), 0700);
  // The section is the one the save would write to, so a save that followed the link would alter
  // this text.
  const std::string before = "[TIMING_SETTING_AFTER_SETFEATURE_0208]\r\nNPU=200\r\n";
  std::ofstream(closed / "TMC.ini", std::ios::binary) << before;
  ASSERT_EQ(::symlink(closed.c_str(), line.c_str()), 0);
  // lchown changes the owner of the link itself; chown would follow it and change the folder
  // instead.
  ASSERT_EQ(::lchown(line.c_str(), other_user::kUid, other_user::kUid), 0);
  AP_FwSet.bSet_Timingmode = 2;
  AP_FwSet.bIfClass = 8;
  const std::string told = SaveSweepToTmcIni(line / "TMC.ini");
  EXPECT_NE(told.find(platform::Quoted(line / "TMC.ini") + " is not written: another local user could choose"),
            std::string::npos)
      << told;
  // The number in the text is written out, so it has to match other_user::kUid.
  EXPECT_NE(told.find("the link " + platform::Quoted(line) + " on its way belongs to user 1234"), std::string::npos)
      << told;
  std::ifstream in(closed / "TMC.ini", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
}

}  // namespace

// One lane's verdict in both editions, by width, mismatch and DQSIORange.
TEST(NandSweep, LaneVerdictsOfBothEditions) {
  struct Case {
    int32_t width;
    bool mismatch;
    // The DQSIORange passed to the current edition; the earlier edition's function takes no
    // minimum and uses fixed limits.
    uint8_t minimum;
    const char* current;
    LaneLabelColour currentColour;
    const char* earlier;
    LaneLabelColour earlierColour;
  };
  using C = LaneLabelColour;
  // Current edition: a width below the minimum fails, 16 with a mismatch is un-available, the rest
  // is blank. Earlier edition: 7 and less fails, 8 to 10 warns, 11 passes, 16 is un-available.
  // Width -1 comes from a high end two below the low one, and must compare as signed: taken as
  // unsigned it would pass a minimum of 0.
  const Case cases[] = {
      {1, false, 2, "DQSI[0] Range Fail!", C::Red, "DQSI[0] Range Fail!", C::Red},
      {2, false, 2, " ", C::Teal, "DQSI[0] Range Fail!", C::Red},
      {0, false, 0, " ", C::Teal, "DQSI[0] Range Fail!", C::Red},     // width 0 passes DQSIORange 0
      {-1, false, 0, "DQSI[0] Range Fail!", C::Red, "DQSI[0] Range Fail!", C::Red},
      {7, false, 2, " ", C::Teal, "DQSI[0] Range Fail!", C::Red},
      {8, false, 2, " ", C::Teal, "DQSI[0] Range Warning!", C::Teal},
      {10, false, 2, " ", C::Teal, "DQSI[0] Range Warning!", C::Teal},
      {11, false, 2, " ", C::Teal, "DQSI[0] Range Pass!", C::Green},
      {16, false, 2, " ", C::Teal, "DQSI[0] Un-available!", C::Red},  // the earlier one ignores the interface
      {16, true, 2, "DQSI[0] Un-available!", C::Red, "DQSI[0] Un-available!", C::Red},
  };
  for (const Case& c : cases) {
    NandSweepView view;
    view.SweepRangeWidth[0] = c.width;
    view.InterfaceMismatch = c.mismatch;
    const LaneLabel current = LaneLabelOf(view, 0, c.minimum), earlier = EarlierLaneLabelOf(view, 0);
    EXPECT_EQ(current.rangeText, c.current) << c.width;
    EXPECT_EQ(current.colour, c.currentColour) << c.width;
    EXPECT_EQ(earlier.rangeText, c.earlier) << c.width;
    EXPECT_EQ(earlier.colour, c.earlierColour) << c.width;
  }
  NandSweepView flagged;
  // A flag wins over the width in both editions: lane 5 has the full 16, yet its range text is
  // hidden.
  flagged.SweepFlags[5] = 1;
  flagged.SweepRangeWidth[5] = 16;
  for (const LaneLabel& label : {LaneLabelOf(flagged, 5, 2), EarlierLaneLabelOf(flagged, 5)}) {
    EXPECT_TRUE(label.outOfRangeVisible);
    EXPECT_FALSE(label.rangeVisible);
  }
}
