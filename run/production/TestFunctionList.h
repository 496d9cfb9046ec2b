#pragma once
// The Test Items page's test-function list without widgets: which items it
// lists for the settings, how the operator's check marks become the items'
// enable bytes (with the Dram Test notice and the Download rule), and which
// option page and groups the selected item highlights.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct AP_INIState_t;
struct AP_RDT_Param_t;

inline constexpr int kTestEnableRows = 45;
inline constexpr const char* kDramTestNotice = "DramTest should be checked only on RQ47V01!";

// The test-item row (0-44) whose item name is `text` exactly, or -1.
int TestListRow(std::string_view text);

// The list for the settings, with each item's check mark from its enable
// byte. Clears the Dram Test (Check Power) enable byte when the drive has no
// DRAM (no power check), as the list's rebuild does.
struct TestListRebuild {
  std::vector<std::pair<std::string, bool>> entries;
  bool dramGroupEnabled = false;
  bool checkPowerGroupEnabled = false;  // only ever enables the group
  bool setMaxLbaGroupVisible = false;
};
TestListRebuild RebuildTestList(AP_INIState_t& settings, const AP_RDT_Param_t& rdt);

// The list's check marks into the enable bytes, item by item and row by
// row. In RIR (tool type item 0) outside God Mode "Download" stays checked
// while Preformat is enabled. The steps the window carries out, in order.
enum class TestListAction { DramNotice, CheckBeforeExecute };
struct TestListChecks {
  std::vector<bool> checks;  // the marks after the rule
  std::vector<TestListAction> actions;
};
TestListChecks ApplyTestListChecks(const std::vector<std::pair<std::string, bool>>& entries,
                                   std::span<uint8_t, kTestEnableRows> enable, int toolTypeIndex, bool godMode);

// The option groups of the Test Items page, in the order their colour is
// reset.
inline constexpr std::array<const char*, 8> kTestOptionGroups = {
    "FlashModule_GB", "FlashInterface_GB", "PFormatRadioGroup", "DummyProgram_Panel",
    "DummyProgram_CB", "DramTest_GB",      "SetMaxLba_GB",      "CheckPower_GB"};

// The captions of the hidden option pages, in page order.
inline constexpr std::array<const char*, 13> kTestOptionPages = {
    "OP_FlashModule",        "OP_PFormat",     "OP_Download",   "OP_FlashInterface", "OP_DownloadRDT",
    "OP_DramTest",           "OP_CheckIDEMACapacity",           "OP_RWTestPercentage", "OP_WTestFull",
    "OP_RWTestFull",         "OP_CheckSN",     "OP_CheckTemperature", "OP_SetMaxLBA"};

// The option page tabs to show and the groups to colour clInfoBk for the
// selected item (none selected: nothing). Every tab is hidden and every
// group reset before.
struct SubPageSelection {
  std::vector<int> shownPages;
  std::vector<std::string> highlighted;
};
SubPageSelection SelectSubPage(const std::string* selectedItem, const std::vector<std::string>& pageCaptions);
