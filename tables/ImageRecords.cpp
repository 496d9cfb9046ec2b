/*
 * Copies values between the shared settings, flash, firmware and sorting records and the plain
 * input structs that the page builders take. A build gathers snapshots from the records, rebuilds
 * the channel and CE lists, stores those lists back, and then hands the snapshot to a builder that
 * works on its arguments and the output buffer. Reading goes the other way: ParseSysInfoPage
 * spreads a page from a drive over the same records, so later builds see its geometry.
 * SetNandClass belongs before an info page build, because the page carries the class and command
 * type it stores.
 */
#include "tables/ImageRecords.h"

#include <algorithm>

#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/ApParam.h"
#include "settings/FlashConfig.h"
#include "settings/Edition.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/RDTParam.h"
#include "tables/NandClass.h"

// TimingBytes copies a whole set with one memcpy, so a changed member or changed padding must stop
// the build here rather than shift bytes inside the pages.
static_assert(sizeof(FlashTimingSet_t) == kTimingSetSize, "timing sets keep the 140-byte layout");

// Both stay zero on a thread until ParseSysInfoPage has run there. The records that the same call
// fills are reached by plain global names, so only these two results are declared per thread here.
thread_local std::array<char, kSysTextSize> sSysPageText{};
thread_local std::array<uint8_t, 4> abSysPageChannelSet{};

namespace {

// The length comes from the field itself, so assigning the result to a std::array of another size
// does not compile. That makes a resized record field show up at build time.
template <size_t N>
std::array<uint8_t, N> Bytes(const uint8_t (&field)[N]) {
  std::array<uint8_t, N> out;
  std::memcpy(out.data(), field, N);
  return out;
}

// Takes the set as raw bytes, padding included, which is the form the page writers copy from.
std::array<uint8_t, kTimingSetSize> TimingBytes(const FlashTimingSet_t& set) {
  std::array<uint8_t, kTimingSetSize> out;
  std::memcpy(out.data(), &set, kTimingSetSize);
  return out;
}

}  // namespace

// Most values come from the flash record, but wDefRatio, wRsvdRate and bNandIfClass come from the
// firmware set. The result is a snapshot: a later change to a record does not reach it.
FlashPartFacts FlashPartFactsOfRecords() {
  const AP_Flash_t& a = AP_Flash;
  FlashPartFacts f;
  f.bFlashKind = a.bFlashVendor;
  f.bCellType = a.bCellType;
  f.wTotalBlock = a.wBlocks;
  f.wCEExtendBlock = a.wExtendBlock;
  f.wBlockPage = a.wPagesNum;
  f.wPageSize = a.wPageSize;
  f.bDiePerCE = a.ucDiePerCE;
  f.bPlaneNum = a.ucPlanes;
  f.wDieOffset = a.wDieOffset;
  f.bLDPCMode = a.bLDPCRate;
  f.bNandType = a.bNandType;
  f.wDefRatio = AP_FwSet.wDefRatio;
  f.bOPCmdType = a.bOPCmdType;
  f.bNandMem2 = a.bNandmem;
  f.bFlashCnfg = a.bFlashCnfg;
  f.bFwChannelNum = a.bMPChannel;
  f.bFwBankNum = a.bMPBank;
  f.bFlashAttr = a.bFlashParam;
  f.wRsvdRate = AP_FwSet.wResRatio;
  f.dwEndurance = a.dwPECycle;
  f.bNandIfClass = AP_FwSet.bIfClass;
  return f;
}

