/*
 * Prepares a drive's bad-block tables in a fixed order: optional erase of the code blocks,
 * inherited tables, defect scan, then either the sorting mode's bad-count check or the remap
 * process. VP_PROC_Preformat drives the steps and collects a set of mode flags that the inherit
 * steps may change before the scan receives them. The caller's result buffer holds the defect list
 * between steps, while the remap tables are built in the port's work buffers. A step that fails
 * ends the run, and the caller's code byte says which one where a code exists.
 */
#include "QVLib/procedures/Preformat.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "QVLib/procedures/Erase.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/procedures/Inherit.h"
#include "QVLib/procedures/LoaderBlocks.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/procedures/Thermal.h"
#include "QVLib/channel/VendorEncoders.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"
#include "settings/FlashPart.h"
#include "settings/RDTParam.h"
#include "tables/DefectRecords.h"
#include "tables/RemapProcess.h"

namespace {

// The two areas lie 0x10000 bytes apart in the port's work buffer, which is 128 sectors of 512
// bytes, so each test covers exactly one area.
constexpr size_t kRemapTableArea = 0x20000;
constexpr size_t kVirtualRemapTableArea = 0x30000;
constexpr uint32_t kRemapTableSectors = 128;
constexpr uint32_t kThermalPauseMs = 1500;
constexpr int kBadInfoChannels = 4, kBadInfoBanks = 16, kBadInfoPlanes = 4;

// The failed remap-table test as a GDP result record: one entry of kind 9.
void MarkRemapTestFailure(std::span<uint8_t> result) {
  std::fill(result.begin(), result.begin() + 33, 0);
  result[0] = 1;
  result[1] = 9;
}

// The code pointer is optional; a caller that passes null still gets the false result of the
// failing step.
uint8_t Fail(uint8_t* failCode, uint8_t code) {
  if (failCode) *failCode = code;
  return code;
}

bool FetchDefectList(uint8_t port, std::span<uint8_t> result) {
  return VC_GDP_GetDefectTable(port, result.data(), PageSectors()) == 1;
}

// Copies what the remap process needs out of the port's record; StoreFigures later brings the
// results back. The serial number is measured with strnlen because it may fill its array without a
// terminating zero.
tables::RemapPortState PortStateOf(uint8_t port) {
  const AP_Instance_t& inst = AP_Instance[port];
  tables::RemapPortState state;
  state.port = port;
  state.driveSN.assign(inst.sDriveSN, strnlen(inst.sDriveSN, sizeof inst.sDriveSN));
  state.loaderBlock[0] = inst.aLoaderBlockNo[0];
  state.loaderBlock[1] = inst.aLoaderBlockNo[1];
  state.hspdBound = inst.wHSPDBound;
  return state;
}

void StoreFigures(uint8_t port, const tables::RemapPortState& state) {
  AP_Instance_t& inst = AP_Instance[port];
  inst.wScanBlockUnit = state.figures.wScanBlockUnit;
  inst.wBadCount = state.figures.wBadCount;
  inst.wTotalGoodBU = state.figures.wTotalGoodBU;
  inst.wHSPD_BLK_Qnty_Count = state.figures.wHSPD_BLK_Qnty_Count;
  inst.FixHSPD_BadBlkNum = state.figures.FixHSPD_BadBlkNum;
  inst.wLogBlkUnit = state.figures.wLogBlkUnit;
  inst.dwUserUnAvaiBlk = state.ratio.userUnAvaiBlk;
}

// The inherit steps of tool mode RIR. False ends the preformat (code set where one applies).
bool InheritSteps(uint8_t port, uint8_t& mode, uint8_t* failCode) {
  AP_Instance_t& inst = AP_Instance[port];
  PortLoaderFacts& facts = gPortLoaderFacts[port];
  if (AP_INIState.enAutoInherit) {
    // These cases assign `mode` instead of adding to it, so the flags collected by
    // VP_PROC_Preformat are replaced. Nothing or system firmware found selects PREFORMAT_L2E
    // without the sorting result; sorting firmware selects the sorting result, whose flag is added
    // further down.
    switch (facts.bFWInheritResult) {
      case FW_INHERIT_NONE:
      case FW_INHERIT_SYSTEM:
        mode = PREFORMAT_L2E;
        inst.bInheritRDTBB = 0;
        break;
      case FW_INHERIT_SORTING:
        inst.bInheritRDTBB = 1;
        mode = 0;
        break;
      default:
        mode = 0;
    }
  }
  // A station fault ends the run without a code, as it says nothing about the drive. Otherwise
  // missing tables are fatal when later-to-early is set, since that setting ends here with
  // PREFORMAT_FAIL_INHERIT_FW. With automatic inherit the run falls back to the sorting result
  // instead; with neither setting it simply goes on.
  if (!VA_InheritPreviousTables(port, mode)) {
    if (StationFaultOn(port)) return false;
    MptDbgPrint("[INFO] No Exist Defect Table Or ECC Fail\n");
    if (AP_INIState.enLaterToEarly) {
      Fail(failCode, PREFORMAT_FAIL_INHERIT_FW);
      return false;
    }
    if (AP_INIState.enAutoInherit) {
      facts.bFWInheritResult = FW_INHERIT_NONE;
      inst.bInheritRDTBB = 1;
      mode = 0;
    }
  }
  // A threshold of 0 turns the check off. Reaching it is enough to fail: with 50 set, 49 later bad
  // blocks pass and 50 do not.
  if (AP_INIState.bFWLaterBBTh != 0 && inst.dwLaterBBCount >= AP_INIState.bFWLaterBBTh) {
    Fail(failCode, PREFORMAT_FAIL_LATER_BB_THRESHOLD);
    return false;
  }
  // Set only now, because both the automatic choice and the fallback above can change
  // bInheritRDTBB.
  if (inst.bInheritRDTBB) mode |= PREFORMAT_RDT;
  if (!VA_InheritRDTBadBlock(port, mode)) {
    if (StationFaultOn(port)) return false;
    MptDbgPrint("[INFO] Get RDT Result Fail\n");
    Fail(failCode, PREFORMAT_FAIL_RDT_RESULT);
    return false;
  }
  if (AP_INIState.EnCheckInherit) return false;  // this mode only exercises the inherit steps
  return true;
}

// The bad-count check of the sorting mode's Erase All Blocks.
bool SortBadCountCheck(uint8_t port, std::span<uint8_t> result) {
  // Returns true, so the erase passes, when the check is switched off or no defect list could be
  // fetched.
  if (AP_RDT_Param.EraseAllCheckBad == 0) return true;
  if (!FetchDefectList(port, result)) return true;
  const tables::RecordList list(reinterpret_cast<uint32_t*>(result.data()), result.size() / 4);
  // Duplicates are merged before counting because each matching record below adds to its planes'
  // counts.
  tables::MergeDuplicateRecords(list);
  const size_t records = tables::CountRecords(list);

  // One counter per channel, bank and plane, at c * 64 + b * 4 + p: channel 1, bank 2, plane 3 is
  // entry 75. The 64 is 16 banks of 4 planes, so the factors must follow the kBadInfo constants.
  std::vector<uint16_t> counts(kBadInfoChannels * kBadInfoBanks * kBadInfoPlanes, 0);
  const int luns = std::max<int>(AP_Flash.ucDiePerCE, 1);
  const int planes = std::min<int>(std::max<int>(AP_Flash.ucPlanes, 1), kBadInfoPlanes);
  const int channels = std::min<int>(AP_Flash.bMPChannel, kBadInfoChannels);
  const int banks = std::min<int>(AP_Flash.bMPBank * luns, kBadInfoBanks);
  // Records number units that span all planes of a die. With 4096 blocks on 2 dies, 32 extended
  // blocks and 2 planes, this gives (2048 + 32) / 2 = 1040 units.
  const uint32_t units = (AP_Flash.wICBlock / luns + AP_Flash.wExtendBlock) / planes;
  uint32_t matched = 0;
  for (uint32_t u = 0; u < units; ++u)
    for (int c = 0; c < channels; ++c)
      for (int b = 0; b < banks; ++b) {
        // The die table has one entry per channel and bank, four channels to a bank; 0xFF leaves
        // the die out of the count.
        if (c + 4 * b >= 64 || AP_INIState.b_die_2_cech_GDP[c + 4 * b] == 0xFF) continue;
        for (size_t i = 0; i < records; ++i) {
          // A record holds the unit in its low 16 bits, the plane state in bits 16-19, the bank in
          // bits 24-29 and the channel in bits 30-31. A clear state bit means a bad plane:
          // 0x420D0010 is channel 1, bank 2, unit 0x10, and state 0xD (binary 1101) adds one to
          // plane 1.
          const uint32_t r = list[i];
          const uint8_t b3 = static_cast<uint8_t>(r >> 24);
          if ((r & 0xFFFF) != u || (b3 >> 6) != c || (b3 & 0x3F) != b) continue;
          const uint8_t state = (r >> 16) & 0x0F;
          MptDbgPrintRaw("%08X\n", r);
          MptDbgPrint("Ch %x , Bank %x, State 0x%x, CurBU 0x%x \n", c, b, state, u);
          for (int p = 0; p < planes; ++p)
            if (!(state >> p & 1)) ++counts[c * 64 + b * 4 + p];
          ++matched;
        }
      }
  MptDbgPrint("COUNT=%u\n", matched);
  // Runs over all four channels, also those the part lacks, so their entries from an earlier drive
  // on this port are overwritten with 0.
  for (int c = 0; c < kBadInfoChannels; ++c)
    for (int b = 0; b < banks; ++b)
      for (int p = 0; p < planes; ++p) {
        const uint16_t n = counts[c * 64 + b * 4 + p];
        MptDbgPrint("BadInfo[%d][%d][%d] = %d \n", c, b, p, n);
        AP_INIState.BadInfo[port][c][b][p] = n;
        MptDbgPrint("BadInfo[%d][%d][%d][%d] = %d \n", port, c, b, p, n);
      }
  // Partial-good drives are judged by the sum over the drive, others by their worst plane. Both
  // limits are exclusive: with a limit of 20, 19 passes and 20 fails.
  if (AP_INIState.bEnPartialGood) {
    uint16_t total = 0;
    for (uint16_t n : counts) total = static_cast<uint16_t>(total + n);
    MptDbgPrint("wtotalbad =%d\n", total);
    MptDbgPrint("AP_RDT_Param.wRDTBadperDrive =%d\n", AP_RDT_Param.wRDTBadperDrive);
    return total < AP_RDT_Param.wRDTBadperDrive;
  }
  MptDbgPrint("AP_INIState.wPerPlaneBad =%d\n", AP_INIState.wPerPlaneBad);
  for (uint16_t n : counts)
    if (n >= AP_INIState.wPerPlaneBad) return false;
  return true;
}

// Needs the tables that RemapProcess has left in the work buffer. On failure the start of `result`
// is overwritten with the failure record, so the defect list there is no longer usable.
bool TestRemapTables(uint8_t port, std::span<uint8_t> result, uint8_t* failCode) {
  uint8_t* work = AP_Instance[port].pWorkBuf;
  if (!VA_GDP_TestRemapTable(port, work + kRemapTableArea, kRemapTableSectors, 0)) {
    MarkRemapTestFailure(result);
    MptDbgPrint("[INFO] Test Remap Table Fail\n");
    Fail(failCode, PREFORMAT_FAIL_TEST_REMAP);
    return false;
  }
  if (!VA_GDP_TestRemapTable(port, work + kVirtualRemapTableArea, kRemapTableSectors, 1)) {
    MarkRemapTestFailure(result);
    MptDbgPrint("[INFO] Test Remap Table Fail\n");
    Fail(failCode, PREFORMAT_FAIL_TEST_VIRTUAL_REMAP);
    return false;
  }
  return true;
}

}  // namespace

