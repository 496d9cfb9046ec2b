/*
 * Ties a group of settings controls to the RDT, INI and firmware-set records. Controls that mirror
 * one field are rows of a table; values that combine several controls, or need a conversion of
 * their own, are steps in bindsteps built on small functions that never touch the view. Order
 * matters in both directions: the map counts and the special test case are worked out from record
 * fields that rows fill, and the LED group's enabling reads a box that another step sets. Steps
 * write straight into the records they are given, so when a conversion throws midway, the fields
 * stored before it stay changed in those records.
 */
#include "run/settings/BindingSortPages.h"

#include <cmath>
#include <cstdio>

#include "run/settings/BindingPages.h"
#include "run/settings/BindingRowMakers.h"
#include "run/settings/BindingWords.h"
#include "run/settings/BoundFields.h"
#include "settings/ApIniState.h"
#include "settings/ExtendedDecimal.h"
#include "settings/FwSet.h"
#include "settings/RDTParam.h"

namespace {

using rowmakers::Check;
using rowmakers::CheckedIn;
using rowmakers::Int;
using rowmakers::Shown;
using W = BindWord;
using F = FieldWidth;

using boundfields::FwSet;
using boundfields::Ini;
using boundfields::Rdt;

// Element `k` of a byte array of the settings record.
consteval BoundField IniByte(std::string_view name, uint32_t k) {
  // Resolved at compile time, as the function is consteval. The offset moves on by k bytes and the
  // width becomes 1, so a row built on it touches a single element: k = 3 gives the array's offset
  // plus 3. k has to stay below the array's length.
  const BoundField f = Ini(name);
  return {f.record, f.offset + k, 1};
}

// The same word serves both directions, so the number stored in the field is the control's item
// index itself, with no mapping between them.
BindingRow Index(std::string_view control, BoundField field, FieldWidth width) {
  return {control, field, width, W::Index, W::Index};
}

// Built once, on the first call, and never changed afterwards, so pointers to its rows stay valid
// for the rest of the run. A control should have one row here, because the lookup by name stops at
// the first match. The Advance_* edits go back into the record through EasyResultToRecord, which
// takes an empty text as 0.
const std::vector<BindingRow>& SortPageRows() {
  static const std::vector<BindingRow> rows = {
      // SORT page, first block (the loops are a step of their own).
      Check("Download_ScanFactoryBadCB", Rdt("EnScanFactoryBad")),
      Check("Download_EraseAlCB", Rdt("EnEraseAll")),
      Check("Download_OBJ_NANDTestLoopCBox", Rdt("EnNANDTest")),
      Int("RDT_Read_Loop_LabE", Rdt("ReadLoop"), F::U16),
      Int("RDT_SLCRead_Loop_LabE", Rdt("SLCReadLoop"), F::U16),
      Int("SLCtProgTh_LE", Rdt("tProgThreshold"), F::U16),
      Int("TLCtProgTh_LE", Rdt("TLCtProgThreshold"), F::U16),
      Check("EntProgTh_CB", Rdt("EntProgTh")),
      // RD page: the assigned-page program-time check; the page numbers are
      // decimal whatever their captions say.
      Check("EnPagetProgTh_CB", Rdt("EnPagetProgTh")),
      Int("PagetProgTh_LabEdit", Rdt("TLCtProgThAssigmPage"), F::U16),
      Int("StartPagetProg_labE", Rdt("TLCtProgPageStart"), F::U16),
      Int("EndPagetProg_labE", Rdt("TLCtProgPageEnd"), F::U16),
      Check("Download_OBJ_FastSortCBox", Rdt("FastRDTSort")),
      Check("bLED_OP_CB", Rdt("bLED_OP")),
      Check("SkipErase_CB", Rdt("SkipEraseStatus")),
      Check("SkipPro_CB", Rdt("SkipProgStatus")),
      // SORT page, second block (the LED rows are steps).
      Index("Block_RW_RG", Rdt("Block_RW"), F::U8),
      // SORT page, third block.
      Int("RDTLDPC1LabE", Rdt("LDPCTLCThreshold"), F::U16),
      Int("RDTLDPC2LabE", Rdt("LDPCSLCThreshold"), F::U16),
      Int("RDTLDPC3LabE", Rdt("LDPCMLCThreshold"), F::U16),
      Int("RDTLDPC4LabE", Rdt("LDPCSLC_MThreshold"), F::U16),
      Int("ReadPlaneMaxLabE", Rdt("wRdtMaxReadFailBlock"), F::U16),
      Int("BadPlaneLabE", Rdt("wRdtMaxBadBlockPerPlane"), F::U16),
      Int("FBadDieLabE", Rdt("RdtMaxFactoryBadBlockPerDie"), F::U16),
      Int("PgPlaneMaxLabE", Rdt("wRdtPgFailPerPlane"), F::U16),
      Int("ErPlaneMaxLabE", Rdt("wRdtEraseFailPerPlane"), F::U16),
      Int("BadDieLabE", Rdt("wRdtMaxBadBlockPerDie"), F::U16),
      Int("BadDriveLabE", Rdt("wRDTBadperDrive"), F::U16),
      Int("PgDriveMaxLabE", Rdt("wProgramBadperDrive"), F::U16),
      Int("ErDriveMaxLabE", Rdt("wEraseBadperDrive"), F::U16),
      Index("Retry_CB", Rdt("Retrytype"), F::U8),
      Index("RetryTable_index_CB", Rdt("RetryTableIndex"), F::U8),
      Index("SLCPageLevel_CB", Rdt("SLC_CustomPageLevel"), F::U16),
      Index("TLCPageLevel_CB", Rdt("TLC_CustomPageLevel"), F::U16),
      Int("FullBU_S_LE", Rdt("CustomFullBlockUStar"), F::U16),
      Int("FullBU_E_LE", Rdt("CustomFullBlockUEnd"), F::U16),
      // RD page: PE cycle and change ID.
      Check("PECycle_CB", Rdt("EnPECycle")),
      Int("PECycle_S_LE", Rdt("PEBlockUStart"), F::U16),
      Int("PECycle_E_LE", Rdt("PEBlockUEnd"), F::U16),
      Check("EnableSDML_CB", Ini("bEnSDML_UI")),
      Index("ChangeID_CB", Ini("bChangeSD_ID"), F::U8),
      Check("SuperDie_CB", Rdt("RDTStop")),
      // RD page: the speed-up test loop.
      Check("EnFastBLKCheck_CB", Rdt("EnFastBlockCheck")),
      Int("FastBLKLoop_LE", Rdt("FastBlockCheckLoop"), F::U16),
      Int("FastBLKCSBits_LE", Rdt("FastBlock_CSBits"), F::U8),
      Check("FullincludeEasy_CB", Rdt("FRetryindERetry")),
      Int("RunningDelay_LE", Rdt("DelaySectoRun"), F::U16),
      Check("Advance_TH_CB", Rdt("Advance_TH")),
      Shown("Advance_PG_TH", Rdt("Advance_PF"), F::U16),
      Shown("Advance_ES_TH", Rdt("Advance_ES"), F::U16),
      Shown("Advance_ECC_TH", Rdt("Advance_ECC"), F::U16),
      Shown("Advance_BBP_TH", Rdt("Advance_BBP"), F::U16),
      Shown("Advance_BBD_TH", Rdt("Advance_BBD"), F::U16),
      Shown("Advance_BBDr_TH", Rdt("Advance_BBDr"), F::U16),
      Shown("Advance_Threm_TH", Rdt("Advance_Thremal"), F::U16),
      Check("AdjustBBThreshold_CB", Rdt("AdjustBBThreshold")),
      // SORT page, fourth block: the level switches, then the bin classes.
      Check("Bin1_CB", Rdt("Level1_Bin")),
      Check("Bin2_CB", Rdt("Level2_Bin")),
      Check("Bin3_CB", Rdt("Level3_Bin")),
      Check("Bin4_CB", Rdt("Level4_Bin")),
      Check("Bin5_CB", Rdt("Level5_Bin")),
      Check("RDT_Bin_CB", Rdt("RDT_Bin")),
      // The level edits map to the levels by position, not by their names.
      Int("Bin1_LbEdit", Rdt("Level1_Value"), F::U16),
      Int("Bin2A_LbEdit", Rdt("Level2_Value"), F::U16),
      Int("Bin2B_LbEdit", Rdt("Level3_Value"), F::U16),
      Int("Bin2C_LbEdit", Rdt("Level4_Value"), F::U16),
      Int("Bin3_LbEdit", Rdt("Level5_Value"), F::U16),
      Int("Bin4_LbEdit", Rdt("Level6_Value"), F::U16),
      Int("Bin7_LbEdit", Rdt("Level7_Value"), F::U16),
      Int("Bin8_LbEdit", Rdt("Level8_Value"), F::U16),
      Int("Bin9_LbEdit", Rdt("Level9_Value"), F::U16),
      Int("Bin10_LbEdit", Rdt("Level10_Value"), F::U16),
      Int("Max_Plane_LE", Rdt("MaxPlane"), F::U16),
      Index("ClassBy_RG", Rdt("BinClassBy"), F::U8),
      Index("ClassType1_CB", Rdt("Bin1ClassType"), F::U8),
      Index("ClassType2_CB", Rdt("Bin2ClassType"), F::U8),
      Index("ClassType3_CB", Rdt("Bin3ClassType"), F::U8),
      Index("ClassType4_CB", Rdt("Bin4ClassType"), F::U8),
      Index("ClassType5_CB", Rdt("Bin5ClassType"), F::U8),
      Index("ClassType6_CB", Rdt("Bin6ClassType"), F::U8),
      Index("ClassType7_CB", Rdt("Bin7ClassType"), F::U8),
      Index("ClassType8_CB", Rdt("Bin8ClassType"), F::U8),
      Index("ClassType9_CB", Rdt("Bin9ClassType"), F::U8),
      Index("ClassType10_CB", Rdt("Bin10ClassType"), F::U8),
      Check("EraseAllCheckBad_CB", Rdt("EraseAllCheckBad")),
      // RD page: the channel and CE maps (their counts are a step).
      Check("CHMAP0_CB", IniByte("bCHMP_CB", 0)),
      Check("CHMAP1_CB", IniByte("bCHMP_CB", 1)),
      Check("CHMAP2_CB", IniByte("bCHMP_CB", 2)),
      Check("CHMAP3_CB", IniByte("bCHMP_CB", 3)),
      Check("CEMAP0_CB", IniByte("bCEMP_CB", 0)),
      Check("CEMAP1_CB", IniByte("bCEMP_CB", 1)),
      Check("CEMAP2_CB", IniByte("bCEMP_CB", 2)),
      Check("CEMAP3_CB", IniByte("bCEMP_CB", 3)),
      Check("CEMAP4_CB", IniByte("bCEMP_CB", 4)),
      Check("CEMAP5_CB", IniByte("bCEMP_CB", 5)),
      Check("CEMAP6_CB", IniByte("bCEMP_CB", 6)),
      Check("CEMAP7_CB", IniByte("bCEMP_CB", 7)),
      // RD page: LDPC read-empty, ECNT and throttle values.
      Int("LDPC_RETH_1_Lbed", FwSet("wLDPCReadEmptyThreshold", 0), F::U16),
      Int("LDPC_RETH_2_Lbed", FwSet("wLDPCReadEmptyThreshold", 1), F::U16),
      Int("LDPC_RETH_3_Lbed", FwSet("wLDPCReadEmptyThreshold", 2), F::U16),
      Int("LDPC_RETH_4_Lbed", FwSet("wLDPCReadEmptyThreshold", 3), F::U16),
      Int("ECNT_TH_0_Lbed", Ini("wecnt_thrshd0"), F::U16),
      Int("ECNT_TH_1_Lbed", Ini("wecnt_thrshd1"), F::U16),
      Int("ECNT_TH_2_Lbed", Ini("wecnt_thrshd2"), F::U16),
      Int("ECNT_TH_3_Lbed", Ini("wecnt_thrshd3"), F::U16),
      Int("throttle_dies_LabE", Ini("bthrottle_max_dies"), F::U8),
      Int("throttle_hyst_LabE", Ini("bthrottle_HYST"), F::U8),
      // RD page: the "FW DPD" values.
      Int("RefreshFreq_LabEd", Ini("bRefreshFreq"), F::U8),
      Int("def_percentage_LabEd", Ini("wdef_percentage"), F::U16),
      Int("CloseBlockRefreshThreshold_LabEd", Ini("wCloseBlockRefreshThreshold"), F::U16),
      Int("HeaderBlockRefreshThreshold_LabEd", Ini("wHeaderBlockRefreshThreshold"), F::U16),
      Int("GoodSuperBlocknum_LabEd", Ini("wGoodSuperBlocknum"), F::U16),
      Int("CodeBlockThreshold_LabEd", Ini("wCodeBlockThreshold"), F::U16),
      Int("QBT_Qnty_LabEd", Ini("bQBT_Qnty"), F::U8),
      Int("RmpPartialTHR_LabE", Ini("RmpPartialTHR"), F::U16),
      Int("FW_Cuttype_LabEd", Ini("bcut_type"), F::U8),
      Int("LPS_LabEd", Ini("bLPS"), F::U8),
      // Hexadecimal digits without a prefix, among decimal neighbours.
      {"Read_disturb_pc_LE", Ini("dwRead_Disturb_pc"), F::U32, W::Hex, W::Hex, "%X"},
      Int("NormalFactor_LE", Ini("wNormalFactor"), F::U16),
      Int("wEnter_PLD_time_LE", Ini("wEnter_PLD_time"), F::U16),
      Check("EnSSC_CB", Ini("bEnSSC")),
  };
  return rows;
}


// Paired by index with kLedTimeEdits: on and off time for run, then pass, then fail. Changing the
// order on one side alone would store a time in another state's field.
uint16_t AP_RDT_Param_t::* const kLedTimeFields[6] = {
    &AP_RDT_Param_t::RunLightOn_10MilliSec,  &AP_RDT_Param_t::RunLightOff_10MilliSec,
    &AP_RDT_Param_t::PassLightOn_10MilliSec, &AP_RDT_Param_t::PassLightOff_10MilliSec,
    &AP_RDT_Param_t::FailLightOn_10MilliSec, &AP_RDT_Param_t::FailLightOff_10MilliSec};
// Paired by index with kEasyResultEdits, so both lists must keep the same order and the same seven
// entries.
uint16_t AP_RDT_Param_t::* const kEasyResultFields[7] = {
    &AP_RDT_Param_t::Advance_PF,  &AP_RDT_Param_t::Advance_ES,   &AP_RDT_Param_t::Advance_ECC,
    &AP_RDT_Param_t::Advance_BBP, &AP_RDT_Param_t::Advance_BBD, &AP_RDT_Param_t::Advance_BBDr,
    &AP_RDT_Param_t::Advance_Thremal};

// Bit 7 of the LED byte. The three modes fill bits 0 to 5, and bit 6 is written as 0 and ignored
// on reading.
constexpr uint8_t kLedEnableBit = 0x80;

}  // namespace

