/*
 * Checks the die map's rules without a window: die boxes, the map click, the CE row buttons and
 * the save. The functions under test work on the global AP_INIState and reach the controls through
 * step interfaces, which recorders here implement by logging each call, so a test can compare a
 * whole sequence at once. The global g_bDieMapUnsaved ties the parts together: a die edit raises
 * it, a map click holds it while its steps run, and a save drops it before the PARA file is read.
 * Since both globals outlive a test, the fixture resets them.
 */
#include "run/settings/DieMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/DebugOutput.h"
#include "settings/ApIniState.h"
#include "settings/FwSet.h"

namespace {

struct CapturedLog {
  std::string text;
  // The sink holds a pointer to this object, so the destructor has to take it out before the text
  // goes away.
  CapturedLog() { platform::SetDebugOutputSink([this](std::string_view line) { text += line; }); }
  ~CapturedLog() { platform::SetDebugOutputSink({}); }
};

struct DieMapFixture : ::testing::Test {
  void SetUp() override {
    // The settings are one global for the whole program; starting from zeros keeps a test from
    // depending on what ran before it, and fields a test does not set are 0.
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    g_bDieMapUnsaved = 0;
  }
  void TearDown() override { g_bDieMapUnsaved = 0; }
  AP_INIState_t& s = AP_INIState;
};

// Records every step with the unsaved flag it saw.
struct RecordingMapClick : MapClickSteps {
  std::vector<std::string> log;
  // Bit n stands for box n. By default all four channels and all eight banks are ticked, so a
  // click gets past the empty-map checks unless a test clears them.
  uint8_t channels = 0x0F, banks = 0xFF, cellType = 2;
  // A trailing star means the unsaved flag was up when the step ran.
  void Note(const std::string& step) { log.push_back(step + (g_bDieMapUnsaved ? "*" : "")); }
  bool ChannelBox(int c) override { return channels >> c & 1; }
  bool BankBox(int e) override { return banks >> e & 1; }
  void Message(const std::string& text) override { Note("msg " + text); }
  void FlashInfoChange() override { Note("flash"); }
  uint8_t CellType() override { return cellType; }
  void UpdateStruct2UI() override { Note("fill"); }
  void ShowCapacity(const std::string& text) override { Note("edit " + text); }
  void CalcCapacity() override { Note("calc"); }
  void BinFileChk() override { Note("bincheck"); }
};

}  // namespace

TEST_F(DieMapFixture, DieBoxTakesPhysicalValueOrSwitchesOff) {
  s.bBank_Ch_Ph[1][3] = 0x13;
  DieBoxChanged(s, 1, 3, false);
  EXPECT_EQ(s.bBank_Ch_UI[1][3], kDieOff);
  EXPECT_EQ(g_bDieMapUnsaved, 1);
  // Switching off overwrites only the UI value; the physical table keeps 0x13, and ticking the box
  // again copies it back.
  DieBoxChanged(s, 1, 3, true);
  EXPECT_EQ(s.bBank_Ch_UI[1][3], 0x13);
}