PreformatReport PreformatFailText(uint8_t code) {
  switch (code) {
    case PREFORMAT_FAIL_ERASE_CODE_BLOCK: return {"#Preformat - Erase code block Fail"};
    case PREFORMAT_FAIL_INHERIT_FW:
      return {"#Preformat - Inherit FW Fail!", "Please choose [Erase Search] or [Factory Default BB]"};
    case PREFORMAT_FAIL_RDT_RESULT: return {"#Preformat - Get RDT/SORT Result Fail"};
    case PREFORMAT_FAIL_SCAN_BAD_BLOCK: return {"#Preformat - Scan bad block fail"};
    case PREFORMAT_FAIL_TEST_REMAP: return {"#Preformat - Test Remap Table Fail"};
    case PREFORMAT_FAIL_TEST_VIRTUAL_REMAP: return {"#Preformat - Test Virtual Remap Table Fail"};
    case PREFORMAT_FAIL_DEFECT_TABLE: return {"#Preformat - Get or Create Defect Table Fail"};
    case PREFORMAT_FAIL_LATER_BB_THRESHOLD:
      return {"#Preformat - Inherit FW Fail!", "#FW later BB Threshold is %d. This disk have %d later BB !"};
    default: return {};
  }
}

bool VP_PROC_Preformat(uint8_t port, std::span<uint8_t> result, uint8_t eraseCodeBlocks, uint8_t laterToEarly,
                       uint8_t sixthFlag, uint8_t eraseArgument, uint8_t* failCode) {
  MptDbgPrint("######### - [%d]VP PROC_Preformat\n", port);
  if (failCode) *failCode = 0;
  AP_Instance_t& inst = AP_Instance[port];
  // Checked before the first command, so a port without its buffers fails with code 0 and its
  // drive untouched.
  if (result.size() < kPreformatResultBytes || !inst.pWorkBuf || !inst.pWorkSector || !inst.pWorkBuf2K) {
    MptDbgPrint("VP PROC_Preformat: port buffers missing or too small\n");
    return false;
  }
  uint8_t mode = 0;
  if (AP_INIState.enEarlyBad) mode |= PREFORMAT_EARLY_BAD;
  if (laterToEarly) mode |= PREFORMAT_L2E;
  if (AP_INIState.bSkipGdpEF) mode |= PREFORMAT_SKIP_GDP_EF;
  if (eraseCodeBlocks) {
    if (!VP_PROC_ClearCodeBlock(port, result, eraseArgument)) {
      MptDbgPrint("[INFO] Erase code block Fail\n");
      Fail(failCode, PREFORMAT_FAIL_ERASE_CODE_BLOCK);
      return false;
    }
    mode |= PREFORMAT_ERA;
  }
  if (sixthFlag) mode |= PREFORMAT_SIXTH;
  // The earlier edition inherits in every tool mode and has no sorting bad-count check.
  const bool earlier = settings::CurrentEdition() == settings::Edition::Earlier;
  // Must come before the scan, as it settles the `mode` that the scan program and the defect dump
  // receive.
  if (AP_INIState.bToolMode == 0 || earlier) {
    if (!InheritSteps(port, mode, failCode)) return false;
  }
  uint8_t status = 0;
  if (!VA_GDP_ExecProg(port, GDP_PROG_SCAN_BAD_BLOCKS, mode, &status, 1, 0, 0)) {
    Fail(failCode, PREFORMAT_FAIL_SCAN_BAD_BLOCK);
    return false;
  }
  // The sorting mode ends here and builds no remap tables. A failed bad-count check returns false
  // with the code still 0.
  if (AP_INIState.bToolMode == 1) return earlier || SortBadCountCheck(port, result);

  if (!FetchDefectList(port, result)) {
    MptDbgPrint("VC GDP_GetDefectTable Fail !!! \n");
    Fail(failCode, PREFORMAT_FAIL_DEFECT_TABLE);
    return false;
  }
  MptDbgPrint("VC_GDP_GetDefectTable Success \n");
  const tables::RemapRunSettings run = tables::RemapRunSettingsOfSelectedPart();
  tables::RemapPortState state = PortStateOf(port);
  // The file is loaded into the buffer that already holds the drive's own list, so the dump and
  // the remap below work on what the buffer holds after this step.
  if (AP_INIState.EnLoadDefectFromFile &&
      !tables::LoadDefListFromFile(run.programFolder, result, PageSectors() * 512, tables::TableLog{})) {
    // A drive must never be given the tables of a drive without bad blocks.
    Fail(failCode, PREFORMAT_FAIL_DEFECT_TABLE);
    return false;
  }
  tables::DumpOriginalGDPList(run, state, result, mode);
  const tables::RemapBuffers buffers{result, {inst.pWorkBuf, PORT_WORK_BUF_SIZE}, {inst.pWorkSector, 512},
                                     {inst.pWorkBuf2K, 2048}};
  const bool remapped = tables::RemapProcess(run, state, buffers);
  // The figures are stored and a refused log is reported before the result is looked at, so both
  // also happen when the remap failed.
  StoreFigures(port, state);
  if (!state.logFailure.empty()) PreformatLogRefused(port, state.logFailure);
  if (!remapped) return false;
  if (AP_INIState.EnCheckRemap && !TestRemapTables(port, result, failCode)) return false;
  // The temperature log is extra: its results are not checked and cannot fail a finished
  // preformat. The pause gives the drive time between the prepare command and the reading.
  if (AP_INIState.EnThermalLog) {
    uint8_t thermal[1024] = {};
    VC_GDP_PrepareThermal(port, thermal, 1);
    PortSleepMs(port, kThermalPauseMs);
    VP_GetThermal(port, thermal);
  }
  return true;
}