const std::vector<BindingRow>& SortPageBindingRows() { return SortPageRows(); }

// Returns a pointer into the static table, which the caller must not free, or null when no row has
// this control name. The match is exact, including case.
const BindingRow* SortPageBindingRow(std::string_view control) {
  for (const BindingRow& r : SortPageRows())
    if (r.control == control) return &r;
  return nullptr;
}

// The record keeps the total and the SLC share, while the page edits the non-SLC and SLC shares.
// Texts "3" and "2" give a total of 5 with 2 of them SLC.
NandLoops NandLoopsOfTexts(std::string_view nonSlcText, std::string_view slcText) {
  const int64_t nonSlc = TextToInt(nonSlcText);
  const int64_t slc = TextToInt(slcText);
  // The sum is made in 64 bits and only then cut to its low 16, so 65535 and 2 give a total of 1
  // rather than an error.
  return {static_cast<uint16_t>(nonSlc + slc), static_cast<uint16_t>(slc)};
}

// The inverse of NandLoopsOfTexts for the non-SLC share. The subtraction is signed and wide, so a
// record whose SLC count exceeds its total, say 1 and 2, yields -1 instead of wrapping to a large
// number.
std::string NonSlcLoopsText(uint16_t total, uint16_t slc) { return DecimalText(int64_t{total} - int64_t{slc}); }

