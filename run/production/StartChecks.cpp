/*
 * Decides whether a START may go ahead, as one chain of checks in which the first refusal shows
 * its box and ends the start. The window and file access come in through StartEnv's hooks, while
 * the limits are read from the global settings, which some steps also change. The port functions
 * then look at each drive, collect volumes to delete and remove them. CheckBeforeExecute examines
 * the firmware file and the ratios, either stopping at the first box or listing its findings.
 */
#include "run/production/StartChecks.h"

#include <cmath>
#include <cstdio>
#include <system_error>

#include "QVLib/ports/PortScan.h"
#include "base/FileHelpers.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/Clock.h"
#include "platform/DialogService.h"
#include "platform/SingleInstance.h"
#include "platform/TrustedPath.h"
#include "platform/Paths.h"
#include "run/production/RunExitStatus.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/MemIni.h"
#include "settings/ParaIni.h"
#include "settings/RDTParam.h"
#include "settings/SectionHooks.h"
#include "settings/TmcDram.h"
#include "tables/FileChecks.h"
#include "tables/NandClass.h"

namespace {

constexpr int kRowEraseAllBlocks = 8, kRowPreformat = 9, kRowDownload = 10;
constexpr int kPreformatInheritFw = 1, kPreformatEraseSearch = 2;

// The result is false in every case, so a caller can show the box and refuse in one statement, or
// write `ok || Refuse(...)`.
bool Refuse(const std::string& text) {
  platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", text);
  return false;
}

// Two copies on one program folder would hand out the same serial numbers:
// a copy that does not hold its folder's lock starts no run. Tried again at
// each START; code run without the program's start holds no folder.
bool ProgramFolderHeld() {
  const std::filesystem::path folder = platform::ProgramFolderTried();
  if (folder.empty()) return true;
  const platform::InstanceLock& lock = platform::HoldProgramFolder(folder);
  if (lock.State() == platform::InstanceLockState::Acquired) return true;
  const std::string text =
      "START refused: this copy does not hold the lock of its program folder, so no drive was started and no number "
      "was used.\n" + platform::EndedSentence(lock.Why()) +
      "Another copy could run on the folder and hand out the same serial numbers.";
  MptDbgPrint("######### - %s\n", text.c_str());
  platform::ShowError(text);
  return false;
}

bool Ask(const std::string& title, const std::string& text) { return platform::Dialogs().AskYesNo(title, text); }

// The preformat flags from EnKeepPFormatSetting (1 to 6), and the radio
// group's item.
void ApplyKeptPreformat(StartEnv& env) {
  const uint8_t keep = AP_INIState.enKeepPFormatSetting;
  // On false the radio item that the caller put in `env` stays as it was.
  if (!ApplyKeptBadBlockSource(AP_INIState)) return;
  // Settings 1 to 6 become items 0 to 5, so 3 selects item 2, the erase search. Anything above 6
  // falls back to item 1.
  env.preformatItem = keep <= 6 ? keep - 1 : kPreformatInheritFw;
}

bool RirChecks(StartEnv& env) {
  AP_INIState_t& s = AP_INIState;
  if (s.bEnOPAL && env.opalBinOk && !env.opalBinOk()) return false;
  ApplyKeptPreformat(env);
  const bool download = s.enTestItemIndex[kRowDownload] != 0;
  // Must follow ApplyKeptPreformat, because it overrides the item chosen there. With item 1 set,
  // the erase search questions below cannot come up.
  if (download && !s.enTestItemIndex[kRowPreformat]) {
    MptDbgPrint("Download Only GO!\n");
    env.preformatItem = kPreformatInheritFw;
  }
  if (s.bEnESDoubleCheck && env.preformatItem == kPreformatEraseSearch) {
    // Both questions must be answered yes; a no to either one refuses the start.
    if (!Ask("Erase Search", "Do you want to Preformat by Erase Search ?")) return Refuse("Please Check Preformat Type !");
    if (!Ask("Erase Search", "Double Check Again! Do you want to Preformat by Erase Search ?"))
      return Refuse("Please Check Preformat Type !");
    MptDbgPrint("Erase Search GO~ \n");
  }
  // The temperature limits matter only when a download runs and SMART C2 is not disabled. 100
  // itself passes and 101 is refused.
  if (download && !s.bDisableSmartC2) {
    if (s.bMaxThermal > 100) return Refuse("MaxThermal value Over Spec.");
    if (s.bCurThermal > 100) return Refuse("CurThermal value Over Spec.");
    if (s.bMinThermal > 100) return Refuse("MinThermal value Over Spec.");
  }
  return true;
}

bool EarlierEditionStart() { return settings::CurrentEdition() == settings::Edition::Earlier; }

bool SortChecks(StartEnv& env) {
  if (AP_RDT_Param.FastRDTSort) {
    if (!Ask("Fast Sorting?", "Do you want to fast sort?")) return Refuse("Please Uncheck Fast Sort!!!");
    MptDbgPrint("Fast Sorting GO~ \n");
  }
  // The earlier edition reads no sort setting file at START.
  return EarlierEditionStart() || !env.readSortIni || env.readSortIni();
}

bool ParaCheck(StartEnv& env) {
  uint8_t flags = 0;
  // `flags` is filled by the hook and used only after a mismatch. If the check is off or the hook
  // is empty, the start goes on.
  if (!AP_INIState.bCheckPara || !env.paraMatch || env.paraMatch(flags)) return true;
  std::string text = FormatText("Please check Para.ini, your setting could be incorrect.(%X)\n", flags);
  text += "Do you use a correct Para?\n";
  // A set bit means that part matched, so a line is added for each clear bit: flags of 5 lists
  // only the Nand type.
  if (!(flags & 1)) text += "- Vendor Mis-match\n";
  if (!(flags & 2)) text += "- Nand Type Mis-match\n";
  if (!(flags & 4)) text += "- Raid, Full setting Mis-match\n";
  return Refuse(text);
}

bool SectionChecks(StartEnv& env) {
  const AP_INIState_t& s = AP_INIState;
  if (s.bParaIniVer != 2) return Refuse("Not Support Old Para.ini Version!");
  // Without the hook every section counts as present, so the chain can run with no ini files
  // behind it.
  auto exists = [&env](IniText file, const std::string& section) {
    return !env.sectionExists || env.sectionExists(file, section);
  };
  const std::string para = FormatText("PARA_%01d", s.bLunNumCount);
  if (!exists(IniText::Para, para)) return Refuse("[" + para + "] is not exist! Please check Para setting");
  MptDbgPrint("######### - Para [%s] is exist!!! \n", para.c_str());
  // Both numbers are padded to two digits: timing mode 5 with interface class 2 looks for the
  // section ending in "_0502".
  const std::string tmc = FormatText("TIMING_SETTING_AFTER_SETFEATURE_%02d%02d", AP_FwSet.bSet_Timingmode, AP_FwSet.bIfClass);
  if (!exists(IniText::Tmc, tmc)) return Refuse("[" + tmc + "] is not exist! Please check TMC setting");
  MptDbgPrint("######### - TMC [%s] is exist!!! \n", tmc.c_str());
  // Read only after the section is known to exist; the DRAM settings below follow the same order.
  if (env.readTmc) env.readTmc();
  // Values 0 and 1 both lead to DRAM_PROFILE_000; from there the section is one below the setting,
  // so 3 leads to DRAM_PROFILE_002.
  const int profile = s.bDramProfile == 0 ? 0 : s.bDramProfile - 1;
  const std::string dram = FormatText("DRAM_PROFILE_%3.3d", profile);
  if (!exists(IniText::Dram, dram)) return Refuse("[" + dram + "] is not exist! Please check Dram setting");
  MptDbgPrint("######### - Dram [%s] is exist!!! \n", dram.c_str());
  if (env.readDram) env.readDram();
  return true;
}

bool BadBlockThresholdCheck() {
  // The two thresholds must be equal; a lower value is refused just like a higher one.
  const uint16_t perPlane = AP_INIState.wPerPlaneBad, sortPerPlane = AP_RDT_Param.wRdtMaxBadBlockPerPlane;
  return perPlane == sortPerPlane || Refuse("Don't adjust bad block threshold!!!");
}

// The HSPD and DCO limits.
bool CapacityChecks() {
  AP_INIState_t& s = AP_INIState;
  const float idema = s.fIDEMACapacity;
  // This writes a setting before anything is compared, so the new die capacity remains even when a
  // limit below refuses the start.
  s.fDieCapacity = idema;
  const int hspd = s.wHSPDCapacity;
  int threshold = 0;
  // A cell type outside 1 to 3 has no HSPD limit. That is only logged, and the DCO check below
  // still applies.
  if (HspdThreshold(idema, AP_Flash.bCellType, threshold)) {
    MptDbgPrint("wHSPDCapacity %d , wHSPDCapacityThreshold %d \n ", hspd, threshold);
    if (hspd > threshold) {
      const std::string text = FormatText("HSPDCapacity(%d) over Threshold(%d)", hspd, threshold);
      MptDbgPrint("%s\n ", text.c_str());
      return Refuse(text);
    }
  } else {
    MptDbgPrint("wHSPDCapacity %d , no threshold for cell type %d \n ", hspd, AP_Flash.bCellType);
  }
  const int dco = s.wDCO_SYS;
  // Equal values pass, so an accepted start has DCO_SYS <= HSPDCapacity and, where a threshold
  // exists, HSPDCapacity <= threshold.
  if (dco > hspd) {
    const std::string text = FormatText("DCO_SYS(%d) over HSPDCapacity(%d)", dco, hspd);
    MptDbgPrint("%s\n ", text.c_str());
    return Refuse(text);
  }
  return true;
}

}  // namespace

