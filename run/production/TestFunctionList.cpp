/*
 * Turns settings into the list of test items and the operator's marks back into enable bytes.
 * RebuildTestList walks one ordered table of conditions, ApplyTestListChecks finds each entry's
 * row again by its name, and SelectSubPage matches the selected name to an option page. The item
 * names of tbl_TestItem are the key that joins these steps, so a name changed there must also
 * change in the string literals here.
 */
#include "run/production/TestFunctionList.h"

#include <cstring>

#include "run/production/TestItems.h"
#include "settings/ApIniState.h"
#include "settings/RDTParam.h"

namespace {

// The view points into the global table, so it stays valid; strnlen stops at the field's end
// should a name fill it.
std::string_view ItemName(int row) {
  const TestItemInfo& info = tbl_TestItem[static_cast<size_t>(row)];
  return {info.szItemName, strnlen(info.szItemName, sizeof info.szItemName)};
}

// The condition decides only whether an item is listed; its check mark comes from the enable byte.
// A plain function pointer is enough because none of the lambdas captures anything.
struct Listed {
  int row;
  bool (*when)(const AP_INIState_t&, const AP_RDT_Param_t&);
};

bool Always(const AP_INIState_t&, const AP_RDT_Param_t&) { return true; }
bool Rir(const AP_INIState_t& s, const AP_RDT_Param_t&) { return s.bToolMode == 0; }
bool Sort(const AP_INIState_t& s, const AP_RDT_Param_t&) { return s.bToolMode == 1; }
// Also used negated for Check RDT FW, so in tool mode 1 exactly one of the two is listed.
// RunSortingMode 3 with RDTStop 0 lists Sorting SATA Link; the same mode with RDTStop 1 lists
// Check RDT FW.
bool SataLink(const AP_INIState_t& s, const AP_RDT_Param_t& r) {
  return s.bToolMode == 1 && (r.RunSortingMode == 1 || r.RunSortingMode == 3) && r.RDTStop == 0;
}

// The list in its order, each item with the condition that lists it.
constexpr Listed kListed[] = {
    {ROW_FLASH_MODULE, Always},
    {ROW_REBUILD_BAD_BLOCK,
     [](const AP_INIState_t& s, const AP_RDT_Param_t&) {
       // With UpdateFirmwareA2B set the item is listed even when its enable byte is 0, and then
       // appears unticked.
       return s.enTestItemIndex[ROW_REBUILD_BAD_BLOCK] != 0 || s.UpdateFirmwareA2B != 0;
     }},
    {ROW_BUS_INTERFACE, Always},
    {ROW_FLASH_INTERFACE, Always},
    {ROW_DRAM, [](const AP_INIState_t& s, const AP_RDT_Param_t&) { return s.bDramOnboard != 0; }},
    {ROW_PREFORMAT, Rir},
    {ROW_CHECK_POWER, [](const AP_INIState_t& s, const AP_RDT_Param_t&) { return s.bToolMode == 1 && s.bEnCheckPower != 0; }},
    {ROW_ERASE_RESULT_BLOCKS, Sort},
    {ROW_ERASE_ALL_BLOCKS, Sort},
    {ROW_DOWNLOAD, Always},
    {ROW_SORTING_SATA_LINK, SataLink},
    {ROW_CHECK_RDT_FW, [](const AP_INIState_t& s, const AP_RDT_Param_t& r) { return s.bToolMode == 1 && !SataLink(s, r); }},
    {ROW_UPLOAD, [](const AP_INIState_t& s, const AP_RDT_Param_t&) { return s.enTestItemIndex[ROW_UPLOAD] != 0; }},
    {ROW_RW_TEST, Rir},
    {ROW_CHECK_TABLES, Rir},
    {ROW_CLEAR_SMART, [](const AP_INIState_t& s, const AP_RDT_Param_t&) { return s.bToolMode == 0 && s.bEnSMARTCheck != 0; }},
    {ROW_WRITE_PPID, [](const AP_INIState_t& s, const AP_RDT_Param_t&) { return s.enTestItemIndex[ROW_WRITE_PPID] != 0; }},
    {ROW_SET_MAX_LBA, [](const AP_INIState_t& s, const AP_RDT_Param_t&) { return s.enTestItemIndex[ROW_SET_MAX_LBA] != 0; }},
    {ROW_MODIFY_DEVICE_INFO,
     [](const AP_INIState_t& s, const AP_RDT_Param_t&) { return s.enTestItemIndex[ROW_MODIFY_DEVICE_INFO] != 0; }},
    {ROW_COPY_IMAGE, [](const AP_INIState_t& s, const AP_RDT_Param_t&) { return s.enTestItemIndex[ROW_COPY_IMAGE] != 0; }},
    {ROW_CHECK_TEMPERATURE,
     [](const AP_INIState_t& s, const AP_RDT_Param_t&) { return s.enTestItemIndex[ROW_CHECK_TEMPERATURE] != 0; }},
};

struct SubPageEntry {
  const char* item;
  const char* page;
  std::vector<std::string> groups;
};

// Built on the first call and shared afterwards.
const std::vector<SubPageEntry>& SubPageEntries() {
  // "OP_PowerTest" and "OP_CopyImage" name no page of the form: their items
  // highlight nothing.
  static const std::vector<SubPageEntry> entries = {
      {"Flash Module Test", "OP_FlashModule", {"FlashModule_GB"}},
      {"Flash Interface Test", "OP_FlashInterface", {"FlashInterface_GB"}},
      {"Dram Test", "OP_DramTest", {"DramTest_GB"}},
      {"Check Power", "OP_PowerTest", {"CheckPower_GB"}},
      {"Preformat", "OP_PFormat", {"DummyProgram_Panel", "DummyProgram_CB", "PFormatRadioGroup"}},
      {"Download", "OP_Download", {}},
      {"Copy Image", "OP_CopyImage", {}},
      {"Check Temperature", "OP_CheckTemperature", {}},
      {"Set Max LBA", "OP_SetMaxLBA", {"SetMaxLba_GB"}},
  };
  return entries;
}

}  // namespace