// Layout of the byte: running mode in bits 0-1, pass in bits 2-3, fail in bits 4-5, enable in bit
// 7. Modes 1, 2 and 3 with the LED enabled give 1 + 8 + 48 + 128 = 0xB9.
uint8_t PackLedFeature(const LedModes& m) {
  // Masking to two bits keeps an oversized mode from spilling into its neighbour's bits; a 5 would
  // be packed as 1.
  auto mode = [](uint8_t v) { return static_cast<unsigned>(v & 3u); };
  return static_cast<uint8_t>(mode(m.running) | mode(m.pass) << 2 | mode(m.fail) << 4 | (m.enabled ? kLedEnableBit : 0u));
}

// Must follow the same layout as PackLedFeature: 0xB9 comes back as modes 1, 2, 3 and enabled.
LedModes UnpackLedFeature(uint8_t feature) {
  return {static_cast<uint8_t>(feature & 3u), static_cast<uint8_t>(feature >> 2 & 3u), static_cast<uint8_t>(feature >> 4 & 3u),
          (feature & kLedEnableBit) != 0};
}

// Turns seconds into hundredths of a second. An empty text counts as 0, while a text that does not
// parse, or whose product is not finite, throws ConversionError.
uint16_t LedTimeUnits(std::string_view seconds) {
  if (seconds.empty()) return 0;
  const std::optional<long double> value = ParseExtendedDecimal(seconds);
  // The product is truncated in extended precision: 0.53 s is 52 units.
  const long double units = value ? std::trunc(*value * 100.0L) : 0.0L;
  if (!value || !std::isfinite(units))
    throw ConversionError("'" + std::string(seconds) + "' is not a valid floating point value");
  // The low 16 bits of the whole number, whatever its size or sign.
  long double low = std::fmod(units, 65536.0L);
  // fmod keeps the sign of its first operand, and converting a negative floating value to an
  // unsigned type is undefined, so the value is lifted into 0..65535 first. A value of -1 s is
  // -100 units and is stored as 65436; 656 s is 65600 units and is stored as 64.
  if (low < 0) low += 65536.0L;
  return static_cast<uint16_t>(static_cast<uint32_t>(low));
}

