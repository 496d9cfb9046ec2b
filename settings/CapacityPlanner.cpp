#include "settings/CapacityPlanner.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "settings/ApIniState.h"
#include "settings/ExtendedArithmetic.h"
#include "settings/ExtendedDecimal.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/IniEngine.h"
#include "settings/OtSet.h"
#include "settings/RDTParam.h"

namespace {

// The constants the stored program holds as single-precision floats.
constexpr float kOneOver1024 = 1.0f / 1024, kOneOver2048 = 1.0f / 2048, kTwoTo30 = 1073741824.0f,
                kOneOver512 = 1.0f / 512, k512 = 512.0f, kLbaPerGB = 1953504.0f, kLbaBase = 21168.0f, k100 = 100.0f,
                k10 = 10.0f, k1024 = 1024.0f, k1000 = 1000.0f, kOne = 1.0f, kDataShare = 0.932f;
constexpr Ext kNano = 1e-9L, kPerMille = 0.001L, kThird = 1.0L / 3;  // extended constants
constexpr double kRollBase = 0.02;
// IDEMACapacity holds tenths of a GB in 16 bits.
constexpr Ext kLargestCapacity = 6553.5L;

// The records a calculation works on: copies of the live ones, committed
// together when it completes, so a stop leaves the live records untouched.
struct Records {
  AP_INIState_t s;
  AP_Flash_t f;
  AP_FwSet_t fw;
  AP_OtSet_t ot;
  AP_RDT_Param_t rdt;

