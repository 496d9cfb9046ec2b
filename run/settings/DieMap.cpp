/*
 * Applies the operator's die, channel and CE choices to the settings, reaching the window only
 * through the step interfaces. A die box edit raises g_bDieMapUnsaved, RunDieMapSave lowers it,
 * and RunMapClick holds it at 1 for its own run and then restores it. The two CE row functions
 * only set boxes and leave the settings untouched.
 */
#include "run/settings/DieMap.h"

#include <cstdio>

#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/FwSet.h"


void DieBoxChanged(AP_INIState_t& s, int channel, int bank, bool checked) {
  if (channel < 0 || channel >= kDieMapChannels || bank < 0 || bank >= kDieMapBanks) return;
  // An unticked die gets kDieOff, not kNoDie, so the row functions still treat it as present and
  // can tick it again.
  s.bBank_Ch_UI[channel][bank] = checked ? s.bBank_Ch_Ph[channel][bank] : kDieOff;
  g_bDieMapUnsaved = 1;
}

// Doubles counts up to 3 and keeps larger ones, so 3 dies give 6 but 4 give 4; with qdp, 2 and 3
// also stay as they are.
uint8_t AutoCbThreshold(uint8_t dies, bool qdp) {
  if (dies > 3) return dies;
  if (qdp && (dies == 2 || dies == 3)) return dies;
  return static_cast<uint8_t>(2 * dies);
}

float MapClickCapacity(float dieCapacity, bool pureSlc, uint8_t cellType) {
  if (!pureSlc) return dieCapacity;
  return cellType == 3 ? dieCapacity * 0.25f : dieCapacity * (1.0f / 3.0f);
}

std::string CapacityEditText(float gb) {
  char text[32];
  std::snprintf(text, sizeof text, "%4.1f", static_cast<double>(gb));
  return text;
}

void CeRowTick(const AP_INIState_t& s, int bank, DieRowControls& controls) {
  if (bank < 0 || bank >= kDieMapBanks) return;
  for (int c = 0; c < kDieMapChannels; ++c) {
    if (s.bBank_Ch_UI[c][bank] == kNoDie) continue;
    controls.SetDieBox(c, bank, true);
    const int luns = s.bLunMap[c][bank] < kDieMapLuns ? s.bLunMap[c][bank] : kDieMapLuns;
    for (int l = 0; l < luns; ++l) controls.SetLunBox(c, bank, l, true);
  }
}

void CeRowClear(const AP_INIState_t& s, int bank, DieRowControls& controls) {
  if (bank < 0 || bank >= kDieMapBanks) return;
  for (int c = 0; c < kDieMapChannels; ++c) {
    if (s.bBank_Ch_UI[c][bank] == kNoDie) continue;
    controls.SetDieBox(c, bank, false);
    // Clears all four LUN boxes whatever bLunMap says, whereas CeRowTick ticks only as many as it
    // counts.
    for (int l = 0; l < kDieMapLuns; ++l) controls.SetLunBox(c, bank, l, false);
  }
}

void RunMapClick(AP_INIState_t& s, MapClickSteps& steps) {
  // Held at 1 while the handler runs, then back to what it was, however the
  // handler ends: a die box edited and not yet saved stays flagged, so START
  // still asks for the save, and a step that throws leaves no new flag.
  struct Restore {
    uint8_t pending;
    ~Restore() { g_bDieMapUnsaved = pending; }
  } restore{static_cast<uint8_t>(g_bDieMapUnsaved)};
  g_bDieMapUnsaved = 1;
  bool anyChannel = false, anyBank = false;
  // Each box is stored as it is tested, so the settings take the new map even when the click is
  // then refused for lack of a channel or CE.
  for (int c = 0; c < kDieMapChannels; ++c) anyChannel |= (s.bCHMP_CB[c] = steps.ChannelBox(c) ? 1 : 0) != 0;
  for (int e = 0; e < kDieMapBanks; ++e) anyBank |= (s.bCEMP_CB[e] = steps.BankBox(e) ? 1 : 0) != 0;
  if (!anyChannel) steps.Message("Please check CH map Check box!");
  if (!anyBank) steps.Message("Please check CE map Check box!");
  if (anyChannel && anyBank) {
    steps.FlashInfoChange();
    if (s.EnAutoGet_CBTh == 1) s.bCB_Threshold = AutoCbThreshold(s.bDieNumCount, s.bQDP != 0);
    steps.UpdateStruct2UI();
    s.fIDEMACapacity = MapClickCapacity(s.fDieCapacity, s.bEnPureSLC == 1, steps.CellType());
    steps.ShowCapacity(CapacityEditText(s.fIDEMACapacity));
    steps.CalcCapacity();
    steps.BinFileChk();
  }
}

uint32_t LunWord(LunBoxes& boxes, int channel) {
  // The four LUNs of a bank take neighbouring bits: bank 2, LUN 1 is bit 9, or 0x200. Bank 7, LUN
  // 3 is bit 31, so 8 banks of 4 fill the word exactly.
  uint32_t word = 0;
  for (int e = 0; e < kDieMapBanks; ++e)
    for (int l = 0; l < kDieMapLuns; ++l)
      if (boxes.Ticked(channel, e, l)) word |= 1u << (e * kDieMapLuns + l);
  return word;
}

void RunDieMapSave(AP_INIState_t& s, AP_FwSet_t& fw, DieMapSaveSteps& steps, bool keepCapacityEdit) {
  // A combo box that selects nothing keeps the stored type.
  if (const int index = steps.TmcTypeIndex(); index >= 0) s.bSetIF = static_cast<uint8_t>(index);
  steps.SetDieReMapPara();
  g_bDieMapUnsaved = 0;
  steps.ReadParaIni();
  if (!keepCapacityEdit) steps.ShowCapacity(CapacityEditText(s.fDieCapacity));
  steps.CalcCapacity();
  fw.bSet_Timingmode = s.bSetIF;
  steps.ShowTmcType(s.bSetIF);
  steps.ShowTmcNote();
  // Exactly 1000 still passes. Above it LunMapSet keeps its former words, while the steps already
  // run are not undone.
  if (s.DefRatio > 1000) {
    char text[96];
    std::snprintf(text, sizeof text, "wDefectRation(%d) > 1000 ,Please check IDEMA or other setting", s.DefRatio);
    steps.Message(text);
    return;
  }
  for (int c = 0; c < kDieMapChannels; ++c) s.LunMapSet[c] = LunWord(steps, c);
  for (int c = 0; c < kDieMapChannels; ++c) MptDbgPrint("LunMapSet[%d]=%x \n", c, s.LunMapSet[c]);
}
