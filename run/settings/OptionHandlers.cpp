/*
 * Carries out what a change of a settings control entails: storing it in the records, clearing or
 * locking the controls that conflict with it, and calling the window's own routines held in the
 * context. PageOptionHandlers lists the controls with their handlers, and OptionHandlerNamed finds
 * one by name. The same handlers serve the operator's clicks and a fill, which loads the records
 * into the controls; while c.filling is set, Store and Clear leave the records alone, though
 * enabling and showing still go on. Many handlers return false before uiReady is set, without
 * touching a control or a record.
 */
#include "run/settings/OptionHandlers.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/Logger.h"
#include "run/settings/BindingPages.h"
#include "run/settings/BindingWords.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/TmcDram.h"

namespace {

using Ctx = OptionHandlerContext;

bool EarlierEditionRuns() { return settings::CurrentEdition() == settings::Edition::Earlier; }

// The context's routines are optional. Calling an empty std::function would throw, so one that is
// not set is passed over.
void Run(const std::function<void()>& routine) {
  if (routine) routine();
}

// A box the view does not have counts as unticked, so a handler can ask about it without a check
// of its own.
bool Checked(Ctx& c, std::string_view box) { return c.view.Has(box) && c.view.Checked(box); }

// The box into its field; a fill leaves the field as it is loading it.
void Store(Ctx& c, uint8_t& field, std::string_view box) {
  // Outside a fill, a box missing from the view stores 0, because Checked reports it as unticked.
  if (!c.filling) field = Checked(c, box) ? 1 : 0;
}

void Enable(Ctx& c, std::initializer_list<const char*> names, bool on) {
  for (const char* n : names) c.view.SetEnabled(n, on);
}

// A box and its field cleared together, as the interlocking boxes do; a
// fill sets both from what it loads.
void Clear(Ctx& c, std::string_view box, uint8_t& field) {
  if (c.filling) return;
  // The field is cleared even when the view has no such box; only the tick depends on the box
  // being there.
  field = 0;
  if (c.view.Has(box)) c.view.SetChecked(box, false);
}

// An edit the view lacks is skipped, which lets the handlers below show values without testing for
// each edit.
void ShowText(Ctx& c, std::string_view edit, const std::string& text) {
  if (c.view.Has(edit)) c.view.SetText(edit, text);
}

// Shows the record's values and changes none. Emphasis and amplitude appear as eight hex digits
// with leading zeros, so 0x1A2B reads 00001A2B; the EQ step is decimal.
void ShowSataPhy(Ctx& c) {
  const AP_INIState_t& s = *c.records.settings;
  ShowText(c, "G1_Emphasis_LabE", HexFormatText("%08X", s.dwG1_Emphasis));
  ShowText(c, "G1_Amplitude_LabE", HexFormatText("%08X", s.dwG1_Amplitude));
  ShowText(c, "G2_Emphasis_LabE", HexFormatText("%08X", s.dwG2_Emphasis));
  ShowText(c, "G2_Amplitude_LabE", HexFormatText("%08X", s.dwG2_Amplitude));
  ShowText(c, "G3_Emphasis_LabE", HexFormatText("%08X", s.dwG3_Emphasis));
  ShowText(c, "G3_Amplitude_LabE", HexFormatText("%08X", s.dwG3_Amplitude));
  ShowText(c, "EQ_Step_LE", UnsignedText(s.bEQ_Step));
}

// The reset of the PHY values for the three connector types; a fill keeps
// the values it loads.
void ResetPhyFor(Ctx& c, int connector) {
  // Anything but 0, 1 or 2, such as the -1 of a missing radio group, leaves both the PHY values
  // and their edits as they are.
  if (connector < 0 || connector > 2) return;
  // The reset comes before the display, so the edits show the values just put back. In a fill the
  // display alone runs and shows the loaded values.
  if (!c.filling) ResetSataPhy(*c.records.settings);
  ShowSataPhy(c);
}

// The capacity defaults follow a cell mode or RAID change. A fill loads the
// capacity fields itself: the restore (a copy of every control, a PARA
// re-read and its boxes) would overwrite them.
void RecomputeCapacityDefaults(Ctx& c) {
  if (!c.filling) Run(c.restoreDefaultRatio);
}

// Copies the controls into the records before the handler's own step; a
// fill copies nothing back.
void CopyControls(Ctx& c) {
  if (!c.filling) Run(c.updateUI2Struct);
}

// Does not wait for uiReady. The thermal controls are usable only while the box is unticked, and
// their enabled state is brought in line during a fill as well.
bool DisableC2_CheckBoxClick(Ctx& c) {
  Store(c, c.records.settings->bDisableSmartC2, "DisableC2_CheckBox");
  Enable(c,
         {"Internal_thermal_RB", "External_thermal_RB", "Default_thermal_RB", "MaxThermal_LabEdit", "CurThermal_LabEdit",
          "MinThermal_LabEdit", "External_type_CB"},
         !Checked(c, "DisableC2_CheckBox"));
  return true;
}

bool Default_thermal_RBClick(Ctx& c) {
  if (c.filling) return true;  // the rule only stores what the fill is loading
  // Every edit is converted before any field changes: a text that is no
  // number leaves the records as they were.
  auto settings = std::make_unique<AP_INIState_t>(*c.records.settings);
  AP_FwSet_t fwSet = *c.records.fwSet;
  // This copies the set of record pointers, not the records. Only settings and fwSet are
  // redirected to the working copies; the other pointers still lead to the live records.
  BindingRecords scratch = c.records;
  scratch.settings = settings.get();
  scratch.fwSet = &fwSet;
  // The sensor type goes into the working copy as well, so it is dropped with the rest if the rule
  // below fails.
  if (c.view.Has("External_type_CB")) fwSet.bExThermalSensorType = static_cast<uint8_t>(c.view.ItemIndex("External_type_CB"));
  // An exception from here skips both assignments that follow, so the two records change together
  // or not at all.
  ApplyThermalRule(c.view, scratch);
  *c.records.settings = *settings;
  *c.records.fwSet = fwSet;
  return true;
}

// Pure SLC, pure TLC and turbo mode exclude one another: the handler that finds its own box ticked
// clears the other two through these helpers. Unticking a box brings neither of the others back.
void ClearPureSlc(Ctx& c) { Clear(c, "PureSLC_CB", c.records.settings->bEnPureSLC); }
void ClearPureTlc(Ctx& c) { Clear(c, "PureTLC_CB", c.records.settings->bEnPureTLC); }
void ClearTurbo(Ctx& c) { Clear(c, "TurboMode_CB", c.records.settings->bEnTurboMode); }

bool PureSLC_CBClick(Ctx& c) {
  MptDbgPrint("PureSLC_CBClick\n");
  if (!c.uiReady) return false;
  const uint8_t vendor = c.records.flash->bFlashVendor;
  // For these vendor codes pure SLC cannot be chosen: the tick is taken back, and the handler ends
  // without touching the other two modes or the capacity defaults. During a fill Clear does
  // nothing, so the loaded value stays.
  if (vendor == 0 || vendor == 4 || vendor == 6) {
    ClearPureSlc(c);
    return true;
  }
  Store(c, c.records.settings->bEnPureSLC, "PureSLC_CB");
  if (Checked(c, "PureSLC_CB")) {
    ClearPureTlc(c);
    ClearTurbo(c);
  }
  // This has to come after the interlocked boxes are settled. The restore copies every control
  // into the records, so a tick not yet cleared would be copied back into its field.
  RecomputeCapacityDefaults(c);
  return true;
}

bool PureTLC_CBClick(Ctx& c) {
  if (!c.uiReady) return false;
  CopyControls(c);
  AP_INIState_t& s = *c.records.settings;
  Store(c, s.bEnPureTLC, "PureTLC_CB");
  if (Checked(c, "PureTLC_CB")) {
    c.view.SetEnabled("HSPDCapacity_LabEd", false);
    // Unlike the box's own field, this zero is written during a fill too: with pure TLC ticked the
    // ratio is always 0 and its capacity edit is locked.
    s.wHSPDCFixRation = 0;
    ClearPureSlc(c);
    ClearTurbo(c);
  } else {
    // With pure TLC off, the ratio is taken from the block quantity edit. A view without that edit
    // leaves the ratio as it was.
    if (c.view.Has("HSPD_BLK_Qnty_LabEd")) {
      try {
        // For an operator's click, a text that does not convert leaves the handler by exception,
        // before the capacity edit is enabled or the defaults are recomputed. In a fill the
        // failure is swallowed and the ratio keeps its value.
        s.wHSPDCFixRation = static_cast<uint16_t>(TextToInt(c.view.Text("HSPD_BLK_Qnty_LabEd")));
      } catch (const ConversionError&) {
        // A fill may come here before the edit holds its number; the next
        // copy into the records derives the field again.
        if (!c.filling) throw;
      }
    }
    c.view.SetEnabled("HSPDCapacity_LabEd", true);
  }
  RecomputeCapacityDefaults(c);
  return true;
}

bool TurboMode_CBClick(Ctx& c) {
  if (!c.uiReady) return false;
  Store(c, c.records.settings->bEnTurboMode, "TurboMode_CB");
  if (Checked(c, "TurboMode_CB")) {
    ClearPureSlc(c);
    ClearPureTlc(c);
  }
  // Runs when turbo mode is switched off too, since the defaults depend on the mode in both
  // directions.
  RecomputeCapacityDefaults(c);
  return true;
}

bool EnvieRaid_CBClick(Ctx& c) {
  if (!c.uiReady) return false;
  CopyControls(c);
  Store(c, c.records.settings->bEnVirtualDieRaid, "En_VD_CB");
  // The third filter edit follows the box, in a fill as well. Unticking empties the edit whatever
  // it held, and the text is set before the defaults are recomputed.
  ShowText(c, "ParaFilterEdit_3", Checked(c, "En_VD_CB") ? "RAID" : "");
  RecomputeCapacityDefaults(c);
  return true;
}

bool EnableTCG_ChBClick(Ctx& c) {
  if (!c.uiReady) return false;
  AP_INIState_t& s = *c.records.settings;
  Store(c, s.bEnOPAL, "EnableTCG_ChB");
  // The check runs only for a ticked box, and after the store, so the routine finds the new value
  // in the record.
  if (Checked(c, "EnableTCG_ChB")) Run(c.checkOpalBin);
  // The field decides here, not the box. In a fill that is the loaded value, and a change that
  // checkOpalBin makes to the field would count as well.
  if (s.bEnOPAL) {
    c.view.SetEnabled("Enable_DS_ChB", false);
    // OPAL and device sleep exclude each other. Turning one on zeroes the other's field and locks
    // its box; turning it off unlocks that box but does not restore the field.
    if (!c.filling) s.enDeviceSleep = 0;
  } else {
    c.view.SetEnabled("Enable_DS_ChB", true);
  }
  return true;
}

bool Enable_DS_ChBClick(Ctx& c) {
  if (!c.uiReady) return false;
  Store(c, c.records.settings->enDeviceSleep, "Enable_DS_ChB");
  // The mirror of EnableTCG_ChBClick, except that the box itself decides. A fill therefore has to
  // set the tick before it calls this handler.
  if (Checked(c, "Enable_DS_ChB")) {
    c.view.SetEnabled("EnableTCG_ChB", false);
    if (!c.filling) c.records.settings->bEnOPAL = 0;
  } else {
    c.view.SetEnabled("EnableTCG_ChB", true);
  }
  return true;
}

bool EnCustomSMARTClick(Ctx& c) {
  if (!c.uiReady) return false;
  AP_INIState_t& s = *c.records.settings;
  Store(c, s.EnCustom_SMART, "EnCustomSMART");
  // A fill loads each of the seven enables itself.
  if (c.filling) return true;
  // The master switch overwrites the individual enables in both directions, so earlier single
  // choices are lost. The handlers for 05, C4 and C7 can still change theirs afterwards. Only the
  // record changes here; the individual boxes are not redrawn.
  const uint8_t on = Checked(c, "EnCustomSMART") ? 1 : 0;
  s.EnSmart05Enable = s.EnSmartB1Enable = s.EnSmartC7Enable = s.EnSmart01Enable = on;
  s.EnSmartC5Enable = s.EnSmartC4Enable = on;
  // The earlier edition's switch leaves 0xC3 alone.
  if (!EarlierEditionRuns()) s.EnSmartC3Enable = on;
  return true;
}

bool ConnectorType_RGClick(Ctx& c) {
  // The earlier edition has no handler on the connector type.
  if (!c.uiReady || EarlierEditionRuns()) return false;
  // Without the radio group the index is -1, which ResetPhyFor turns away, so the PHY values and
  // their edits stay as they are.
  const int index = c.view.Has("ConnectorType_RG") ? c.view.ItemIndex("ConnectorType_RG") : -1;
  if (!c.filling) c.records.settings->bConnectorType = static_cast<uint8_t>(index);
  ResetPhyFor(c, index);
  return true;
}

bool SATA_Para_CBClick(Ctx& c) {
  if (!c.uiReady) return false;
  // In the earlier edition the box only unlocks the group: nothing is stored, and unticking does
  // not reset the PHY values.
  if (EarlierEditionRuns()) {
    c.view.SetEnabled("SATA_Para_GP", Checked(c, "SATA_Para_CB"));
    return true;
  }
  Store(c, c.records.settings->bSATAPara_Customer, "SATA_Para_CB");
  if (Checked(c, "SATA_Para_CB")) {
    c.view.SetEnabled("SATA_Para_GP", true);
  } else {
    // Unticking discards custom PHY values: they are reset and shown again before the group is
    // locked. The connector comes from the record, not from the radio group, and must be 0 to 2
    // for the reset to happen.
    ResetPhyFor(c, c.records.settings->bConnectorType);
    c.view.SetEnabled("SATA_Para_GP", false);
  }
  return true;
}

bool SW_THR_Auto_CBClick(Ctx& c) {
  if (!c.uiReady) return false;
  Store(c, c.records.settings->bEnSwThrAuto, "SW_THR_Auto_CB");
  // The two threshold edits are open to the operator only while the automatic choice is off.
  Enable(c, {"FW_SWL_LabEd", "FW_SWECThreshold_LabEd"}, !Checked(c, "SW_THR_Auto_CB"));
  // Placed between the store and the display, so the check sees the new choice and the edits then
  // show the thresholds as the record holds them after it. It runs in a fill too.
  Run(c.binFileCheck);
  ShowText(c, "FW_SWL_LabEd", UnsignedText(c.records.settings->wSWLThreshold));
  ShowText(c, "FW_SWECThreshold_LabEd", UnsignedText(c.records.settings->wswith_ec_Threshold));
  return true;
}

// The handlers that only store their box once the window is ready.
template <uint8_t AP_INIState_t::*Field, const char* Box>
bool StoreOnce(Ctx& c) {
  if (!c.uiReady) return false;
  // Field and Box are template arguments, so each use becomes a plain function that fits the
  // handler table. A string literal cannot be such an argument, which is why the box names are
  // kept in named arrays further down.
  Store(c, c.records.settings->*Field, Box);
  return true;
}
// The same whatever the window's state.
template <uint8_t AP_INIState_t::*Field, const char* Box>
bool StoreAlways(Ctx& c) {
  // The two bar code boxes use this form, so their fields are stored even before uiReady is set.
  Store(c, c.records.settings->*Field, Box);
  return true;
}

bool Intel_NandType_RGClick(Ctx& c) {
  if (!c.uiReady) return false;
  const int item = c.view.Has("Intel_NandType_RG") ? c.view.ItemIndex("Intel_NandType_RG") : -1;
  // Only the items 0 and 1 are stored. With no selection, or no such group in the view, the field
  // keeps its value, yet the file check below still runs.
  if (!c.filling && (item == 0 || item == 1)) c.records.settings->bIntelN28Type = static_cast<uint8_t>(item);
  Run(c.binFileCheck);
  return true;
}

bool PureMLC_CBClick(Ctx& c) {
  if (!c.uiReady) return false;
  const AP_INIState_t& s = *c.records.settings;
  // Compares the first four characters only, so any longer name that begins with BIC3 matches too.
  const bool bic3 = std::strncmp(s.FlashUniName, "BIC3", 4) == 0;
  // For other flash the handler still returns true but stores nothing: the field does not follow
  // the box.
  if (c.records.flash->bFlashVendor != 2 || !bic3) return true;
  // The fill shows the record: refilling from inside it would run it again.
  if (c.filling) return true;
  if (Checked(c, "PureMLC_CB")) {
    // The field is set before setNandClass runs, so the routine can see the new mode. Switching
    // the mode off does not call it; the command type is set to 1 directly instead.
    c.records.settings->bEnPureMLC = 1;
    Run(c.setNandClass);
  } else {
    c.records.settings->bEnPureMLC = 0;
    c.records.flash->bOPCmdType = 1;
  }
  // Both records must be final by now, because this refills the controls from them. The check
  // comes last and so finds records and controls in agreement.
  Run(c.updateStruct2UI);
  Run(c.checkBeforeExecute);
  return true;
}

bool En_EndSN_CBClick(Ctx& c) {
  if (!c.uiReady) return false;
  Store(c, c.records.settings->bEndSN, "En_EndSN_CB");
  // The edit for the end number is usable only while its box is ticked, and a fill sets this state
  // as well.
  c.view.SetEnabled("End_SerialNumLabeledEdit", Checked(c, "En_EndSN_CB"));
  return true;
}

bool Unbalance_CBClick(Ctx& c) {
  if (!c.uiReady) return false;
  Store(c, c.records.settings->bUnbalance, "Unbalance_CB");
  MptDbgPrint("bUnbalance = %d \n ", c.records.settings->bUnbalance);
  return true;
}

bool DieRemap_CBClick(Ctx& c) {
  if (!c.uiReady) return false;
  Store(c, c.records.settings->bDieRemap, "DieRemap_CB");
  MptDbgPrint("bDieRemap = %d \n ", c.records.settings->bDieRemap);
  return true;
}

// Keeps nothing in the records and does not wait for uiReady; it only opens or locks the pattern
// group.
bool Enable_Pattern_CBoxClick(Ctx& c) {
  c.view.SetEnabled("Pattern_GroupBox", Checked(c, "Enable_Pattern_CBox"));
  return true;
}

bool SNLengthSpinEditChange(Ctx& c) {
  if (c.filling || !c.view.Has("SNLengthSpinEdit")) return true;
  // A text on its way to a number (the operator's typing) stores nothing.
  try {
    // The field keeps the last text that converted: with 15 stored, a text that TextToInt refuses
    // leaves 15.
    c.records.settings->iSNLength = static_cast<uint8_t>(TextToInt(c.view.Text("SNLengthSpinEdit")));
  } catch (const ConversionError&) {
  }
  return true;
}

// The operator's choice of a serial-number or UID source reaches the
// record at once.
bool InputComboBoxChange(Ctx& c) {
  // Copies all the controls, not just the combo that changed, which is why the serial number and
  // UID combos can share this handler.
  CopyControls(c);
  return true;
}

// For controls that need no step of their own, such as HybridLun_CB. It returns true, as the other
// handlers do once they have run.
bool Nothing(Ctx&) { return true; }

// The PARA file choice of the flash auto-detect: "Auto" and its keywords.
bool AutoParaCheckBoxClick(Ctx& c) {
  Store(c, c.records.settings->EnAutoLoadPara, "AutoParaCheckBox");
  // The first filter edit can be changed only while the automatic choice is ticked.
  c.view.SetEnabled("ParaFilterEdit_1", Checked(c, "AutoParaCheckBox"));
  return true;
}

bool ParaFilterEdit_1Change(Ctx& c) {
  if (c.filling || !c.view.Has("ParaFilterEdit_1")) return true;
  // A reference to the array keeps its size in the type. With a plain pointer, the sizeof
  // expressions below would give the size of the pointer instead.
  char (&filter)[sizeof AP_INIState_t::ParaFilter_String] = c.records.settings->ParaFilter_String;
  const std::string text = c.view.Text("ParaFilterEdit_1");
  // The field keeps the first nine characters; the auto-detect reads the whole edit.
  std::memset(filter, 0, sizeof filter);
  // Copying at most one byte less than the field leaves the final zero in place: ABCDEFGHIJK is
  // kept as ABCDEFGHI.
  std::memcpy(filter, text.data(), std::min(text.size(), sizeof filter - 1));
  return true;
}

bool DramTypeComboBoxChange(Ctx& c) {
  if (!c.uiReady) return false;
  if (c.filling) return true;
  if (c.view.Has("DramTypeComboBox")) c.records.settings->bDramProfile = static_cast<uint8_t>(c.view.ItemIndex("DramTypeComboBox"));
  // The DRAM file is read again after each choice by the operator, once the new profile is in the
  // record. A fill returns earlier and neither stores nor reads.
  ReadDramIni(DramIniPath);
  return true;
}

// Names of the boxes, for the store-only templates.
constexpr char kPld[] = "EnablePLD_ChB", kPlp[] = "EnablePLP_ChB", kPldLock[] = "EnablePLDLockCPU_ChB",
               kHipm[] = "DisableHIPM_CB", kDipm[] = "DisableDIPM_CB", kWp[] = "EnableWP_ChB", kQe[] = "EnableQE_ChB",
               kAes[] = "EnableAES_ChB", kKeepErase[] = "KeepEraseCount_CB", kKeepSmart[] = "KeepSMARTInfo_CB",
               kSmart05[] = "EnSMART05Chkbox", kSmartC4[] = "EnSMARTC4Chkbox", kSmartC7[] = "EnSMARTC7Chkbox",
               kSmartRaw[] = "SMART05C4C7Chkbox", kSmartA9[] = "EnSMARTA9Chkbox", kB0kb[] = "Intel_B0KB_CB",
               kM26[] = "Intel_M26_CB", kFullCapacity[] = "FullCapacity_CB", kSnBar[] = "SN_BarCode_CB", kWwnBar[] = "WWN_BarCode_CB";

using S = AP_INIState_t;

}  // namespace