// The sorting mode and the super-die switch come from the sorting parameters, the rest from the
// settings. FwChannelSet and FwBankSet are separate fields from the MP lists that StoreMpLists
// updates, so rebuilding those lists leaves these two unchanged.
InfoPageSettings InfoPageSettingsOfRecords() {
  const AP_INIState_t& s = AP_INIState;
  InfoPageSettings out;
  out.bCwFormat = Bytes(s.bCwFormat);
  out.RunSortingMode = AP_RDT_Param.RunSortingMode;
  out.FwChannelSet = Bytes(s.FwChannelSet);
  out.FwBankSet = Bytes(s.FwBankSet);
  out.bFunBitMap = s.bFunBitMap;
  out.Channel = s.Channel;
  out.Bank = s.Bank;
  out.bforceNANDtype = s.bforceNANDtype;
  out.bEnIntelB0KB = s.bEnIntelB0KB;
  out.beNandClassification = s.beNandClassification;
  out.bChangeSD_ID = s.bChangeSD_ID;
  out.rdtEnSuperDie = AP_RDT_Param.EnSuperDie;
  out.bThrottleTHRD = s.bThrottleTHRD;
  out.bThrottleDiv = s.bThrottleDiv;
  out.bEnIntelM26ToN28 = s.bEnIntelM26ToN28;
  return out;
}

// Returns a working copy. RebuildMpLists and RecomputeHighestChannelAndCe change only this copy,
// and the settings see the outcome once StoreMpLists is called.
MpLists MpListsOfRecords() {
  const AP_INIState_t& s = AP_INIState;
  MpLists mp;
  mp.bCEMP_CB = Bytes(s.bCEMP_CB);
  mp.bCHMP_CB = Bytes(s.bCHMP_CB);
  mp.MPBank = s.MPBank;
  mp.MPChannel = s.MPChannel;
  mp.MPFwBankSet = Bytes(s.MPFwBankSet);
  mp.MPFwChannelSet = Bytes(s.MPFwChannelSet);
  mp.bMaxChNum = s.bMaxChNum;
  mp.bMaxCENum = s.bMaxCENum;
  return mp;
}

// Only the two lists and the two maxima go back. The check-box rows and the MPBank and MPChannel
// counts are inputs to the rebuild and stay as they are in the settings.
void StoreMpLists(const MpLists& mp) {
  std::memcpy(AP_INIState.MPFwBankSet, mp.MPFwBankSet.data(), mp.MPFwBankSet.size());
  std::memcpy(AP_INIState.MPFwChannelSet, mp.MPFwChannelSet.data(), mp.MPFwChannelSet.size());
  AP_INIState.bMaxChNum = mp.bMaxChNum;
  AP_INIState.bMaxCENum = mp.bMaxCENum;
}