bool HspdThreshold(float dieCapacity, uint8_t cellType, int& threshold) {
  static const double kFactor[] = {0.5, 1.0 / 3.0, 0.25};
  if (cellType < 1 || cellType > 3) return false;
  // Rounded up to a whole number: a capacity of 100 gives 50, 34 and 25 for cell types 1, 2 and 3.
  // For other types the function returns false and leaves `threshold` untouched.
  threshold = static_cast<int>(std::ceil(dieCapacity * kFactor[cellType - 1]));
  return true;
}

bool RunStartChecks(StartEnv& env) {
  BeginRunRecord();  // a refusal below leaves the run without result files
  if (env.programFolderHeld && !env.programFolderHeld()) return false;
  AP_INIState_t& s = AP_INIState;
  const bool download = s.enTestItemIndex[kRowDownload] != 0;
  // The serial edits matter only if this start will number drives from the counter: automatic
  // increment on, no bar code, and a download selected.
  if (s.bSNAutoInc && !s.EnBarCode && download && env.serialEditsOk && !env.serialEditsOk()) return false;
  if (env.testListItems > 0 && !env.anyTestChecked) return Refuse("Please select test item!");
  const bool earlier = EarlierEditionStart();
  // Inheriting bad blocks switches the erase-all row off in the settings themselves, so the row
  // stays off even if a later check refuses.
  if (AP_RDT_Param.InheritBB && !earlier) s.enTestItemIndex[kRowEraseAllBlocks] = 0;
  if (env.updateUI2Struct) env.updateUI2Struct();
  if (env.dieRemapUnsaved) return Refuse("Please Save Die Remap!!!");
  if (env.cmdOpBinOk && !env.cmdOpBinOk()) return Refuse("Bin is not exist! Please check CmdOpBin");
  if (env.ldpcBinOk && !env.ldpcBinOk()) return Refuse("Bin is not exist! Please check LDPCBin");
  if (env.checkGdpBin) env.checkGdpBin();
  // Read after updateUI2Struct, so a tool mode changed by that hook already counts. Mode 0 takes
  // the RIR checks and every other mode the sort checks.
  const bool rir = s.bToolMode == 0;
  if (rir ? !RirChecks(env) : !SortChecks(env)) return false;
  if (!ParaCheck(env) || !SectionChecks(env)) return false;
  if (env.calcCapacity && !env.calcCapacity()) return false;
  // The bad block check comes first, and its refusal keeps CapacityChecks from running and from
  // writing the die capacity.
  if (!earlier && rir && (!BadBlockThresholdCheck() || !CapacityChecks())) return false;
  if (env.setNandClass) env.setNandClass();
  // The earlier edition checks the capacity limits in both tool modes, once the class is set.
  if (earlier && !CapacityChecks()) return false;
  // These hooks come last, so they run only for a start that has passed all the settings checks.
  // An empty hook counts as passed.
  if (env.roomForRun && !env.roomForRun()) return false;
  if (env.preCheckPorts && !env.preCheckPorts()) return false;
  return !env.checkBeforeExecute || env.checkBeforeExecute();
}