TEST(DieMapRules, CbThresholdTable) {
  // Below four dies the threshold is twice the count, unless QDP is set, which keeps the count: 3
  // dies give 6, or 3 with QDP. Four and eight stay as they are, and no dies give 0.
  struct Case { uint8_t dies; bool qdp; uint8_t expected; } cases[] = {
      {4, false, 4}, {4, true, 4}, {8, false, 8}, {3, false, 6}, {3, true, 3},
      {2, false, 4}, {2, true, 2}, {1, false, 2}, {1, true, 2}, {0, false, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AutoCbThreshold(c.dies, c.qdp), c.expected) << int(c.dies) << " qdp " << c.qdp;
}

TEST(DieMapRules, PseudoSlcCapacityTable) {
  // Pseudo-SLC divides by four for cell type 3 (960 / 4 = 240) and by three for the other types
  // tried (960 / 3 = 320).
  EXPECT_EQ(CapacityEditText(MapClickCapacity(960.0f, true, 3)), "240.0");
  EXPECT_EQ(CapacityEditText(MapClickCapacity(960.0f, true, 2)), "320.0");
  EXPECT_EQ(CapacityEditText(MapClickCapacity(960.0f, true, 0)), "320.0");
  EXPECT_EQ(CapacityEditText(MapClickCapacity(960.0f, false, 3)), "960.0");
  // The text has one decimal and is padded to four characters, so a short value gets a leading
  // blank.
  EXPECT_EQ(CapacityEditText(3.2f), " 3.2");
}

TEST_F(DieMapFixture, MapClickRunsItsStepsInOrderWithTheFlagHeld) {
  s.EnAutoGet_CBTh = 1;
  s.bDieNumCount = 3;
  s.bQDP = 1;
  s.bEnPureSLC = 1;
  s.fDieCapacity = 960.0f;
  RecordingMapClick steps;
  steps.channels = 0b0101;
  steps.banks = 0b1;
  steps.cellType = 3;
  RunMapClick(s, steps);
  // The flag was 0 before the click, so the star on every step shows that the click itself raised
  // it; the last check below shows it dropped again.
  EXPECT_EQ(steps.log, (std::vector<std::string>{"flash*", "fill*", "edit 240.0*", "calc*", "bincheck*"}));
  EXPECT_EQ(s.bCB_Threshold, 3);
  EXPECT_FLOAT_EQ(s.fIDEMACapacity, 240.0f);
  EXPECT_EQ(std::vector<int>(s.bCHMP_CB, s.bCHMP_CB + 4), (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(std::vector<int>(s.bCEMP_CB, s.bCEMP_CB + 8), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(g_bDieMapUnsaved, 0);
}

TEST_F(DieMapFixture, MapClickWithAnEmptyMapOnlyComplains) {
  struct Case { uint8_t channels, banks; std::vector<std::string> log; } cases[] = {
      {0, 0xFF, {"msg Please check CH map Check box!*"}},
      {0x0F, 0, {"msg Please check CE map Check box!*"}},
      {0, 0, {"msg Please check CH map Check box!*", "msg Please check CE map Check box!*"}},
  };
  for (const Case& c : cases) {
    s.EnAutoGet_CBTh = 1;
    s.bDieNumCount = 4;
    // With automatic threshold on, four dies would give 4. The 9, like the 12.5 below, survives
    // only if the click stops before it changes any setting.
    s.bCB_Threshold = 9;
    s.fIDEMACapacity = 12.5f;
    g_bDieMapUnsaved = 1;  // a pending die edit stays pending
    RecordingMapClick steps;
    steps.channels = c.channels;
    steps.banks = c.banks;
    RunMapClick(s, steps);
    EXPECT_EQ(steps.log, c.log);
    EXPECT_EQ(s.bCB_Threshold, 9);
    EXPECT_FLOAT_EQ(s.fIDEMACapacity, 12.5f);
    EXPECT_EQ(g_bDieMapUnsaved, 1);
  }
}

TEST_F(DieMapFixture, MapClickClearsTheFlagWhenAStepThrows) {
  struct Throwing : RecordingMapClick {
    // This step comes after the flag is raised, so the flag has to be dropped on the way out of an
    // exception too, or the map would look unsaved from then on.
    void CalcCapacity() override { throw std::invalid_argument("capacity"); }
  } steps;
  EXPECT_THROW(RunMapClick(s, steps), std::invalid_argument);
  EXPECT_EQ(g_bDieMapUnsaved, 0);
}

namespace {

struct RecordingRow : DieRowControls {
  std::vector<std::tuple<int, int, int, bool>> set;  // channel, bank, LUN (-1: the die box), state
  void SetDieBox(int c, int e, bool on) override { set.emplace_back(c, e, -1, on); }
  void SetLunBox(int c, int e, int l, bool on) override { set.emplace_back(c, e, l, on); }
};

}  // namespace

TEST_F(DieMapFixture, CeRowButtonsSkipMissingDiesAndTickOnlyTheDiesLuns) {
  for (int c = 0; c < 4; ++c) {
    s.bBank_Ch_UI[c][2] = static_cast<uint8_t>(c << 4 | 2);
    s.bLunMap[c][2] = 2;
  }
  // Channel 1 keeps its LUN count of 2, so it is the missing die, not an empty LUN map, that must
  // make the buttons skip it.
  s.bBank_Ch_UI[1][2] = kNoDie;
  s.bLunMap[3][2] = 9;  // more than a die has: four at most
  RecordingRow tick;
  CeRowTick(s, 2, tick);
  using T = std::tuple<int, int, int, bool>;
  EXPECT_EQ(tick.set, (std::vector<T>{{0, 2, -1, true}, {0, 2, 0, true}, {0, 2, 1, true},
                                      {2, 2, -1, true}, {2, 2, 0, true}, {2, 2, 1, true},
                                      {3, 2, -1, true}, {3, 2, 0, true}, {3, 2, 1, true}, {3, 2, 2, true}, {3, 2, 3, true}}));
  RecordingRow clear;
  CeRowClear(s, 2, clear);
  // Clearing ignores the LUN counts and switches off all four LUN boxes of a die: three dies x (1
  // die box + 4 LUN boxes) = 15, where ticking made 11 calls.
  EXPECT_EQ(clear.set.size(), 15u);
  for (const T& t : clear.set) {
    EXPECT_NE(std::get<0>(t), 1);
    EXPECT_FALSE(std::get<3>(t));
  }
}

namespace {

struct RecordingSave : DieMapSaveSteps {
  std::vector<std::string> log;
  std::set<std::tuple<int, int, int>> ticked;
  int tmcIndex = 2;
  uint16_t defRatio = 30;
  // Must be set before a save runs, as the PARA and capacity steps write their results through it.
  AP_INIState_t* s = nullptr;
  bool Ticked(int c, int e, int l) override { return ticked.count({c, e, l}) != 0; }
  int TmcTypeIndex() override { return tmcIndex; }
  // Raises the flag as a die edit does; the plain "para" the tests expect next shows that the save
  // clears it between the two steps.
  void SetDieReMapPara() override { log.push_back("remap"); g_bDieMapUnsaved = 1; }
  void ReadParaIni() override {
    log.push_back(g_bDieMapUnsaved ? "para*" : "para");
    // Stands for the capacity the PARA file brings, so "edit 480.0" can only appear if the edit is
    // filled after the read.
    s->fDieCapacity = 480.0f;
  }
  void ShowCapacity(const std::string& text) override { log.push_back("edit " + text); }
  void CalcCapacity() override { log.push_back("calc"); s->DefRatio = defRatio; }
  void ShowTmcType(int index) override { log.push_back("tmc " + std::to_string(index)); }
  void ShowTmcNote() override { log.push_back("note"); }
  void Message(const std::string& text) override { log.push_back("msg " + text); }
};

}  // namespace

TEST_F(DieMapFixture, SaveStoresTheLunMapAfterTheCapacityAndTmcSteps) {
  AP_FwSet_t fw{};
  fw.bSet_Timingmode = 7;  // what the PARA file would have put there
  RecordingSave steps;
  steps.s = &s;
  steps.ticked = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}};
  CapturedLog lines;
  RunDieMapSave(s, fw, steps, false);
  EXPECT_EQ(steps.log, (std::vector<std::string>{"remap", "para", "edit 480.0", "calc", "tmc 2", "note"}));
  EXPECT_EQ(s.bSetIF, 2);
  EXPECT_EQ(fw.bSet_Timingmode, 2);
  // A channel's word has four bits per bank, so a LUN's bit is bank x 4 + LUN: bits 0 and 1 for
  // bank 0 and bit 4 for bank 1 give 0x13. The log prints it in hexadecimal without a prefix.
  EXPECT_EQ(s.LunMapSet[0], 0x13u);
  EXPECT_EQ(s.LunMapSet[1] | s.LunMapSet[2] | s.LunMapSet[3], 0u);
  EXPECT_NE(lines.text.find("LunMapSet[0]=13 \n"), std::string::npos);
  EXPECT_NE(lines.text.find("LunMapSet[3]=0 \n"), std::string::npos);
}

TEST_F(DieMapFixture, SaveAboveThousandPerMilleKeepsTheLunMap) {
  AP_FwSet_t fw{};
  s.LunMapSet[0] = 0xF;
  RecordingSave steps;
  steps.s = &s;
  // One above the highest ratio accepted. It is set by the capacity step, so the refusal comes
  // only after the capacity and TMC steps have run.
  steps.defRatio = 1001;
  steps.tmcIndex = -1;  // a combo that selects nothing keeps the type
  s.bSetIF = 1;
  // Stored, this tick would make the word 1, so the 0xF left in place shows that the store was
  // skipped.
  steps.ticked = {{0, 0, 0}};
  RunDieMapSave(s, fw, steps, /*keepCapacityEdit=*/true);
  EXPECT_EQ(steps.log, (std::vector<std::string>{"remap", "para", "calc", "tmc 1", "note",
                                                 "msg wDefectRation(1001) > 1000 ,Please check IDEMA or other setting"}));
  EXPECT_EQ(s.LunMapSet[0], 0xFu);
  EXPECT_EQ(g_bDieMapUnsaved, 0);
}