// Gathers mostly from the settings; the thermal sensor type, idle handle time, read-empty
// thresholds and timing mode come from the firmware set, and the switch list from the flash
// record.
FwDpdSettings FwDpdSettingsOfRecords() {
  const AP_INIState_t& s = AP_INIState;
  FwDpdSettings o;
  o.IdleFlushTime = s.IdleFlushTime;
  o.bRefreshFreq = s.bRefreshFreq;
  o.ThermalSensorType = AP_FwSet.bThermalSensorType;
  o.bMaxThermal = s.bMaxThermal;
  o.bMinThermal = s.bMinThermal;
  o.bCurThermal = s.bCurThermal;
  o.bDiePageRaid = Bytes(s.bDiePageRaid);
  o.bLimitSATASpeed = s.bLimitSATASpeed;
  o.bcut_type = s.bcut_type;
  o.bLPS = s.bLPS;
  o.bLunNumCount = s.bLunNumCount;
  o.bVDNUM = s.bVDNUM;
  o.bMergeBUNUM = s.bMergeBUNUM;
  o.blastBadRation = s.blastBadRation;
  o.wdef_percentage = s.wdef_percentage;
  o.wCloseBlockRefreshThreshold = s.wCloseBlockRefreshThreshold;
  o.wHeaderBlockRefreshThreshold = s.wHeaderBlockRefreshThreshold;
  o.IdleHandleTime = AP_FwSet.wIdleHandleTime;
  // Four separate record fields become one array, with the digit in the field name as the index.
  o.wecnt_thrshd = {s.wecnt_thrshd0, s.wecnt_thrshd1, s.wecnt_thrshd2, s.wecnt_thrshd3};
  // The length is that of the source field, so the destination array must be at least as large.
  // The same holds for wPerformance_set_Value below.
  std::memcpy(o.ldpcReadEmptyThreshold.data(), AP_FwSet.wLDPCReadEmptyThreshold, sizeof AP_FwSet.wLDPCReadEmptyThreshold);
  o.wHSPDCapacity = s.wHSPDCapacity;
  o.wHSPDCFixRation = s.wHSPDCFixRation;
  o.wFW_BLKQnty = s.wFW_BLKQnty;
  o.wHSPDC_BLKQnty = s.wHSPDC_BLKQnty;
  o.wGoodSuperBlocknum = s.wGoodSuperBlocknum;
  o.wCodeBlockThreshold = s.wCodeBlockThreshold;
  o.wManufactureID = s.wManufactureID;
  o.wProductionID = s.wProductionID;
  o.wCapacitySectorLow = s.wCapacitySectorLow;
  o.wCapacitySectorHigh = s.wCapacitySectorHigh;
  o.dwRead_Disturb = s.dwRead_Disturb;
  o.wSWLThreshold = s.wSWLThreshold;
  o.wswith_ec_Threshold = s.wswith_ec_Threshold;
  o.bConnectorType = s.bConnectorType;
  o.bSATAPara_Customer = s.bSATAPara_Customer;
  o.bEQ_Step = s.bEQ_Step;
  // The order is emphasis before amplitude, G1 to G3. The entries are told apart by position
  // alone, so swapping two would still compile.
  o.gSignal = {s.dwG1_Emphasis, s.dwG1_Amplitude, s.dwG2_Emphasis, s.dwG2_Amplitude, s.dwG3_Emphasis, s.dwG3_Amplitude};
  o.bthrottle_max_dies = s.bthrottle_max_dies;
  o.bthrottle_lv_high = s.bthrottle_lv_high;
  o.bthrottle_lv_mid = s.bthrottle_lv_mid;
  o.bthrottle_HYST = s.bthrottle_HYST;
  o.b_die_2_cech_FW = Bytes(s.b_die_2_cech_FW);
  o.b_cech_2_die_FW = Bytes(s.b_cech_2_die_FW);
  o.b_die_2_cech_GDP = Bytes(s.b_die_2_cech_GDP);
  // Reinterprets the stored value as signed: a byte of 0xF6 becomes -10 instead of 246.
  o.bInternalThermal = static_cast<int8_t>(s.bInternalThermal);
  o.bDramProfile = s.bDramProfile;
  o.dwRead_Disturb_pc = s.dwRead_Disturb_pc;
  o.wNormalFactor = s.wNormalFactor;
  o.dwReadDisturbOpenBlock = s.dwReadDisturbOpenBlock;
  o.wDCO_SYS = s.wDCO_SYS;
  std::memcpy(o.wPerformance_set_Value.data(), s.wPerformance_set_Value, sizeof s.wPerformance_set_Value);
  o.RmpPartialTHR = s.RmpPartialTHR;
  o.bInternalMinThermal = s.bInternalMinThermal;
  o.bInternalMaxThermal = s.bInternalMaxThermal;
  o.bInternalScale = s.bInternalScale;
  // The flash record's switch list is derived from these same settings each
  // time a part is applied.
  std::copy_n(AP_Flash.abFeatureSet, kFuncEnableCount, o.funcEnable.begin());
  o.earlierEdition = settings::CurrentEdition() == settings::Edition::Earlier;
  o.Set_Timingmode = AP_FwSet.bSet_Timingmode;
  o.fDieCapacity = s.fDieCapacity;
  o.fIDEMACapacity = s.fIDEMACapacity;
  o.bEnVirtualDieRaid = s.bEnVirtualDieRaid;
  o.bEnPureTLC = s.bEnPureTLC;
  o.bEnPureSLC = s.bEnPureSLC;
  // This ratio is the one in the settings record, not AP_FwSet.wDefRatio, which goes into the
  // flash facts.
  o.DefRatio = s.DefRatio;
  o.EnSaveMPSetting = s.EnSaveMPSetting;
  return o;
}