StartEnv DefaultStartEnv() {
  // Hooks not assigned here keep StartEnv's own defaults, and the caller can fill them in.
  // RunStartChecks tests each hook before calling it.
  StartEnv env;
  env.programFolderHeld = ProgramFolderHeld;
  env.cmdOpBinOk = [] { return CheckCmdOpBin().ok; };
  env.ldpcBinOk = [] { return CheckLDPCBin().ok; };
  env.opalBinOk = [] {
    const FileCheckReport report = CheckOPALBin();
    platform::ShowNotices(report.messages);
    return report.ok;
  };
  env.readSortIni = [] {
    platform::Notices notices;
    const bool read = ReadSortIni(MemIniPath, notices) != 0;
    // The notices are shown whether or not the read succeeded, and before the result can end the
    // start.
    platform::ShowNotices(notices);
    return read;
  };
  env.paraMatch = [](uint8_t& flags) { return CheckParaIniMatch(flags); };
  env.sectionExists = [](IniText file, const std::string& section) { return IniSectionExists(section, file); };
  env.readTmc = [] { ReadTMCIni(TmcIniPath); };
  env.readDram = [] { ReadDramIni(DramIniPath); };
  env.setNandClass = [] { SetNandClass(); };
  return env;
}

int PortPreCheck(const std::vector<int>& ports, const PortPreCheckOps& ops, std::vector<int>& volumesToRemove) {
  const AP_INIState_t& s = AP_INIState;
  // Cleared up front so that ports from an earlier attempt are not offered for deletion again.
  volumesToRemove.clear();
  for (int p : ports) {
    PortDevInfo[p].nExecuteStatus = STATUS_NONE;
    const uint8_t mode = ops.systemMode ? ops.systemMode(p) : 0;
    // A port that timed out is marked and skipped, but it does not refuse the start; the remaining
    // ports are still examined.
    if (mode == 2) {
      const std::string text = FormatText("Port %d Command time out fail.", p + 1);
      MptDbgPrint("Identify command fail(%s)\n", text.c_str());
      PortDevInfo[p].nExecuteStatus = STATUS_SATA_TIMEOUT;
      continue;
    }
    // With no systemMode hook the mode is 0, so the port ends here and its partition is not looked
    // at.
    if (mode != 1) {
      MptDbgPrint("#########Port(%d) - Not sys mode \n", p + 1);
      continue;
    }
    if (s.EnNoCheckPartition || !ops.hasDataPartition || !ops.hasDataPartition(p)) continue;
    // Without permission to delete volumes, the first partition found refuses the whole start with
    // 0. Ports after it are not examined and keep their earlier status.
    if (!s.EnDeleteVolumeBeforeMP)
      return Refuse(FormatText("Please remove the #%d SSD's disk partition (NTFS) before initialize the SSD.", p + 1)) ? 1 : 0;
    volumesToRemove.push_back(p);
  }
  return 1;
}