// The table is built on the first call and never changes afterwards, so pointers to its entries
// stay valid while the program runs. Control and handler names need not match, as En_VD_CB shows,
// and one function may serve several entries.
const std::vector<OptionHandler>& PageOptionHandlers() {
  static const std::vector<OptionHandler> handlers = {
      {"DisableC2_CheckBox", "DisableC2_CheckBoxClick", DisableC2_CheckBoxClick},
      {"Default_thermal_RB", "Default_thermal_RBClick", Default_thermal_RBClick},
      {"PureSLC_CB", "PureSLC_CBClick", PureSLC_CBClick},
      {"PureTLC_CB", "PureTLC_CBClick", PureTLC_CBClick},
      {"TurboMode_CB", "TurboMode_CBClick", TurboMode_CBClick},
      {"En_VD_CB", "EnvieRaid_CBClick", EnvieRaid_CBClick},
      {"EnableTCG_ChB", "EnableTCG_ChBClick", EnableTCG_ChBClick},
      {"Enable_DS_ChB", "Enable_DS_ChBClick", Enable_DS_ChBClick},
      {"EnCustomSMART", "EnCustomSMARTClick", EnCustomSMARTClick},
      {"ConnectorType_RG", "ConnectorType_RGClick", ConnectorType_RGClick},
      {"SATA_Para_CB", "SATA_Para_CBClick", SATA_Para_CBClick},
      {"SW_THR_Auto_CB", "SW_THR_Auto_CBClick", SW_THR_Auto_CBClick},
      {kPld, "EnablePLD_ChBClick", StoreOnce<&S::bEnPLD, kPld>},
      {kPlp, "EnablePLP_ChBClick", StoreOnce<&S::bEnPLP, kPlp>},
      {kPldLock, "EnablePLDLockCPU_ChBClick", StoreOnce<&S::EnPld_lock_cpu, kPldLock>},
      {kHipm, "DisableHIPM_CBClick", StoreOnce<&S::bDisableHIPM, kHipm>},
      {kDipm, "DisableDIPM_CBClick", StoreOnce<&S::bDisableDIPM, kDipm>},
      {kWp, "EnableWP_ChBClick", StoreOnce<&S::WriteProtectAbort, kWp>},
      {kQe, "EnableQE_ChBClick", StoreOnce<&S::QuickErase, kQe>},
      {kAes, "EnableAES_ChBClick", StoreOnce<&S::bEnAES, kAes>},
      {kKeepErase, "KeepEraseCount_CBClick", StoreOnce<&S::enKeepEraseCount, kKeepErase>},
      {kKeepSmart, "KeepSMARTInfo_CBClick", StoreOnce<&S::enKeepSmartInfo, kKeepSmart>},
      {kSmart05, "EnSMART05ChkboxClick", StoreOnce<&S::EnSmart05Enable, kSmart05>},
      {kSmartC4, "EnSMARTC4ChkboxClick", StoreOnce<&S::EnSmartC4Enable, kSmartC4>},
      {kSmartC7, "EnSMARTC7ChkboxClick", StoreOnce<&S::EnSmartC7Enable, kSmartC7>},
      {kSmartRaw, "SMART05C4C7ChkboxClick", StoreOnce<&S::EnSmartDisplayRawDataEnable, kSmartRaw>},
      {kSmartA9, "EnSMARTA9ChkboxClick", StoreOnce<&S::EnSmartA9Enable, kSmartA9>},
      // The Device and Identify pages.
      {kB0kb, "Intel_B0KB_CBClick", StoreOnce<&S::bEnIntelB0KB, kB0kb>},
      {kFullCapacity, "FullCapacity_CBClick", StoreOnce<&S::bFullCapacity, kFullCapacity>},
      {"HybridLun_CB", "HybridLun_CBClick", Nothing},
      {kM26, "Intel_M26_CBClick", StoreOnce<&S::bEnIntelM26ToN28, kM26>},
      {"Intel_NandType_RG", "Intel_NandType_RGClick", Intel_NandType_RGClick},
      {"PureMLC_CB", "PureMLC_CBClick", PureMLC_CBClick},
      {kSnBar, "SN_BarCode_CBClick", StoreAlways<&S::EnBarCode, kSnBar>},
      {kWwnBar, "WWN_BarCode_CBClick", StoreAlways<&S::EnBarCodeWWN, kWwnBar>},
      {"Mount_Time_CB", "Mount_Time_CBClick", Nothing},
      {"En_EndSN_CB", "En_EndSN_CBClick", En_EndSN_CBClick},
      {"DramOnBoard_CB", "DramOnBoard_CBClick", Nothing},
      {"Unbalance_CB", "Unbalance_CBClick", Unbalance_CBClick},
      {"DieRemap_CB", "DieRemap_CBClick", DieRemap_CBClick},
      {"Enable_Pattern_CBox", "Enable_Pattern_CBoxClick", Enable_Pattern_CBoxClick},
      {"AutoParaCheckBox", "AutoParaCheckBoxClick", AutoParaCheckBoxClick},
      {"ParaFilterEdit_1", "ParaFilterEdit_1Change", ParaFilterEdit_1Change},
      {"DramTypeComboBox", "DramTypeComboBoxChange", DramTypeComboBoxChange},
      {"SNLengthSpinEdit", "SNLengthSpinEditChange", SNLengthSpinEditChange},
      {"SNInputComboBox", "SNInputComboBoxChange", InputComboBoxChange},
      {"UIDInputComboBox", "UIDInputComboBoxChange", InputComboBoxChange},
  };
  return handlers;
}

// The match is exact, including case, and the first entry found wins. An unknown name gives
// nullptr, which the caller has to test before using the result.
const OptionHandler* OptionHandlerNamed(std::string_view name) {
  for (const OptionHandler& h : PageOptionHandlers())
    if (h.name == name) return &h;
  return nullptr;
}