// Filled by position, so the order here must follow the member order of DramOptions.
DramOptions DramOptionsOfRecords() {
  const AP_INIState_t& s = AP_INIState;
  return {s.bDramProfile, s.bDRAM_DQ_WIDTH, s.bDRAM_DM_RATIO, s.bDRAM_ODT_SET};
}

// Covers part of what FlashPartFactsOfRecords reads. Fields not assigned here, such as wDieOffset,
// bNandType and bOPCmdType, keep the values of the part applied before.
void ParseSysInfoPage(ConstSysInfoPage page) {
  const SysInfoPageFacts f = ReadSysInfoPage(page);
  AP_Flash.bFlashVendor = f.bFlashKind;
  AP_Flash.bCellType = f.bCellType;
  AP_Flash.wBlocks = f.wTotalBlock;
  AP_Flash.wPagesNum = f.wBlockPage;
  AP_Flash.wPageSize = f.wPageSize;
  AP_Flash.ucDiePerCE = f.bDiePerCE;
  AP_Flash.ucPlanes = f.bPlaneNum;
  AP_Flash.bLDPCRate = f.bLDPCMode;
  AP_Flash.bFlashCnfg = f.bFlashCnfg;
  AP_Flash.bMPChannel = f.bFwChannelNum;
  AP_Flash.bMPBank = f.bFwBankNum;
  AP_Flash.bFlashParam = f.bFlashAttr;
  // The mode is the array index, hence the bound. Mode 2 replaces entry 2 alone, and a mode of 4
  // or more leaves the whole threshold table unchanged.
  if (f.bLDPCMode < 4) AP_FwSet.wLDPCReadEmptyThreshold[f.bLDPCMode] = f.readEmptyThreshold;
  AP_Flash.wExtendBlock = f.wCEExtendBlock;
  AP_FwSet.wDefRatio = f.wDefRatio;
  AP_FwSet.wResRatio = f.wRsvdRate;
  // The decoder works on a copy that starts with the current switches, so a switch it does not
  // write keeps its present value when the copy goes back.
  uint8_t flags[kFuncEnableCount];
  std::memcpy(flags, AP_Flash.abFeatureSet, kFuncEnableCount);
  DecodeFunctionWords(f.functionWords, std::span<uint8_t, kFuncEnableCount>(flags));
  std::memcpy(AP_Flash.abFeatureSet, flags, kFuncEnableCount);
  std::memcpy(AP_Flash.abFwBankSet, f.bankRmp.data(), f.bankRmp.size());
  abSysPageChannelSet = f.chRmp;
  sSysPageText = f.sysPageText;
  // Without this flag the signatures already in the flash record stay, and IsValidLoaderPage goes
  // on comparing against them.
  if (f.resetLoaderSignatures) {
    std::memcpy(AP_Flash.sLdbkBlocksSig, kLoaderBlocksSignature.data(), kPageSignatureSize);
    std::memcpy(AP_Flash.sLdbkConfigSig, kLoaderConfigSignature.data(), kPageSignatureSize);
  }
}

// Copies the signature out of the flash record and passes it to the two-argument overload, which
// does the comparison. The answer therefore depends on the record at the time of the call.
bool IsValidLoaderPage(std::span<const uint8_t, kLoaderPageBytes> page) {
  std::array<uint8_t, kPageSignatureSize> sig;
  std::memcpy(sig.data(), AP_Flash.sLdbkBlocksSig, sig.size());
  return IsValidLoaderPage(page, sig);
}

