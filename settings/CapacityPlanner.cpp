#include "settings/CapacityPlanner.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "settings/ApIniState.h"
#include "settings/ExtendedDecimal.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/IniEngine.h"
#include "settings/OtSet.h"
#include "settings/RdtParam.h"

namespace {

// Expressions run in extended precision, as the stored program's do.
using Ext = long double;

// The constants the stored program holds as single-precision floats.
constexpr float kOneOver1024 = 1.0f / 1024, kOneOver2048 = 1.0f / 2048, kTwoTo30 = 1073741824.0f,
                kOneOver512 = 1.0f / 512, k512 = 512.0f, kLbaPerGB = 1953504.0f, kLbaBase = 21168.0f, k100 = 100.0f,
                k10 = 10.0f, k1024 = 1024.0f, k1000 = 1000.0f, kOne = 1.0f, kDataShare = 0.932f;
constexpr Ext kNano = 1e-9L, kPerMille = 0.001L;  // extended constants
constexpr double kRollBase = 0.02;

// Toward zero into 64 bits. A value out of range (or not a number) gives
// the integer the processor's conversion gives for it, never undefined
// behaviour.
int64_t Trunc(Ext v) {
  if (!(v > -9223372036854775808.0L && v < 9223372036854775808.0L)) return INT64_MIN;
  return static_cast<int64_t>(v);
}
// Up to an integer, the argument first rounded to double.
Ext Ceil(Ext v) { return std::ceil(static_cast<double>(v)); }
uint16_t Low16(int64_t v) { return static_cast<uint16_t>(static_cast<uint64_t>(v)); }
uint32_t Low32(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }

bool Quiet() { return (AP_INIState.wDisableMptLog & MptLogGroup::Flow) != 0; }

// The detail lines that DisableMptLog bit 0x40 mutes.
template <class... Args>
void QuietLine(const char* format, Args... args) {
  if (!Quiet()) MptDbgPrint(format, args...);
}

CapacityPlan Stop(std::string message, bool show = true) {
  MptDbgPrint("%s\n", message.c_str());
  CapacityPlan plan;
  plan.message = std::move(message);
  plan.showMessage = show;
  return plan;
}

// The pages of a block in the selected cell mode: the raw count for the
// capacity bound, and the budget's count, which follow different rules.
uint16_t RawPagesNum() {
  const AP_INIState_t& s = AP_INIState;
  const uint8_t cell = AP_Flash.bCellType;
  uint16_t pages = AP_Flash.wBlockPages;
  const uint8_t customer = AP_FwSet.bCustomerID;
  if (customer == 2 || customer == 3) {
    pages /= 2;
  } else if (s.bEnPureSLC) {
    if (cell == 1) pages /= 2;
    else if (cell == 2) pages /= 3;
    else if (cell == 3) pages /= 4;
  } else if (s.bEnPureMLC) {
    pages = static_cast<uint16_t>(pages / 3 * 2);
  }
  if (cell == 0) pages /= 4;
  return pages;
}

uint16_t BudgetPagesNum() {
  const AP_INIState_t& s = AP_INIState;
  const uint8_t cell = AP_Flash.bCellType;
  const uint16_t pages = AP_Flash.wPagesNum;
  if (cell == 0) return pages / 4;
  if (s.bEnPureSLC) return cell == 3 ? pages / 4 : cell == 1 ? pages / 2 : pages / 3;
  if (s.bEnPureMLC) return static_cast<uint16_t>(pages / 3 * 2);
  return pages;
}

uint16_t BlockUnitsPerDie() {
  const AP_Flash_t& f = AP_Flash;
  return static_cast<uint16_t>(f.wBlocks / f.ucPlanes / f.ucDiePerCE);
}

// The setting that would divide by zero, or null. Checked before anything
// is computed, so a broken geometry changes nothing but what the controls
// held.
const char* ZeroDivisor() {
  const AP_INIState_t& s = AP_INIState;
  const AP_Flash_t& f = AP_Flash;
  if (f.ucDiePerCE == 0) return "ucDiePerCE";
  if (f.ucPlanes == 0) return "ucPlanes";
  if (s.bLunNumCount == 0) return "bLunNumCount";
  if (f.wICBlock / f.ucDiePerCE == 0) return "wICBlock";
  if (RawPagesNum() == 0) return "wRawPagesNum";
  if (f.bPageSectors == 0) return "bSectorPerPage";
  if (BudgetPagesNum() == 0) return "wPagesNum";
  if (f.wPageSize == 0) return "wPageSize";
  if (BlockUnitsPerDie() == 0) return "wBlockUnitNum";
  if (s.bEnVirtualDieRaid && (s.bParityInfoPlaneNum == 0 || f.ucPlanes / s.bParityInfoPlaneNum == 0))
    return "bParityInfoPlaneNum";
  return nullptr;
}

// Step 9: the raw capacity in GiB of all LUNs in the selected cell mode.
float RawCapacityGiB(uint16_t rawPages) {
  const AP_Flash_t& f = AP_Flash;
  const float perLuns = static_cast<float>(Ext(f.wICBlock / f.ucDiePerCE * AP_INIState.bLunNumCount) * kOneOver1024);
  return static_cast<float>(Ext(rawPages * f.bPageSectors) * kOneOver2048 * perLuns);
}

// Step 12: the capacity on the 1024 and the 1000 base.
void CapacityTexts(float capacity, CapacityPlan& plan) {
  plan.capacity1024 = plan.slcCapacity = FormatText("%4.2f", static_cast<double>(capacity));
  const auto decimal = static_cast<float>(Ext(capacity) * kTwoTo30 * kOneOver512 * kNano * k512);
  plan.capacity1000 = FormatText("%4.2f", static_cast<double>(decimal));
}

// Step 13: the IDEMA LBA count from the text's full precision.
void StoreLbaCount(Ext typed) {
  AP_INIState_t& s = AP_INIState;
  const int64_t sectors = Trunc(typed * kLbaPerGB + kLbaBase);
  const auto count = static_cast<uint64_t>(sectors);
  s.wCapacitySectorLow = static_cast<uint32_t>(count);
  s.wCapacitySectorHigh = static_cast<uint32_t>(count >> 32);
  MptDbgPrint("AP_INIState.IDEMACapacity = %d(10)  |  %3.2f(f)\n", s.IDEMACapacity, static_cast<double>(s.fIDEMACapacity));
  QuietLine("dwCapacitySector = %lld(10)  %llx(16)\n", static_cast<long long>(sectors),
            static_cast<unsigned long long>(count));
  QuietLine("High = %08x(16)  , LOW = %08x(16)\n", s.wCapacitySectorHigh, s.wCapacitySectorLow);
}

// Step 14: the reserve ratio in tenths of a percent.
void StoreReserveRatio(uint16_t rawPages) {
  AP_INIState_t& s = AP_INIState;
  const AP_Flash_t& f = AP_Flash;
  const uint64_t sectors = uint64_t{s.wCapacitySectorHigh} << 32 | s.wCapacitySectorLow;
  const uint64_t raw = uint64_t{s.bLunNumCount} * rawPages * f.bPageSectors * (f.wICBlock / f.ucDiePerCE);
  const auto ratio = static_cast<float>(Ext(k100) - Ext(100 * sectors) / Ext(raw));
  QuietLine("================ fResRatio=%f,\n", static_cast<double>(ratio));
  const uint16_t tenths = Low16(Trunc(Ext(ratio) * k10));
  QuietLine("================ iRatio=%d,\n", tenths);
  s.ResRatio = tenths;
  AP_FwSet.wResRatio = s.ResRatio;
}

// Steps 15 to 19: the block-unit budget of one die.
struct Budget {
  uint16_t blockUnits = 0, pages = 0;
  uint8_t sys = 0, fixSlc = 0, vdNum = 0, merge = 0, lastBad = 0;
  uint16_t dataBU = 0, vdParityBU = 0, vdSuperBU = 0, rollRateBU = 0, badBlock = 0, fwNeedBU = 0;
  uint32_t totalGoodBU = 0;
};

Budget BudgetGeometry(float capacity) {
  const AP_INIState_t& s = AP_INIState;
  const AP_Flash_t& f = AP_Flash;
  Budget b;
  b.pages = BudgetPagesNum();
  b.blockUnits = BlockUnitsPerDie();
  b.sys = static_cast<uint8_t>(s.wFW_BLKQnty);
  b.fixSlc = static_cast<uint8_t>(s.wHSPDC_BLKQnty);
  b.vdNum = s.bVDNUM;
  b.merge = s.bMergeBUNUM;
  b.lastBad = s.blastBadRation;
  const auto bankNum = static_cast<uint8_t>(f.bMPBank * f.ucDiePerCE);
  QuietLine("ucVDNUM = %d ,ucMergeBUNUM = %d, uclastBadRation = %d\n", b.vdNum, b.merge, b.lastBad);
  QuietLine("IDEMACapacity = %3.2f ,wBlocksNum = %d ,wPagesNum = %d ,wPageSizeNum = %d ,ucDiePerCENum = %d ,ucPlanesNum = %d "
            ",wBlockUnitNum = %d ,ucChannelNum = %d ,ucBankNum = %d ,ucSYSBlockUnitNum = %d ,ucFixSLCBlockUnitNum = %d,"
            "bLunNumCount = %d \n",
            static_cast<double>(capacity), f.wBlocks, b.pages, f.wPageSize, f.ucDiePerCE, f.ucPlanes, b.blockUnits,
            f.bMPChannel, bankNum, b.sys, b.fixSlc, s.bLunNumCount);
  return b;
}

// Step 16: data block units per die; false (message set) when page RAID has
// no divisor for this LUN count.
bool DataBlockUnits(float capacity, Budget& b, std::string& stop) {
  const AP_INIState_t& s = AP_INIState;
  const AP_Flash_t& f = AP_Flash;
  const Ext share = Ext(capacity) * k1024 * k1024 / b.pages / f.wPageSize / s.bLunNumCount / f.ucPlanes * kDataShare;
  b.dataBU = Low16(Trunc(Ceil(share)));
  QuietLine("wDataBU = %d\n", b.dataBU);
  if (s.bPageRaid) {
    // The divisors cover 1 to 64 LUNs; any other count has none.
    const size_t entry = s.bLunNumCount - 1u;
    const uint8_t d = entry < sizeof s.bDiePageRaid ? s.bDiePageRaid[entry] : 0;
    if (d == 0) {
      stop = FormatText("Please Check DiePageRaid(%d) \n", d);
      return false;
    }
    b.dataBU = Low16(Trunc(Ceil(share * (Ext(kOne) / d + kOne))));
  }
  QuietLine("wDataBU = %d\n", b.dataBU);
  return true;
}

// Step 17: the virtual-die parity and super block units.
bool VirtualDies(Budget& b, std::string& stop) {
  const AP_INIState_t& s = AP_INIState;
  if (s.bEnVirtualDieRaid) {
    if (b.vdNum == 0) {
      stop = FormatText("Please Check VD number(%d) \n", b.vdNum);
      return false;
    }
    const int parityGroups = AP_Flash.ucPlanes / s.bParityInfoPlaneNum * b.vdNum;
    b.vdParityBU = Low16(Trunc(Ceil(Ext(b.dataBU) / parityGroups)));
    b.vdSuperBU = Low16(Trunc(Ceil(Ext((b.dataBU + b.vdParityBU) * s.bLunNumCount) / b.vdNum)));
  } else {
    b.vdParityBU = 0;
    b.vdSuperBU = b.dataBU;
  }
  QuietLine("wVDParitBU = %d\n", b.vdParityBU);
  QuietLine("wVDSuperBU = %d\n", b.vdSuperBU);
  return true;
}

// Steps 18 and 19: the roll-rate reserve, the bad-block budget and the good
// block units.
void BadBlockBudget(Budget& b) {
  const AP_INIState_t& s = AP_INIState;
  b.rollRateBU = Low16(Trunc(Ceil((Ext(b.lastBad) * kPerMille + kRollBase) * b.vdSuperBU)));
  QuietLine("wRollRateBU = %d\n", b.rollRateBU);
  const int fixed = b.sys + b.fixSlc;
  if (s.bEnVirtualDieRaid) {
    const Ext x = Ext((b.vdSuperBU + b.merge + b.rollRateBU) * b.vdNum) / s.bLunNumCount;
    b.badBlock = Low16(Trunc(Ceil(Ext(b.blockUnits - fixed) - x)));
    b.totalGoodBU = Low32(Trunc(Ceil(x + Ext(fixed))));
  } else {
    b.badBlock = static_cast<uint16_t>(b.blockUnits - fixed - (b.merge + b.vdSuperBU + b.rollRateBU));
    b.totalGoodBU = static_cast<uint32_t>(fixed + b.vdSuperBU + b.merge + b.rollRateBU);
  }
  b.fwNeedBU = static_cast<uint16_t>(fixed);
  QuietLine("wBadBlock = %d\n", b.badBlock);
  QuietLine("dwTotalGoodBU = %d, Total Good Block = %d\n", static_cast<int>(b.totalGoodBU),
            static_cast<int>(s.bLunNumCount * b.totalGoodBU * AP_Flash.ucPlanes));
}

// Step 20: the defect ratio and the stored budget.
void StoreBudget(float capacity, const Budget& b) {
  AP_INIState_t& s = AP_INIState;
  const uint16_t defectRatio = Low16(Trunc(Ceil(Ext(b.badBlock) * k1000 / b.blockUnits)));
  MptDbgPrint("wDefectRation = %d\n", defectRatio);
  AP_OtSet.wFwNeedBU = b.fwNeedBU;
  AP_OtSet.dwTotalNeedDataBU = b.totalGoodBU - b.fwNeedBU;
  s.IDEMACapacity = Low16(Trunc(Ext(capacity) * k10));
  s.DefRatio = defectRatio;
  s.LimitDefRatioRate = defectRatio;
}

// Step 21: the sorting thresholds, unless they are set by hand. Returns the
// bad-block figure the per-plane limit takes.
uint16_t StoreSortThresholds(uint16_t badBlock) {
  const AP_INIState_t& s = AP_INIState;
  AP_RDT_Param_t& r = AP_RDT_Param;
  const AP_Flash_t& f = AP_Flash;
  if (r.AdjustBBThreshold) return badBlock;
  r.wRdtMaxBadBlockPerDie = static_cast<uint16_t>(badBlock * f.ucPlanes);
  const uint16_t filter = s.RmpFilter, virtualThreshold = s.VRmpTHR;
  if (filter == 0 || (filter == 2 && virtualThreshold == 0)) badBlock = static_cast<uint16_t>(badBlock * f.ucPlanes);
  r.wRdtMaxBadBlockPerPlane = badBlock;
  r.wRdtPgFailPerPlane = badBlock;
  r.wRdtEraseFailPerPlane = badBlock;
  r.wRdtMaxReadFailBlock = badBlock;
  MptDbgPrint("AP_OtSet.wFwNeedBU=%d\n", AP_OtSet.wFwNeedBU);
  MptDbgPrint("AP_OtSet.dwTotalNeedDataBU=%d\n", static_cast<int>(AP_OtSet.dwTotalNeedDataBU));
  const uint32_t unitsPerDie = f.wBlocks / f.ucDiePerCE / f.ucPlanes;
  const uint32_t spare = unitsPerDie - AP_OtSet.wFwNeedBU - AP_OtSet.dwTotalNeedDataBU;
  r.wRDTBadperDrive = static_cast<uint16_t>(spare * s.bLunNumCount * f.ucPlanes);
  return badBlock;
}

// Step 22: the per-plane limit and the sorting run's SLC minimum.
void StoreLimits(uint16_t badBlock) {
  AP_INIState_t& s = AP_INIState;
  AP_RDT_Param_t& r = AP_RDT_Param;
  s.wPerPlaneBad = badBlock;
  r.dwMinNeedSLC = 4u / AP_Flash.ucPlanes + s.bQBT_Qnty + AP_OtSet.wFwNeedBU + 45u;
  MptDbgPrint("AP_RDT_Param.wRDTBadperDrive  = %d  \n", r.wRDTBadperDrive);
  MptDbgPrint("AP_RDT_Param.wRdtMaxBadBlockPerDie  = %d  \n", r.wRdtMaxBadBlockPerDie);
  MptDbgPrint("AP_RDT_Param.dwMinNeedSLC  = %d  \n", static_cast<int>(r.dwMinNeedSLC));
}

}  // namespace