namespace {

std::string PortList(const std::vector<int>& ports) {
  std::string list;
  // Ports are 0-based inside and 1-based for the user: 0 and 2 become "1, 3".
  for (int p : ports) list += (list.empty() ? "" : ", ") + std::to_string(p + 1);
  return list;
}

}  // namespace

std::string RemoveVolumes(const std::vector<int>& ports, const PortPreCheckOps& ops, bool& rescanDue) {
  const AP_INIState_t& s = AP_INIState;
  std::vector<int> removed;
  // Ports are handled in order. The first that fails ends the work with a text naming the volumes
  // already removed, since those cannot be brought back; an empty result means no port failed.
  for (int p : ports) {
    if (s.DelVolumeMode == 1) {
      MptDbgPrint("DelVolumeMode = 1 \n");
      // Bounded: a partition that keeps coming back refuses the run.
      int attempt = 0;
      while (ops.hasDataPartition && ops.hasDataPartition(p)) {
        // With removeAttempts at 3 there are three removals, and the fourth look that still finds
        // the partition gives up.
        if (attempt++ == ops.removeAttempts) {
          MptDbgPrint("######### - Port(%d) partition not removed\n", p + 1);
          std::string text = FormatText("Port %d: the disk partition could not be removed.", p + 1);
          if (!removed.empty()) text += "\nThe volumes of port(s) " + PortList(removed) + " were removed.";
          return text;
        }
        // A failed removal is only logged, because the next look at the partition decides. The
        // wait comes before that look.
        if (ops.removePartitions && !ops.removePartitions(p)) MptDbgPrint("DismountVolume Error: Port(%d)\n", p + 1);
        platform::SleepMs(ops.retryWaitMs);
      }
    } else {
      MptDbgPrint("DelVolumeMode = 0 \n");
      if (!ops.zeroFirstSectors || !ops.zeroFirstSectors(p)) MptDbgPrint("######### - VA_W_Zero fail! Port(%d)\n", p + 1);
      // Only ever set to true here, so the caller must initialise it. The other mode leaves it
      // alone.
      rescanDue = true;
    }
    removed.push_back(p);
  }
  return {};
}