  static std::unique_ptr<Records> OfLive() {
    auto r = std::make_unique<Records>();
    r->s = AP_INIState;
    r->f = AP_Flash;
    r->fw = AP_FwSet;
    r->ot = AP_OtSet;
    r->rdt = AP_RDT_Param;
    return r;
  }
  void Commit() const {
    AP_INIState = s;
    AP_FwSet = fw;
    AP_OtSet = ot;
    AP_RDT_Param = rdt;
  }
};

// The detail lines that DisableMptLog bit 0x40 mutes.
template <class... Args>
void QuietLine(const Records& r, const char* format, Args... args) {
  if ((r.s.wDisableMptLog & MptLogGroup::Flow) == 0) MptDbgPrint(format, args...);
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
uint16_t RawPagesNum(const Records& r) {
  const uint8_t cell = r.f.bCellType;
  uint16_t pages = r.f.wBlockPages;
  const uint8_t customer = r.fw.bCustomerID;
  if (customer == 2 || customer == 3) {
    pages /= 2;
  } else if (r.s.bEnPureSLC) {
    if (cell == 1) pages /= 2;
    else if (cell == 2) pages /= 3;
    else if (cell == 3) pages /= 4;
  } else if (r.s.bEnPureMLC) {
    pages = static_cast<uint16_t>(pages / 3 * 2);
  }
  if (cell == 0) pages /= 4;
  return pages;
}

// `slcQuarter`: cell type 0 takes a quarter of the block whatever the mode
// said (the planner); the restore's pre-pass keeps the mode's figure.
uint16_t BudgetPagesNum(const Records& r, bool slcQuarter) {
  const uint8_t cell = r.f.bCellType;
  const uint16_t pages = r.f.wPagesNum;
  if (slcQuarter && cell == 0) return pages / 4;
  if (r.s.bEnPureSLC) return cell == 3 ? pages / 4 : cell == 1 ? pages / 2 : pages / 3;
  if (r.s.bEnPureMLC) return static_cast<uint16_t>(pages / 3 * 2);
  return pages;
}

// The planner's block units of one die; the pre-pass leaves the LUNs of a
// CE out.
uint16_t BlockUnitsPerDie(const Records& r, bool perDie) {
  const uint16_t perCe = static_cast<uint16_t>(r.f.wBlocks / r.f.ucPlanes);
  return perDie ? static_cast<uint16_t>(perCe / r.f.ucDiePerCE) : perCe;
}

// The setting that would divide by zero, or null. Checked before anything
// is computed, so a broken geometry changes nothing.
const char* ZeroDivisor(const Records& r, bool planner) {
  const AP_Flash_t& f = r.f;
  if (f.ucDiePerCE == 0) return "ucDiePerCE";
  if (f.ucPlanes == 0) return "ucPlanes";
  if (r.s.bLunNumCount == 0) return "bLunNumCount";
  if (f.wICBlock / f.ucDiePerCE == 0) return "wICBlock";
  if (RawPagesNum(r) == 0) return "wRawPagesNum";
  if (f.bPageSectors == 0) return "bSectorPerPage";
  if (BudgetPagesNum(r, planner) == 0) return "wPagesNum";
  if (f.wPageSize == 0) return "wPageSize";
  if (BlockUnitsPerDie(r, planner) == 0) return "wBlockUnitNum";
  if (r.s.bEnVirtualDieRaid && (r.s.bParityInfoPlaneNum == 0 || f.ucPlanes / r.s.bParityInfoPlaneNum == 0))
    return "bParityInfoPlaneNum";
  return nullptr;
}

std::string GeometryStop(const char* zero) { return FormatText("Please Check the flash geometry: %s is 0", zero); }

// Step 9: the raw capacity in GiB of all LUNs in the selected cell mode.
float RawCapacityGiB(const Records& r, uint16_t rawPages) {
  const AP_Flash_t& f = r.f;
  const float perLuns = static_cast<float>(Ext(f.wICBlock / f.ucDiePerCE * r.s.bLunNumCount) * kOneOver1024);
  return static_cast<float>(Ext(rawPages * f.bPageSectors) * kOneOver2048 * perLuns);
}

// Step 12: the capacity on the 1024 and the 1000 base.
void CapacityTexts(float capacity, CapacityPlan& plan) {
  plan.capacity1024 = plan.slcCapacity = FormatText("%4.2f", static_cast<double>(capacity));
  const auto decimal = static_cast<float>(Ext(capacity) * kTwoTo30 * kOneOver512 * kNano * k512);
  plan.capacity1000 = FormatText("%4.2f", static_cast<double>(decimal));
}

// The IDEMA LBA count of a capacity, its halves stored; the first log line
// differs between the planner and the restore.
void StoreLbaCount(Records& r, Ext typed, const char* headLine) {
  AP_INIState_t& s = r.s;
  const int64_t sectors = Trunc(typed * kLbaPerGB + kLbaBase);
  const auto count = static_cast<uint64_t>(sectors);
  s.wCapacitySectorLow = static_cast<uint32_t>(count);
  s.wCapacitySectorHigh = static_cast<uint32_t>(count >> 32);
  MptDbgPrint(headLine, s.IDEMACapacity, static_cast<double>(s.fIDEMACapacity));
  QuietLine(r, "dwCapacitySector = %lld(10)  %llx(16)\n", static_cast<long long>(sectors),
            static_cast<unsigned long long>(count));
  QuietLine(r, "High = %08x(16)  , LOW = %08x(16)\n", s.wCapacitySectorHigh, s.wCapacitySectorLow);
}

// Step 14: the reserve ratio in tenths of a percent.
void StoreReserveRatio(Records& r, uint16_t rawPages) {
  AP_INIState_t& s = r.s;
  const AP_Flash_t& f = r.f;
  const uint64_t sectors = uint64_t{s.wCapacitySectorHigh} << 32 | s.wCapacitySectorLow;
  const uint64_t raw = uint64_t{s.bLunNumCount} * rawPages * f.bPageSectors * (f.wICBlock / f.ucDiePerCE);
  const auto ratio = static_cast<float>(Ext(k100) - Ext(100 * sectors) / Ext(raw));
  QuietLine(r, "================ fResRatio=%f,\n", static_cast<double>(ratio));
  const uint16_t tenths = Low16(Trunc(Ext(ratio) * k10));
  QuietLine(r, "================ iRatio=%d,\n", tenths);
  s.ResRatio = tenths;
  r.fw.wResRatio = s.ResRatio;
}

// Steps 15 to 19: the block-unit budget of one die.
struct Budget {
  uint16_t blockUnits = 0, pages = 0;
  uint8_t sys = 0, fixSlc = 0, vdNum = 0, merge = 0, lastBad = 0;
  uint16_t dataBU = 0, vdParityBU = 0, vdSuperBU = 0, rollRateBU = 0, badBlock = 0, fwNeedBU = 0;
  uint32_t totalGoodBU = 0;
};

// `planner` false: the restore's pre-pass, with its own geometry and line.
Budget BudgetGeometry(const Records& r, float capacity, bool planner) {
  const AP_INIState_t& s = r.s;
  const AP_Flash_t& f = r.f;
  Budget b;
  b.pages = BudgetPagesNum(r, planner);
  b.blockUnits = BlockUnitsPerDie(r, planner);
  b.sys = static_cast<uint8_t>(s.wFW_BLKQnty);
  b.fixSlc = static_cast<uint8_t>(s.wHSPDC_BLKQnty);
  b.vdNum = s.bVDNUM;
  b.merge = s.bMergeBUNUM;
  b.lastBad = s.blastBadRation;
  const auto bankNum = planner ? static_cast<uint8_t>(f.bMPBank * f.ucDiePerCE) : f.bMPBank;
  QuietLine(r, "ucVDNUM = %d ,ucMergeBUNUM = %d, uclastBadRation = %d\n", b.vdNum, b.merge, b.lastBad);
  QuietLine(r,
            planner ? "IDEMACapacity = %3.2f ,wBlocksNum = %d ,wPagesNum = %d ,wPageSizeNum = %d ,ucDiePerCENum = %d "
                      ",ucPlanesNum = %d ,wBlockUnitNum = %d ,ucChannelNum = %d ,ucBankNum = %d ,ucSYSBlockUnitNum = %d "
                      ",ucFixSLCBlockUnitNum = %d,bLunNumCount = %d \n"
                    : "IDEMACapacity = %3.2f ,wBlocksNum = %d ,wPagesNum = %d ,wPageSizeNum = %d ,ucDiePerCENum = %d "
                      ",ucPlanesNum = %d ,wBlockUnitNum = %d ,ucChannelNum = %d ,ucBankNum = %d ,ucSYSBlockUnitNum = %d "
                      ",ucFixSLCBlockUnitNum = %d ,bLunNumCount = %d\n",
            static_cast<double>(capacity), f.wBlocks, b.pages, f.wPageSize, f.ucDiePerCE, f.ucPlanes, b.blockUnits,
            f.bMPChannel, bankNum, b.sys, b.fixSlc, s.bLunNumCount);
  return b;
}

// Step 16: data block units per die; false (message set) when page RAID has
// no divisor for this LUN count. The pre-pass takes 0.932 before dividing.
bool DataBlockUnits(const Records& r, float capacity, Budget& b, bool planner, std::string& stop) {
  const AP_INIState_t& s = r.s;
  const AP_Flash_t& f = r.f;
  const Ext share = Ext(capacity) * k1024 * k1024 / b.pages / f.wPageSize / s.bLunNumCount / f.ucPlanes * kDataShare;
  const Ext plain =
      planner ? share : Ext(capacity) * k1024 * k1024 * kDataShare / b.pages / f.wPageSize / s.bLunNumCount / f.ucPlanes;
  b.dataBU = Low16(Trunc(Ceil(plain)));
  QuietLine(r, "wDataBU = %d\n", b.dataBU);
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
  QuietLine(r, "wDataBU = %d\n", b.dataBU);
  return true;
}

// Step 17: the virtual-die parity and super block units.
bool VirtualDies(const Records& r, Budget& b, std::string& stop) {
  const AP_INIState_t& s = r.s;
  if (s.bEnVirtualDieRaid) {
    if (b.vdNum == 0) {
      stop = FormatText("Please Check VD number(%d) \n", b.vdNum);
      return false;
    }
    const int parityGroups = r.f.ucPlanes / s.bParityInfoPlaneNum * b.vdNum;
    b.vdParityBU = Low16(Trunc(Ceil(Ext(b.dataBU) / parityGroups)));
    b.vdSuperBU = Low16(Trunc(Ceil(Ext((b.dataBU + b.vdParityBU) * s.bLunNumCount) / b.vdNum)));
  } else {
    b.vdParityBU = 0;
    b.vdSuperBU = b.dataBU;
  }
  QuietLine(r, "wVDParitBU = %d\n", b.vdParityBU);
  QuietLine(r, "wVDSuperBU = %d\n", b.vdSuperBU);
  return true;
}

// Steps 18 and 19: the roll-rate reserve, the bad-block budget and the good
// block units. False (message set) when the capacity needs more block units
// than a die has: the budget would go negative.
bool BadBlockBudget(const Records& r, float capacity, Budget& b, bool planner, std::string& stop) {
  const AP_INIState_t& s = r.s;
  b.rollRateBU = Low16(Trunc(Ceil((Ext(b.lastBad) * kPerMille + kRollBase) * b.vdSuperBU)));
  QuietLine(r, "wRollRateBU = %d\n", b.rollRateBU);
  const int fixed = b.sys + b.fixSlc;
  int64_t bad = 0;
  if (s.bEnVirtualDieRaid) {
    const Ext x = Ext((b.vdSuperBU + b.merge + b.rollRateBU) * b.vdNum) / s.bLunNumCount;
    bad = Trunc(Ceil(Ext(b.blockUnits - fixed) - x));
    b.totalGoodBU = Low32(Trunc(Ceil(x + Ext(fixed))));
  } else {
    bad = int64_t{b.blockUnits} - fixed - (b.merge + b.vdSuperBU + b.rollRateBU);
    b.totalGoodBU = static_cast<uint32_t>(fixed + b.vdSuperBU + b.merge + b.rollRateBU);
  }
  if (bad < 0) {
    stop = FormatText("IDEMA capacity(%f) needs %lld block units more than a die has, Please check IDEMA or other setting",
                      static_cast<double>(capacity), static_cast<long long>(-bad));
    return false;
  }
  b.badBlock = static_cast<uint16_t>(bad);
  b.fwNeedBU = static_cast<uint16_t>(fixed);
  QuietLine(r, "wBadBlock = %d\n", b.badBlock);
  if (planner)
    QuietLine(r, "dwTotalGoodBU = %d, Total Good Block = %d\n", static_cast<int>(b.totalGoodBU),
              static_cast<int>(s.bLunNumCount * b.totalGoodBU * r.f.ucPlanes));
  return true;
}

// Steps 15 to 19 in one: false (message set) at a stop.
bool WholeBudget(const Records& r, float capacity, Budget& b, bool planner, std::string& stop) {
  b = BudgetGeometry(r, capacity, planner);
  return DataBlockUnits(r, capacity, b, planner, stop) && VirtualDies(r, b, stop) &&
         BadBlockBudget(r, capacity, b, planner, stop);
}

uint16_t DefectRatio(const Budget& b) { return Low16(Trunc(Ceil(Ext(b.badBlock) * k1000 / b.blockUnits))); }

void StoreDefectRatio(Records& r, float capacity, uint16_t defectRatio) {
  r.s.IDEMACapacity = Low16(Trunc(Ext(capacity) * k10));
  r.s.DefRatio = defectRatio;
  r.s.LimitDefRatioRate = defectRatio;
}

// Step 20: the defect ratio and the stored budget.
void StoreBudget(Records& r, float capacity, const Budget& b) {
  const uint16_t defectRatio = DefectRatio(b);
  MptDbgPrint("wDefectRation = %d\n", defectRatio);
  r.ot.wFwNeedBU = b.fwNeedBU;
  r.ot.dwTotalNeedDataBU = b.totalGoodBU - b.fwNeedBU;
  StoreDefectRatio(r, capacity, defectRatio);
}

// Step 21: the sorting thresholds, unless they are set by hand. Returns the
// bad-block figure the per-plane limit takes.
uint16_t StoreSortThresholds(Records& r, uint16_t badBlock) {
  const AP_INIState_t& s = r.s;
  AP_RDT_Param_t& rdt = r.rdt;
  const AP_Flash_t& f = r.f;
  if (rdt.AdjustBBThreshold) return badBlock;
  rdt.wRdtMaxBadBlockPerDie = static_cast<uint16_t>(badBlock * f.ucPlanes);
  const uint16_t filter = s.RmpFilter, virtualThreshold = s.VRmpTHR;
  if (filter == 0 || (filter == 2 && virtualThreshold == 0)) badBlock = static_cast<uint16_t>(badBlock * f.ucPlanes);
  rdt.wRdtMaxBadBlockPerPlane = badBlock;
  rdt.wRdtPgFailPerPlane = badBlock;
  rdt.wRdtEraseFailPerPlane = badBlock;
  rdt.wRdtMaxReadFailBlock = badBlock;
  MptDbgPrint("AP_OtSet.wFwNeedBU=%d\n", r.ot.wFwNeedBU);
  MptDbgPrint("AP_OtSet.dwTotalNeedDataBU=%d\n", static_cast<int>(r.ot.dwTotalNeedDataBU));
  const uint32_t unitsPerDie = f.wBlocks / f.ucDiePerCE / f.ucPlanes;
  const uint32_t spare = unitsPerDie - r.ot.wFwNeedBU - r.ot.dwTotalNeedDataBU;
  rdt.wRDTBadperDrive = static_cast<uint16_t>(spare * s.bLunNumCount * f.ucPlanes);
  return badBlock;
}

// Step 22: the per-plane limit and the sorting run's SLC minimum.
void StoreLimits(Records& r, uint16_t badBlock) {
  AP_RDT_Param_t& rdt = r.rdt;
  r.s.wPerPlaneBad = badBlock;
  rdt.dwMinNeedSLC = 4u / r.f.ucPlanes + r.s.bQBT_Qnty + r.ot.wFwNeedBU + 45u;
  MptDbgPrint("AP_RDT_Param.wRDTBadperDrive  = %d  \n", rdt.wRDTBadperDrive);
  MptDbgPrint("AP_RDT_Param.wRdtMaxBadBlockPerDie  = %d  \n", rdt.wRdtMaxBadBlockPerDie);
  MptDbgPrint("AP_RDT_Param.dwMinNeedSLC  = %d  \n", static_cast<int>(rdt.dwMinNeedSLC));
}

// A capacity the fields cannot hold, or null.
std::optional<std::string> OutOfRange(Ext typed) {
  if (typed < 0)
    return FormatText("Please input a correct IDEMA capacity(%f)(greater than 0)", static_cast<double>(typed));
  if (typed > kLargestCapacity)
    return FormatText("Please input a correct IDEMA capacity(%f)(less than or equal to %.1f)", static_cast<double>(typed),
                      static_cast<double>(kLargestCapacity));
  return std::nullopt;
}

// The default capacity of the part and PARA section in the selected mode.
float DefaultCapacity(const Records& r) {
  const float die = r.s.fDieCapacity;
  if (!r.s.bEnPureSLC) return die;
  switch (r.f.bCellType) {
    case 3: return static_cast<float>(Ext(die) * 0.25L);
    case 1: return static_cast<float>(Ext(die) * 0.5L);
    default: return static_cast<float>(Ext(die) * kThird);
  }
}

}  // namespace

std::optional<long double> ParseCapacityText(const std::string& text) { return ParseExtendedDecimal(text); }

CapacityPlan CalcIDEMAtoRatio(const CapacityPlanInput& in) {
  MptDbgPrint("CalcIDEMAtoRatio ButtonClick \n");
  char section[48] = {};
  if (AP_INIState.bParaIniVer == 2) std::snprintf(section, sizeof section, "PARA_%01d", AP_INIState.bLunNumCount);
  const bool paraFound =
      in.paraSectionExists ? in.paraSectionExists(section) : IniSectionExists(section, IniText::Para);
  if (!paraFound) return Stop(FormatText("Para [%s] is not exist!!! Set IDEMA Fail, Please Check Para.ini \n", section));
  if (in.updateUI2Struct) in.updateUI2Struct();

  const std::unique_ptr<Records> r = Records::OfLive();
  AP_INIState_t& s = r->s;
  if (r->f.bMPChannel == 0 || r->f.bMPBank == 0) return Stop("Please Check CH/CE number");
  if (const char* zero = ZeroDivisor(*r, true)) return Stop(GeometryStop(zero));
  if (in.capacityText.empty()) return Stop("Please input a IDEMA capacity");
  const std::optional<Ext> typed = ParseCapacityText(in.capacityText);
  if (!typed) {
    CapacityPlan plan = Stop("'" + in.capacityText + "' is not a valid floating point value");
    plan.end = CapacityPlanEnd::NotANumber;
    return plan;
  }
  if (*typed == 0) return Stop("Please input a correct IDEMA capacity(not equal to 0)");
  if (const auto range = OutOfRange(*typed)) return Stop(*range);

  const uint16_t rawPages = RawPagesNum(*r);
  MptDbgPrint("AP_INIState.bLunNumCount=%d ,AP_INIState.wICBlock=%d\n", s.bLunNumCount, r->f.wICBlock);
  const float totalSize = RawCapacityGiB(*r, rawPages);
  MptDbgPrint("Disk TotalSize=%f(f), CapacityG=%d\n", static_cast<double>(totalSize), Low16(Trunc(totalSize)));
  const auto capacity = static_cast<float>(*typed);
  s.fIDEMACapacity = capacity;
  MptDbgPrint("IDEMA Edit=%f(f)\n", static_cast<double>(capacity));
  if (!in.dieRemapUnsaved && capacity > totalSize)
    return Stop(FormatText("Please input a correct IDEMA capacity(%f)(less than or equal to %f)",
                           static_cast<double>(capacity), static_cast<double>(totalSize)),
                !in.runActive);

  CapacityPlan plan;
  CapacityTexts(capacity, plan);
  StoreLbaCount(*r, *typed, "AP_INIState.IDEMACapacity = %d(10)  |  %3.2f(f)\n");
  StoreReserveRatio(*r, rawPages);
  Budget budget;
  std::string stop;
  if (!WholeBudget(*r, capacity, budget, true, stop)) return Stop(stop);
  StoreBudget(*r, capacity, budget);
  StoreLimits(*r, StoreSortThresholds(*r, budget.badBlock));
  r->Commit();
  plan.end = CapacityPlanEnd::Done;
  plan.showMessage = false;
  return plan;
}

RestorePlan RestoreDefaultRatio(const RestoreInput& in) {
  MptDbgPrint("RestoreDefaultRatio ButtonClick \n");
  if (in.updateUI2Struct) in.updateUI2Struct();
  if (in.readParaIni) in.readParaIni();
  RestorePlan plan;
  auto stop = [&plan](std::string message) {
    MptDbgPrint("%s\n", message.c_str());
    plan.message = std::move(message);
    return plan;
  };
  const std::unique_ptr<Records> r = Records::OfLive();
  AP_INIState_t& s = r->s;
  if (r->f.bMPChannel == 0 || r->f.bMPBank == 0) return stop("Please Check CH/CE number");
  if (const char* zero = ZeroDivisor(*r, false)) return stop(GeometryStop(zero));
  const float capacity = DefaultCapacity(*r);
  s.fIDEMACapacity = capacity;
  const std::string text = FormatText("%4.1f", static_cast<double>(capacity));
  // The text as written, one decimal, is what the LBA count follows.
  const std::optional<Ext> shown = ParseCapacityText(text);
  if (!shown) return stop("'" + text + "' is not a valid floating point value");
  if (const auto range = OutOfRange(*shown)) return stop(*range);
  StoreLbaCount(*r, *shown, "AP_INIState.IDEMACapacity = %d(10),%3.2f(f)\n");
  s.ResRatio = 68;
  s.DiffRatioRange = 38;
  Budget budget;
  std::string budgetStop;
  if (!WholeBudget(*r, capacity, budget, false, budgetStop)) return stop(budgetStop);
  const uint16_t defectRatio = DefectRatio(budget);
  QuietLine(*r, "wDefectRation = %d\n", defectRatio);
  StoreDefectRatio(*r, capacity, defectRatio);
  r->Commit();
  plan.done = true;
  plan.capacityText = text;
  plan.defectRatioText = std::to_string(defectRatio);
  return plan;
}