// Rows without a name are skipped, so an empty text gives -1 instead of matching row 0. Names
// beyond the enable rows, such as "Dram 1 Test", also give -1.
int TestListRow(std::string_view text) {
  for (int r = 0; r < kTestEnableRows; ++r)
    if (!ItemName(r).empty() && ItemName(r) == text) return r;
  return -1;
}

TestListRebuild RebuildTestList(AP_INIState_t& s, const AP_RDT_Param_t& rdt) {
  TestListRebuild out;
  for (const Listed& item : kListed) {
    if (!item.when(s, rdt)) continue;
    out.entries.emplace_back(std::string(ItemName(item.row)), s.enTestItemIndex[item.row] != 0);
  }
  out.dramGroupEnabled = s.bDramOnboard != 0;
  // Clearing the byte after the list is built is harmless to the entries: with no DRAM the item
  // was not listed above. The same holds for Check Power below.
  if (!out.dramGroupEnabled) s.enTestItemIndex[ROW_DRAM] = 0;
  out.checkPowerGroupEnabled = s.bEnCheckPower != 0;
  if (!out.checkPowerGroupEnabled) s.enTestItemIndex[ROW_CHECK_POWER] = 0;
  out.setMaxLbaGroupVisible = s.enTestItemIndex[ROW_SET_MAX_LBA] != 0;
  return out;
}

// Entries are handled in list order, which matters for Download: RebuildTestList puts Preformat
// before it, so the Preformat byte already holds the new mark when the rule reads it. With
// Preformat ticked and Download unticked, Preformat's byte becomes 1, and Download's mark and byte
// are then set back to 1.
TestListChecks ApplyTestListChecks(const std::vector<std::pair<std::string, bool>>& entries,
                                   std::span<uint8_t, kTestEnableRows> enable, int toolTypeIndex, bool godMode) {
  TestListChecks out;
  for (const auto& entry : entries) out.checks.push_back(entry.second);
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].first;
    const int itemRow = TestListRow(name);
    // A name that is no test item has itemRow -1 and matches no row, so it changes no byte. Items
    // absent from the entries keep theirs, apart from the Download rule's own byte.
    for (int r = 0; r < kTestEnableRows; ++r) {
      const bool belongs = r == itemRow;
      if (belongs) {
        // Must come before the byte is overwritten below: the notice is due only when the mark
        // goes from off to on, not on each pass with the item already ticked.
        if (name == "Dram Test" && enable[static_cast<size_t>(r)] == 0 && out.checks[i])
          out.actions.push_back(TestListAction::DramNotice);
        enable[static_cast<size_t>(r)] = out.checks[i] ? 1 : 0;
      }
      // Not tied to the entry's own row, so it already takes effect at row 0. By the time the row
      // matches, the mark is corrected and the byte written above agrees with it.
      if (toolTypeIndex == 0 && name == "Download" && !godMode) {
        const bool kept = out.checks[i] || enable[ROW_PREFORMAT] == 1;
        enable[ROW_DOWNLOAD] = kept ? 1 : 0;
        out.checks[i] = kept;
      }
      // Queued whether the item is ticked or not, once for each of these entries.
      if (belongs && (name == "Download" || name == "Upload" || name == "Check Tables"))
        out.actions.push_back(TestListAction::CheckBeforeExecute);
    }
  }
  return out;
}

// Page numbers are positions in pageCaptions, and groups are added only when the page is found
// there. With kTestOptionPages as captions, "Preformat" gives page 1 and its three groups.
SubPageSelection SelectSubPage(const std::string* selected, const std::vector<std::string>& pageCaptions) {
  SubPageSelection out;
  if (!selected) return out;
  for (size_t j = 0; j < pageCaptions.size(); ++j)
    for (const SubPageEntry& e : SubPageEntries()) {
      if (*selected != e.item || pageCaptions[j] != e.page) continue;
      out.shownPages.push_back(static_cast<int>(j));
      for (const std::string& g : e.groups) out.highlighted.push_back(g);
    }
  return out;
}
