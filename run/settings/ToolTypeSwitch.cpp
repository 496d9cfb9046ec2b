/*
 * Works out what the tool type switch and the loop edits should show, as plain lists and texts
 * that the caller applies. The test list and its ticks are separate steps: ToolTypeListItems gives
 * the texts, and TickFromEnableBytes matches such texts to rows of the enable bytes. Nothing here
 * keeps state or touches a control.
 */
#include "run/settings/ToolTypeSwitch.h"

#include "run/settings/BindingWords.h"
#include "run/settings/SettingPageIndex.h"
#include "settings/ApIniState.h"
#include "settings/RDTParam.h"

namespace {

// The controls only sorting uses: shown in SORT, hidden in RIR.
constexpr const char* kSortOnlyControls[] = {"RDTDramTestBn",         "LabE_tprogThreshold",   "ChecktPro_CB",
                                             "Check_Intel_M26N28_CB", "Check_M26N28_BLK_LabE", "Select_M26N28_RG"};

ControlChange ModePageChange(ControlProp prop, int page, bool on) { return {kSettingPages, prop, on, page}; }

}  // namespace

// Type 0 gets the RIR items, and any other value the sorting ones.
std::vector<std::string> ToolTypeListItems(int toolType, const AP_INIState_t& s, const AP_RDT_Param_t& rdt) {
  std::vector<std::string> items = {"Flash Module Test", "Bus Interface Test", "Flash Interface Test"};
  if (s.bDramOnboard) items.emplace_back("Dram Test");
  if (toolType == 0) {
    for (const char* item : {"Preformat", "Download", "R/W Test", "Check Tables"}) items.emplace_back(item);
    if (s.bEnSMARTCheck) items.emplace_back("Clear/Set SMART");
  } else {
    if (s.bEnCheckPower) items.emplace_back("Check Power");
    for (const char* item : {"Erase Result Blocks", "Erase All Blocks", "Download"}) items.emplace_back(item);
    // A nonzero RDTStop overrides the sorting mode: mode 1 or 3 gives "Sorting SATA Link" only
    // while it is 0.
    const bool sataLink = (rdt.RunSortingMode == 1 || rdt.RunSortingMode == 3) && rdt.RDTStop == 0;
    items.emplace_back(sataLink ? "Sorting SATA Link" : "Check RDT FW");
  }
  return items;
}

std::vector<std::pair<std::string, bool>> TickFromEnableBytes(std::vector<std::pair<std::string, bool>> entries,
                                                              std::span<const uint8_t, kTestEnableRows> enable) {
  for (auto& [text, ticked] : entries)
    if (const int row = TestListRow(text); row >= 0) ticked = enable[static_cast<size_t>(row)] != 0;
  return entries;
}

ControlChanges ToolModeControlChanges(const ToolModeInputs& in) {
  ControlChanges out;
  for (const char* group : kTestOptionGroups) out.push_back({group, ControlProp::InfoColour, false});
  // Pushed after the loop, so that a caller applying the changes in order ends with this group
  // highlighted.
  out.push_back({"FlashModule_GB", ControlProp::InfoColour, true});
  if (in.toolMode <= 1) {
    const bool sort = in.toolMode == 1;
    for (const char* control : kSortOnlyControls) out.push_back({control, ControlProp::Visible, sort});
    out.push_back({"PFormatRadioGroup", ControlProp::Enabled, !sort});
    // While the settings are locked no PageEnabled change is sent at all, so the pages keep the
    // state they have.
    if (in.settingsUnlocked) {
      out.push_back(ModePageChange(ControlProp::PageEnabled, kSysFwPage, !sort));
      out.push_back(ModePageChange(ControlProp::PageEnabled, kSortPage, true));
      out.push_back(ModePageChange(ControlProp::PageEnabled, kSortResultPage, true));
    }
    // The items matter only in RIR, where the whole group was enabled above; in SORT the group is
    // off.
    if (!sort) {
      out.push_back({"PFormatRadioGroup_Item0", ControlProp::Enabled, in.defectBB});
      out.push_back({"PFormatRadioGroup_Item2", ControlProp::Enabled, in.eraseSearch});
    }
    out.push_back(ModePageChange(ControlProp::TabVisible, kDevicePage, true));
    out.push_back(ModePageChange(ControlProp::TabVisible, kSysFwPage, true));
  }
  out.push_back(ModePageChange(ControlProp::TabVisible, kMainPage, in.showMainPage));
  out.push_back(ModePageChange(ControlProp::TabVisible, kIdentifyPage, false));
  return out;
}

NandLoopEdits LoopEditsOnExit(const std::string& nonSlc, const std::string& slc) {
  NandLoopEdits out{nonSlc.empty() ? "1" : nonSlc, slc.empty() ? "1" : slc, {}};
  // Both texts are converted before anything is returned, so a bad one throws and the caller gets
  // no half-made result.
  const int32_t nonSlcLoops = TextToInt(out.nonSlc), slcLoops = TextToInt(out.slc);
  // Summed in 64 bits, because two int32 values such as 2147483647 and 1 would overflow.
  int64_t total = int64_t{nonSlcLoops} + slcLoops;
  // "0" and "0" become "1" and "0" with total 1; "" and "0" end the same way through the default
  // above.
  if (nonSlcLoops == 0 && slcLoops == 0) {
    out.nonSlc = "1";
    total = 1;
  }
  out.total = DecimalText(total);
  return out;
}