BeforeExecuteResult CheckBeforeExecute(bool show, const std::filesystem::path& firmware,
                                       const std::function<void()>& checkFirmware) {
  MptDbgPrint("=== Check BeforeExecute Show(%d) \n", show ? 1 : 0);
  BeforeExecuteResult r;
  const AP_INIState_t& s = AP_INIState;
  // Without the download row nothing is examined, the error list stays empty and the result is ok.
  if (s.enTestItemIndex[kRowDownload]) {
    MptDbgPrint("Check BeforeExecute             %s \n", firmware.string().c_str());
    std::error_code ec;
    // The error_code overload turns a file system error into "not a regular file" instead of an
    // exception.
    if (!std::filesystem::is_regular_file(firmware, ec)) {
      // The number in brackets is the finding's position in the list, starting at 0.
      r.errors.push_back(FormatText("[%d] Can't open: ", static_cast<int>(r.errors.size())) + firmware.string());
      if (show) {
        r.ok = Refuse("Can't open: " + platform::Quoted(firmware));
        return r;
      }
    } else {
      if (checkFirmware) checkFirmware();
      r.firmwareSizeKB = GetFileSizeKB(firmware);
    }
    const int defRatio = s.DefRatio;
    const bool earlier = EarlierEditionStart();
    const std::string adjust = earlier ? "Please adjust the ResPercentage and DefPercentage values!"
                                       : "Please adjust the ResPercentage and DefPercentage values(1)!";
    // Lists a finding; with show, its box ends the check.
    auto finding = [&](std::string text) {
      r.errors.push_back(std::move(text));
      if (show) r.ok = Refuse(adjust);
      return show;
    };
    if (s.bToolMode == 0 && defRatio > 1000 &&
        finding(FormatText("wDefectRation(%d) > 1000 ,Please check IDEMA or other setting", defRatio)))
      return r;
    if (earlier && s.bToolMode == 0) {
      // Both comparisons are strict, so a defect ratio equal to the limit or to the reserved ratio
      // passes. Without boxes both can be listed.
      if (s.LimitDefRatioRate < defRatio) {
        MptDbgPrint("DefRatio %d, LimitDefRatioRate %d \n", defRatio, s.LimitDefRatioRate);
        if (finding("Please Check Defect Block Ratio!!!")) return r;
      }
      if (s.ResRatio < defRatio) {
        MptDbgPrint("ResRatio %d, DefRatio %d, DiffRatioRange %d  \n", s.ResRatio, defRatio, s.DiffRatioRange);
        if (finding(FormatText("[%d] Please adjust the ResPercentage and DefPercentage values!",
                               static_cast<int>(r.errors.size()))))
          return r;
      }
    }
  }
  // Reached when no box ended the check; with `show` off this is where collected findings turn
  // into a refusal.
  r.ok = r.errors.empty();
  return r;
}