std::optional<long double> ParseCapacityText(const std::string& text) { return ParseExtendedDecimal(text); }

CapacityPlan CalcIDEMAtoRatio(const CapacityPlanInput& in) {
  AP_INIState_t& s = AP_INIState;
  MptDbgPrint("CalcIDEMAtoRatio ButtonClick \n");
  char section[48] = {};
  if (s.bParaIniVer == 2) std::snprintf(section, sizeof section, "PARA_%01d", s.bLunNumCount);
  const bool paraFound =
      in.paraSectionExists ? in.paraSectionExists(section) : IniSectionExists(section, IniText::Para);
  if (!paraFound) return Stop(FormatText("Para [%s] is not exist!!! Set IDEMA Fail, Please Check Para.ini \n", section));
  if (in.updateUI2Struct) in.updateUI2Struct();

  if (AP_Flash.bMPChannel == 0 || AP_Flash.bMPBank == 0) return Stop("Please Check CH/CE number");
  if (const char* zero = ZeroDivisor()) return Stop(FormatText("Please Check the flash geometry: %s is 0", zero));
  if (in.capacityText.empty()) return Stop("Please input a IDEMA capacity");
  const std::optional<Ext> typed = ParseCapacityText(in.capacityText);
  if (!typed) {
    CapacityPlan plan = Stop("'" + in.capacityText + "' is not a valid floating point value");
    plan.end = CapacityPlanEnd::NotANumber;
    return plan;
  }
  if (*typed == 0) return Stop("Please input a correct IDEMA capacity(not equal to 0)");

  const uint16_t rawPages = RawPagesNum();
  MptDbgPrint("AP_INIState.bLunNumCount=%d ,AP_INIState.wICBlock=%d\n", s.bLunNumCount, AP_Flash.wICBlock);
  const float totalSize = RawCapacityGiB(rawPages);
  MptDbgPrint("Disk TotalSize=%f(f), CapacityG=%d\n", static_cast<double>(totalSize), Low16(Trunc(totalSize)));
  const auto capacity = static_cast<float>(*typed);
  s.fIDEMACapacity = capacity;
  MptDbgPrint("IDEMA Edit=%f(f)\n", static_cast<double>(capacity));
  if (!in.dieRemapUnsaved && capacity > totalSize)
    return Stop(FormatText("Please input a correct IDEMA capacity(%f)(less than or equal to %f)", static_cast<double>(capacity),
                       static_cast<double>(totalSize)),
                !in.runActive);

  CapacityPlan plan;
  CapacityTexts(capacity, plan);
  StoreLbaCount(*typed);
  StoreReserveRatio(rawPages);
  Budget budget = BudgetGeometry(capacity);
  std::string stop;
  if (!DataBlockUnits(capacity, budget, stop) || !VirtualDies(budget, stop)) {
    CapacityPlan stopped = Stop(stop);
    stopped.capacity1024 = plan.capacity1024;
    stopped.slcCapacity = plan.slcCapacity;
    stopped.capacity1000 = plan.capacity1000;
    return stopped;
  }
  BadBlockBudget(budget);
  StoreBudget(capacity, budget);
  StoreLimits(StoreSortThresholds(budget.badBlock));
  plan.end = CapacityPlanEnd::Done;
  plan.showMessage = false;
  return plan;
}