// The inner call picks the overload that takes a plain array. The table passes through that local
// array, and SetPageNoTable then puts it into the record.
void CopySysPageNoTable(AP_Flash_t& flash, std::span<const uint8_t, kLoaderPageBytes> page) {
  uint16_t pages[kLoaderPageNoCount];
  CopySysPageNoTable(page, pages);
  SetPageNoTable(flash, pages);
}

void FillInfoPageGeometry(SysInfoPage page) {
  WriteInfoPageGeometry(FlashPartFactsOfRecords(), DramOptionsOfRecords(), page);
}

// Uses the set that applies after set-feature, the same one that goes into the info page as
// bestTiming.
void FillInfoPageTiming(SysInfoPage page) {
  WriteInfoPageTiming(TimingBytes(AP_FwSet.timing_setting_after_setfeature), page);
}

// The seven paths are matched by position. Two swapped entries would compile and load a table into
// the wrong image area.
ParamTableFiles ParamTableFilesOfRecords() {
  return {AP_Param.sOpTALBin,    AP_Param.sSDRCmdTALBin, AP_Param.sDDRCmdTALBin, AP_Param.sDefaultOpBin,
          AP_Param.sDefaultCmdBin, AP_Param.sBestOpBin,  AP_Param.sBestCmdBin};
}

namespace {

// Besides gathering input, this updates the settings: the rebuilt lists and the maxima are stored
// before the page is built. With `recompute` false the maxima already in the settings are kept and
// written to the page.
InfoPageInput InfoPageInputOfRecords(std::span<const uint8_t, kLoaderBlockMapSize> loaderBlockMap, bool recompute) {
  InfoPageInput in;
  in.flash = FlashPartFactsOfRecords();
  in.settings = InfoPageSettingsOfRecords();
  in.mp = MpListsOfRecords();
  // The rebuild must come first, because the recomputation reads the last listed entry of each
  // list.
  RebuildMpLists(in.mp);
  if (recompute) RecomputeHighestChannelAndCe(in.mp);
  StoreMpLists(in.mp);
  std::copy(loaderBlockMap.begin(), loaderBlockMap.end(), in.loaderBlockMap.begin());
  in.gdpTiming = TimingBytes(AP_FwSet.timing_setting_gdp_default);
  in.bestTiming = TimingBytes(AP_FwSet.timing_setting_after_setfeature);
  return in;
}

// Both kinds of area embed the info page from FillDPDInfoPage, so the channel and CE maxima are
// recomputed and stored here for either kind. The pair-page table is filled for Gdp only; for
// Sorting it stays zero and WriteParamArea does not use it.
bool WriteParamAreaOfRecords(std::span<const uint8_t, kLoaderBlockMapSize> loaderBlockMap, std::span<uint8_t> image,
                             ParamAreaKind kind) {
  ParamAreaInput in;
  std::memcpy(in.bankChRemap.data(), AP_INIState.bBank_Ch_Remap, in.bankChRemap.size());
  in.dieMapGdp = Bytes(AP_INIState.b_die_2_cech_GDP);
  FillDPDInfoPage(loaderBlockMap, in.infoPage);
  in.tableFiles = ParamTableFilesOfRecords();
  uint16_t pairPage[kPairPageEntries] = {};
  if (kind == ParamAreaKind::Gdp) UpdatePairPageGDP(pairPage, AP_Flash.bPageLayout);
  return WriteParamArea(image, in, kind, pairPage);
}

}  // namespace

void FillDPDInfoPage(std::span<const uint8_t, kLoaderBlockMapSize> loaderBlockMap,
                     std::span<uint8_t, kFlashInfoPageSize> page) {
  BuildFlashInfoPage(InfoPageInputOfRecords(loaderBlockMap, true), page);
}

// Differs from FillDPDInfoPage only in keeping the stored channel and CE maxima.
void FillGDPInfoPage(std::span<const uint8_t, kLoaderBlockMapSize> loaderBlockMap,
                     std::span<uint8_t, kFlashInfoPageSize> page) {
  BuildFlashInfoPage(InfoPageInputOfRecords(loaderBlockMap, false), page);
}