std::string LedTimeText(uint16_t units) {
  char text[40];
  // Fifteen significant digits hide the rounding error of 0.01L, and %g drops trailing zeros: 52
  // units show as 0.52 and 100 units as 1. The L modifier has to match the long double argument.
  std::snprintf(text, sizeof text, "%.15Lg", static_cast<long double>(units) * 0.01L);
  return text;
}

// An empty edit means 0 here and never reaches TextToInt. Other values keep their low 16 bits, so
// 65536 is stored as 0.
uint16_t EasyResultValue(std::string_view text) { return text.empty() ? 0 : static_cast<uint16_t>(TextToInt(text)); }

// Folds two 0/1 flags into a number from 0 to 3, with EntProgTh as the low bit: only the second
// flag set gives 2, both give 3.
uint16_t SpecialTestCaseOf(uint8_t entProgTh, uint8_t enPagetProgTh, uint16_t current) {
  // A flag byte above 1 is not a plain on/off value, so no case is derived from it and the present
  // one is kept.
  if (entProgTh > 1 || enPagetProgTh > 1) return current;
  return static_cast<uint16_t>(entProgTh + 2 * enPagetProgTh);
}

// Names only; the field and format of each come from its row, which may sit in this table or in
// the one behind PageBindingRow. A new name therefore needs a row in one of them to have any
// effect.
const std::vector<std::string_view>& FirmwareParamControls() {
  static const std::vector<std::string_view> controls = {
      "ManufactureID_LabEd", "ProductionID_LabEd", "limit_SATA_Speed", "HSPDCapacity_LabEd", "DCO_LabEd",
      "HSPD_BLK_Qnty_LabEd", "FW_BLK_Qnty_LabEd", "QBT_Qnty_LabEd", "RmpPartialTHR_LabE", "FW_SWL_LabEd",
      "FW_Cuttype_LabEd", "def_percentage_LabEd", "RefreshFreq_LabEd", "FW_SWECThreshold_LabEd", "LPS_LabEd",
      "HeaderBlockRefreshThreshold_LabEd", "CloseBlockRefreshThreshold_LabEd", "CodeBlockThreshold_LabEd",
      "GoodSuperBlocknum_LabEd", "ECNT_TH_0_Lbed", "ECNT_TH_1_Lbed", "ECNT_TH_2_Lbed", "ECNT_TH_3_Lbed",
      "throttle_high_LabE", "throttle_mid_LabE", "throttle_dies_LabE", "throttle_hyst_LabE", "Read_disturb_pc_LE",
      "Read_disturb_LE", "NormalFactor_LE", "wEnter_PLD_time_LE", "EnSSC_CB", "G1_Emphasis_LabE", "G1_Amplitude_LabE",
      "G2_Emphasis_LabE", "G2_Amplitude_LabE", "G3_Emphasis_LabE", "G3_Amplitude_LabE", "EQ_Step_LE"};
  return controls;
}

