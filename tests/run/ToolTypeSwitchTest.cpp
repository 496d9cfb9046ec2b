// The tool type switch's plain rules: the short lists, the ticks from the
// enable bytes, the control changes per mode, the loop edits' exit rule;
// and the timing type choice's steps and paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "BindingRecordsFixture.h"
#include "run/settings/BindingWords.h"
#include "run/settings/TmcTypeChange.h"
#include "run/settings/ToolTypeSwitch.h"

namespace {

using ToolListItems = std::vector<std::string>;

// Options that belong to one tool type are also switched on for the other: the first row has power
// on but lists no "Check Power", and the fourth has SMART on but lists no "Clear/Set SMART". For
// tool type 1 the last entry depends on two values: sorting mode 3 with RDTStop 0 gives "Sorting
// SATA Link", while RDTStop 1 or mode 4 gives "Check RDT FW".
TEST(ToolTypeSwitch, ListsOfEachToolType) {
  struct Case {
    int toolType;
    uint8_t dram, smart, power, sortingMode, rdtStop;
    ToolListItems expected;
  };
  const Case cases[] = {
      {0, 1, 0, 1, 0, 1,
       {"Flash Module Test", "Bus Interface Test", "Flash Interface Test", "Dram Test", "Preformat", "Download",
        "R/W Test", "Check Tables"}},
      {0, 0, 1, 0, 0, 1,
       {"Flash Module Test", "Bus Interface Test", "Flash Interface Test", "Preformat", "Download", "R/W Test",
        "Check Tables", "Clear/Set SMART"}},
      {1, 0, 0, 1, 3, 0,
       {"Flash Module Test", "Bus Interface Test", "Flash Interface Test", "Check Power", "Erase Result Blocks",
        "Erase All Blocks", "Download", "Sorting SATA Link"}},
      {1, 1, 1, 0, 3, 1,
       {"Flash Module Test", "Bus Interface Test", "Flash Interface Test", "Dram Test", "Erase Result Blocks",
        "Erase All Blocks", "Download", "Check RDT FW"}},
      {1, 0, 0, 0, 4, 0,
       {"Flash Module Test", "Bus Interface Test", "Flash Interface Test", "Erase Result Blocks", "Erase All Blocks",
        "Download", "Check RDT FW"}},
  };
  for (const Case& c : cases) {
    Records r;
    r.settings->bDramOnboard = c.dram;
    r.settings->bEnSMARTCheck = c.smart;
    r.settings->bEnCheckPower = c.power;
    r.rdt.RunSortingMode = c.sortingMode;
    r.rdt.RDTStop = c.rdtStop;
    EXPECT_EQ(ToolTypeListItems(c.toolType, *r.settings, r.rdt), c.expected) << "tool type " << c.toolType;
  }
}

TEST(ToolTypeSwitch, TicksFollowTheRowOfTheExactName) {
  uint8_t enable[kTestEnableRows] = {};
  enable[1] = 1;   // Flash Module Test
  enable[10] = 0;  // Download
  // The first two ticks start as the opposite of their enable bytes, so a result that merely kept
  // its input would fail. "download" differs from the row's name only in case and must therefore
  // keep its tick.
  const auto ticked = TickFromEnableBytes({{"Flash Module Test", false}, {"Download", true}, {"download", true}, {"No Such", false}},
                                          std::span<const uint8_t, kTestEnableRows>(enable));
  const std::vector<std::pair<std::string, bool>> expected = {
      {"Flash Module Test", true}, {"Download", false}, {"download", true}, {"No Such", false}};
  EXPECT_EQ(ticked, expected) << "a name that matches no row keeps its tick";
}

// Compares the whole change, value and page number included, whereas ChangesControl looks only at
// the name and property. The second suits checks that a property is left alone, whichever value it
// might have been given.
bool HasControlChange(const ControlChanges& changes, const ControlChange& change) {
  return std::find(changes.begin(), changes.end(), change) != changes.end();
}
bool ChangesControl(const ControlChanges& changes, const std::string& name, ControlProp prop) {
  return std::any_of(changes.begin(), changes.end(), [&](const ControlChange& c) { return c.name == name && c.prop == prop; });
}

TEST(ToolTypeSwitch, ControlChangesOfEachMode) {
  // The last number picks a page of kSettingPages; the tab checks below use 0 and 8 in the same
  // place.
  const ControlChange sysFwEnabled{kSettingPages, ControlProp::PageEnabled, true, 4};
  const ControlChange sysFwDisabled{kSettingPages, ControlProp::PageEnabled, false, 4};
  // The first value is the mode. The second has to be true for any page's enabled state to change,
  // which the locked cases further down show by passing false.
  const ControlChanges rir = ToolModeControlChanges({0, true, false, true, true});
  EXPECT_TRUE(HasControlChange(rir, {"PFormatRadioGroup", ControlProp::Enabled, true}));
  EXPECT_TRUE(HasControlChange(rir, {"PFormatRadioGroup_Item0", ControlProp::Enabled, false}));
  EXPECT_TRUE(HasControlChange(rir, {"PFormatRadioGroup_Item2", ControlProp::Enabled, true}));
  EXPECT_TRUE(HasControlChange(rir, {"ChecktPro_CB", ControlProp::Visible, false}));
  EXPECT_TRUE(HasControlChange(rir, sysFwEnabled));
  EXPECT_TRUE(HasControlChange(rir, {kSettingPages, ControlProp::TabVisible, true, 0}));
  EXPECT_TRUE(HasControlChange(rir, {kSettingPages, ControlProp::TabVisible, false, 8}));
  // The highlight comes after every group's reset.
  EXPECT_EQ(rir[8], (ControlChange{"FlashModule_GB", ControlProp::InfoColour, true}));

  const ControlChanges sort = ToolModeControlChanges({1, true, true, true, false});
  EXPECT_TRUE(HasControlChange(sort, {"PFormatRadioGroup", ControlProp::Enabled, false}));
  EXPECT_FALSE(ChangesControl(sort, "PFormatRadioGroup_Item0", ControlProp::Enabled)) << "SORT leaves the items as they are";
  EXPECT_TRUE(HasControlChange(sort, {"Select_M26N28_RG", ControlProp::Visible, true}));
  EXPECT_TRUE(HasControlChange(sort, sysFwDisabled));
  EXPECT_TRUE(HasControlChange(sort, {kSettingPages, ControlProp::TabVisible, false, 0}));

  for (uint8_t mode : {0, 1})
    EXPECT_FALSE(ChangesControl(ToolModeControlChanges({mode, false, true, true, false}), kSettingPages, ControlProp::PageEnabled))
        << "locked settings keep every page's state, mode " << int(mode);
  // Mode 7 is neither 0 nor 1, so the radio group and the pages keep their state even though the
  // settings are not locked.
  const ControlChanges other = ToolModeControlChanges({7, true, true, true, true});
  EXPECT_FALSE(ChangesControl(other, "PFormatRadioGroup", ControlProp::Enabled));
  EXPECT_FALSE(ChangesControl(other, kSettingPages, ControlProp::PageEnabled));
}

// An empty edit becomes 1. If both then hold 0, the non-SLC edit is raised to 1, so at least one
// loop is left; "0" and "4" stay as they are because the sum is already above 0. The total is the
// sum after these corrections: "3" and "" give 3 + 1 = 4.
TEST(ToolTypeSwitch, LoopEditsOnExit) {
  struct Case {
    const char *nonSlc, *slc, *outNonSlc, *outSlc, *total;
  };
  const Case cases[] = {
      {"0", "0", "1", "0", "1"}, {"", "", "1", "1", "2"}, {"3", "", "3", "1", "4"},
      {"2", "5", "2", "5", "7"}, {"0", "4", "0", "4", "4"},
  };
  for (const Case& c : cases) {
    const NandLoopEdits out = LoopEditsOnExit(c.nonSlc, c.slc);
    EXPECT_EQ(out.nonSlc, c.outNonSlc) << c.nonSlc << "+" << c.slc;
    EXPECT_EQ(out.slc, c.outSlc) << c.nonSlc << "+" << c.slc;
    EXPECT_EQ(out.total, c.total) << c.nonSlc << "+" << c.slc;
  }
  EXPECT_THROW(LoopEditsOnExit("x", "1"), ConversionError);
  // Trailing letters are refused; the leading 1 is not taken on its own.
  EXPECT_THROW(LoopEditsOnExit("1", "1y"), ConversionError);
}

// The timing type's steps, recorded.
class RecordedTmcSteps : public TmcTypeSteps {
 public:
  // The answers the steps give to SelectTMCType; a test sets them before the call to choose the
  // outcome.
  bool sectionThere = true, binThere = true;
  // One entry for each step in the order it was called, so comparing the list checks order and
  // repeats as well as presence.
  std::vector<std::string> calls;
  bool SectionExists(const std::string& section) override {
    calls.push_back("exists " + section);
    return sectionThere;
  }
  void ReadTmc() override { calls.emplace_back("read"); }
  void SelectFirstType() override { calls.emplace_back("item 0"); }
  void ShowNote() override { calls.emplace_back("note"); }
  bool CommandBinExists(std::string& shown) override {
    // The path is filled in even when the answer is false, because the error box quotes it.
    shown = "/prog/BIN/x.bin";
    calls.emplace_back("bin");
    return binThere;
  }
  void Message(const std::string& text) override { calls.push_back("message " + text); }
  void ErrorBox(const std::string& text) override { calls.push_back("error " + text); }
  void BinFileCheck() override { calls.emplace_back("check"); }
};

// The section name ends in the item and the interface class as two digits each: item 42 with class
// 8 gives 4208. A missing section resets the type to 0 before the settings are read. A missing
// command file is noticed only after reading, so the reset is followed by a second read and note,
// but the file is not looked for again. The file check ends all three sequences.
TEST(TmcTypeChange, StepsForEachOutcome) {
  struct Case {
    int item;
    uint8_t ifClass;
    bool section, bin;
    uint8_t mode;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {3, 1, true, true, 3,
       {"exists TIMING_SETTING_AFTER_SETFEATURE_0301", "read", "note", "bin", "check"}},
      {42, 8, false, true, 0,
       {"exists TIMING_SETTING_AFTER_SETFEATURE_4208",
        "message [TIMING_SETTING_AFTER_SETFEATURE_4208] is not exist! Please check TMC setting, Reset to 0", "item 0",
        "read", "note", "bin", "check"}},
      {5, 2, true, false, 0,
       {"exists TIMING_SETTING_AFTER_SETFEATURE_0502", "read", "note", "bin",
        "error The \"/prog/BIN/x.bin\" file cann't be found!\n", "item 0", "read", "note", "check"}},
  };
  for (const Case& c : cases) {
    RecordedTmcSteps steps;
    steps.sectionThere = c.section;
    steps.binThere = c.bin;
    // No case expects 99, so a mode that was never written shows up.
    uint8_t mode = 99;
    SelectTMCType(c.item, mode, c.ifClass, steps);
    EXPECT_EQ(mode, c.mode) << c.item;
    EXPECT_EQ(steps.calls, c.calls) << c.item;
  }
}

TEST(TmcTypeChange, CommandBinStaysInTheProgramFolder) {
  // Only the first four characters of the part name are used, and the numbers are padded to three
  // digits, so 3 and 200 give the folder 003_200.
  EXPECT_EQ(DefaultCommandBinName("B27B8T", 3, 200, "sdr_cmd.bin"), "BIN\\B27B\\003_200\\B27B_003_sdr_cmd.bin");
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "tmc_bin_folder";
  // A folder left by an aborted run could hold a file that makes the lookup succeed for the wrong
  // reason.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "bin" / "B27B" / "003_200");
  // Folder and file differ in letter case from the name built above, "bin" for "BIN" and "b27b"
  // for "B27B", so an exact lookup would miss them on a case-sensitive file system.
  std::ofstream(folder / "bin" / "B27B" / "003_200" / "b27b_003_SDR_CMD.bin") << "x";
  const auto found = DefaultCommandBinPath(folder, "B27B8T", 3, 200, "sdr_cmd.bin");
  ASSERT_TRUE(found);
  EXPECT_TRUE(std::filesystem::is_regular_file(*found)) << "found ignoring case";
  // The ".." parts would lead out of the program folder, so no path is returned.
  EXPECT_FALSE(DefaultCommandBinPath(folder, "B27B", 3, 200, "x\\..\\..\\..\\..\\..\\etc\\passwd"));
  std::filesystem::remove_all(folder);
}

}  // namespace