bool Write_GDP_DPD_Param(std::span<const uint8_t, kLoaderBlockMapSize> loaderBlockMap, std::span<uint8_t> image) {
  return WriteParamAreaOfRecords(loaderBlockMap, image, ParamAreaKind::Gdp);
}

bool Write_RDT_FW_DPD_Param(std::span<const uint8_t, kLoaderBlockMapSize> loaderBlockMap, std::span<uint8_t> image) {
  MptDbgPrint("Write RDT_FW_DPD_Param\n");
  const bool written = WriteParamAreaOfRecords(loaderBlockMap, image, ParamAreaKind::Sorting);
  // Dumps at most the first 131072 bytes, and only after a successful write.
  if (written) DumpRawFile("RDTBinFlash.raw", image.data(), std::min<size_t>(image.size(), 0x20000));
  return written;
}

bool Write_RDTBIN_FW_DPD_Param(std::span<const uint8_t, kLoaderBlockMapSize> loaderBlockMap, std::span<uint8_t> image) {
  MptDbgPrint("Write_RDTBIN_FW_DPD_Param\n");
  return WriteParamAreaOfRecords(loaderBlockMap, image, ParamAreaKind::Sorting);
}

// Rebuilds the lists but does not recompute the maxima, so bMaxChNum and bMaxCENum go in as the
// settings hold them. The lists are stored before the block is built, so they stay updated even
// when the build fails.
FwDpdResult FillFWDPDParam(int port, const PortImageFacts& portFacts, std::span<uint8_t> page) {
  // The fixed-size subspan below requires this many bytes, so the check has to precede it.
  if (page.size() < kFwDpdPageOffset + kFwDpdSize) return {false, "The firmware info page buffer is too small.\n"};
  FwDpdInput in;
  in.flash = FlashPartFactsOfRecords();
  in.settings = FwDpdSettingsOfRecords();
  in.mp = MpListsOfRecords();
  RebuildMpLists(in.mp);
  StoreMpLists(in.mp);
  in.port = portFacts;
  const auto block = page.subspan<kFwDpdPageOffset, kFwDpdSize>();
  FwDpdResult result = BuildFwDpdBlock(in, block);
  if (!result.ok) {
    // Ports count from 0 in the code and from 1 in the log.
    MptDbgPrint("######### - [%d]FillFWDPDParam: %s", port + 1, result.message.c_str());
    return result;
  }
  WriteFwDpdDumps(port, block, in);
  return result;
}

void SetNandClass() {
  NandClassInput in;
  // The input holds only string views, so both strings need names that live until ComputeNandClass
  // returns. Assigning FieldString's result straight to the view would leave it pointing at a
  // destroyed temporary.
  const std::string uniName = FieldString(AP_INIState.FlashUniName);
  const std::string fullName = FieldString(AP_Flash.sFullName);
  in.uniName = uniName;
  in.fullName = fullName;
  in.cellType = AP_Flash.bCellType;
  in.pureMlc = AP_INIState.bEnPureMLC != 0;
  in.earlierEdition = settings::CurrentEdition() == settings::Edition::Earlier;
  const NandClassResult r = ComputeNandClass(in);
  AP_INIState.bIseTLC = r.iseTlc;
  if (r.iseTlc) MptDbgPrint("Is - eTLC\n ");
  AP_INIState.bIsiTLC = r.isiTlc;
  if (r.isiTlc) MptDbgPrint("Is - iTLC\n ");
  // Set to 3 or left alone: a part that does not qualify keeps the command type it already has.
  if (r.opCmdTypeBecomes3) AP_Flash.bOPCmdType = 3;
  AP_INIState.beNandClassification = r.nandClass;
  MptDbgPrint("######### - Set NandClass = %d \n", r.nandClass);
}