// Refreshes just the listed controls from the records, without running the full list of steps.
void FirmwareParamsToControls(BindingView& view, const BindingRecords& records) {
  for (std::string_view control : FirmwareParamControls()) {
    const BindingRow* row = SortPageBindingRow(control);
    // The sort-page table is asked first, so its row wins if a control has one in both tables. A
    // name found in neither is skipped silently.
    if (!row) row = PageBindingRow(control);
    if (row) RowToControl(view, *row, records);
  }
}

namespace bindsteps {

// Counts the bytes already in the record rather than the boxes, so the CHMAP and CEMAP rows must
// have run on the same records before this step.
void MapCountsToRecord(BindingView& view, const BindingRecords& r) {
  // A single missing box leaves both counts untouched: its row would have been passed over, and
  // the count would mix fresh bytes with old ones.
  for (const char* box : kChannelMapBoxes)
    if (!view.Has(box)) return;
  for (const char* box : kBankMapBoxes)
    if (!view.Has(box)) return;
  // How many, not which: channels 0 and 2 are two channels.
  AP_INIState_t& s = *r.settings;
  uint8_t channels = 0, banks = 0;
  for (uint8_t used : s.bCHMP_CB) channels += used != 0;
  for (uint8_t used : s.bCEMP_CB) banks += used != 0;
  s.MPChannel = channels;
  s.MPBank = banks;
}

void NandLoopsToRecord(BindingView& view, const BindingRecords& r) {
  // The total depends on both edits, so if either is absent neither field is changed.
  if (!view.Has("TLCLoop_LabE") || !view.Has("SLCLoop_LabE")) return;
  // Both texts are converted before anything is stored, so a conversion that throws leaves the two
  // counts as they were.
  const NandLoops loops = NandLoopsOfTexts(view.Text("TLCLoop_LabE"), view.Text("SLCLoop_LabE"));
  r.rdt->NANDTestLoops = loops.total;
  r.rdt->NANDSLCTestLoops = loops.slc;
}

// The first edit shows the total, the other two its shares. NandLoopsToRecord reads only the
// shares, so the total's edit has no influence on the record there.
void NandLoopsToControl(BindingView& view, const BindingRecords& r) {
  const AP_RDT_Param_t& rdt = *r.rdt;
  if (view.Has("Download_OBJ_NANDTestLoopTEdit")) view.SetText("Download_OBJ_NANDTestLoopTEdit", UnsignedText(rdt.NANDTestLoops));
  if (view.Has("SLCLoop_LabE")) view.SetText("SLCLoop_LabE", UnsignedText(rdt.NANDSLCTestLoops));
  if (view.Has("TLCLoop_LabE")) view.SetText("TLCLoop_LabE", NonSlcLoopsText(rdt.NANDTestLoops, rdt.NANDSLCTestLoops));
}

// Works from the two flags in the record, not from the view, so the rows of EntProgTh_CB and
// EnPagetProgTh_CB must come before it.
void SpecialTestCaseToRecord(BindingView&, const BindingRecords& r) {
  AP_RDT_Param_t& rdt = *r.rdt;
  rdt.wSpecialTestCase = SpecialTestCaseOf(rdt.EntProgTh, rdt.EnPagetProgTh, rdt.wSpecialTestCase);
}
// Shows nothing: it derives the case again and writes it into the record, so a pass towards the
// controls also changes the RDT record it was given.
void SpecialTestCaseToControl(BindingView& view, const BindingRecords& r) { SpecialTestCaseToRecord(view, r); }

// Rebuilds the whole byte from the buttons and the enable box. Without that box the stored byte is
// kept, even if mode buttons are present.
void LedFeatureToRecord(BindingView& view, const BindingRecords& r) {
  if (!view.Has("Enable_LED_CBox")) return;
  uint8_t modes[3] = {};
  // Modes count from 1 while the button table counts from 0. The !modes[state] test ends the
  // search at the first checked button, and a group with none checked stays at mode 0.
  for (int state = 0; state < 3; ++state)
    for (uint8_t mode = 1; mode <= 3 && !modes[state]; ++mode)
      if (CheckedIn(view, kLedButtons[state][mode - 1])) modes[state] = mode;
  r.rdt->LED_Feature = PackLedFeature({modes[0], modes[1], modes[2], view.Checked("Enable_LED_CBox")});
}

void LedFeatureToControl(BindingView& view, const BindingRecords& r) {
  const LedModes m = UnpackLedFeature(r.rdt->LED_Feature);
  const uint8_t modes[3] = {m.running, m.pass, m.fail};
  for (int state = 0; state < 3; ++state) {
    // Mode 0 leaves the group's choice as it is.
    if (modes[state] == 0) continue;
    // Mode 0 has been skipped above, so the index lies between 0 and 2.
    const char* button = kLedButtons[state][modes[state] - 1];
    if (view.Has(button)) view.SetChecked(button, true);
  }
  if (view.Has("Enable_LED_CBox")) view.SetChecked("Enable_LED_CBox", m.enabled);
}

// Each edit stands alone: a missing one keeps its field. If a later text throws, the earlier times
// are already in r, which is why the pass hands its steps scratch copies.
void LedTimesToRecord(BindingView& view, const BindingRecords& r) {
  for (int i = 0; i < 6; ++i)
    if (view.Has(kLedTimeEdits[i])) r.rdt->*kLedTimeFields[i] = LedTimeUnits(view.Text(kLedTimeEdits[i]));
}

void LedTimesToControl(BindingView& view, const BindingRecords& r) {
  for (int i = 0; i < 6; ++i)
    if (view.Has(kLedTimeEdits[i])) view.SetText(kLedTimeEdits[i], LedTimeText(r.rdt->*kLedTimeFields[i]));
}

// Stores the Advance_* thresholds, with the low 16 bits kept and an empty edit clearing its field
// to 0. A missing edit leaves the field alone.
void EasyResultToRecord(BindingView& view, const BindingRecords& r) {
  for (int i = 0; i < 7; ++i)
    if (view.Has(kEasyResultEdits[i])) r.rdt->*kEasyResultFields[i] = EasyResultValue(view.Text(kEasyResultEdits[i]));
}

// With neither button checked the stored filter is kept; were both checked, RDT_RB would win.
void ResultFilterToRecord(BindingView& view, const BindingRecords& r) {
  if (CheckedIn(view, "RDT_RB")) r.rdt->ResultFilter = 0;
  else if (CheckedIn(view, "Tool_RB")) r.rdt->ResultFilter = 1;
}

void ResultFilterToControl(BindingView& view, const BindingRecords& r) {
  const uint8_t filter = r.rdt->ResultFilter;
  // A stored value above 1 has no button, so the view's present choice is left standing.
  const char* button = filter == 0 ? "RDT_RB" : filter == 1 ? "Tool_RB" : nullptr;
  if (button && view.Has(button)) view.SetChecked(button, true);
}

// Reads the box in the view, not the LED byte, so it has to run after LedFeatureToControl has set
// that box; earlier, it would follow the box's previous state.
void LedGroupToControl(BindingView& view, const BindingRecords&) {
  view.SetEnabled("LED_GroupBox", CheckedIn(view, "Enable_LED_CBox"));
}

}  // namespace bindsteps
