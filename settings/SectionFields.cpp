/*
 * Resolves a record and a field name to a span of raw bytes, then moves numbers and text through
 * that span. FindFieldBytes picks the global record and its name index, DestBytes narrows the
 * field to the elements a Dest names, and the load and store functions work on what is left.
 * Switches take a path of their own through FindSwitch, which LoadValue and StoreValue alone
 * follow. A destination that does not resolve gives an empty FieldBytes: it loads as 0 or empty
 * text, and a store to it does nothing.
 */
#include "settings/SectionFields.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>
#include <unordered_map>

#include "base/Logger.h"
#include "settings/ApIniStateFields.h"
#include "settings/DevSet.h"
#include "settings/FwSet.h"
#include "settings/RDTParam.h"
#include "settings/Switches.h"

namespace settings {
namespace {

// Holds an offset instead of a pointer, so a row describes the struct and not one instance of it.
// The name views a string literal and stays valid for the whole run.
struct CompanionField {
  std::string_view name;
  size_t offset;
  size_t size;
  // Equals size for a scalar; for an array, size / elementSize is the number of innermost
  // elements.
  size_t elementSize;
};

// The lookup name is spelled from the member itself, so the two cannot drift apart.
// remove_all_extents_t strips every array dimension: a uint8_t[4][8] member would get size 32 and
// elementSize 1.
#define PELTRIX_FIELD(Type, member)                                          \
  CompanionField {                                                           \
    #member, offsetof(Type, member), sizeof(Type::member),                   \
        sizeof(std::remove_all_extents_t<decltype(Type::member)>)            \
  }

// A member without a row here cannot be reached by name, and a store to it is dropped without a
// message. Row order does not matter, since lookups go through a hash index.
const CompanionField kFwSetFields[] = {
    PELTRIX_FIELD(AP_FwSet_t, bDrvCurrent),        PELTRIX_FIELD(AP_FwSet_t, wDefRatio),
    PELTRIX_FIELD(AP_FwSet_t, wResRatio),          PELTRIX_FIELD(AP_FwSet_t, bThermalSensorType),
    PELTRIX_FIELD(AP_FwSet_t, bNBTFlushPairPage),  PELTRIX_FIELD(AP_FwSet_t, abFlashID),
    PELTRIX_FIELD(AP_FwSet_t, bCustomerID),        PELTRIX_FIELD(AP_FwSet_t, dwCustomizeUserLBA),
    PELTRIX_FIELD(AP_FwSet_t, bIfClass),           PELTRIX_FIELD(AP_FwSet_t, bEnIoPadTimingSettingProfile),
    PELTRIX_FIELD(AP_FwSet_t, bSet_Timingmode),    PELTRIX_FIELD(AP_FwSet_t, bEnRegMap),
    PELTRIX_FIELD(AP_FwSet_t, bEnSPI),             PELTRIX_FIELD(AP_FwSet_t, bSPI_IPC_Config),
    PELTRIX_FIELD(AP_FwSet_t, bHSPDThreshold),     PELTRIX_FIELD(AP_FwSet_t, wIdleHandleTime),
    PELTRIX_FIELD(AP_FwSet_t, TMCNote),            PELTRIX_FIELD(AP_FwSet_t, wNPU),
    PELTRIX_FIELD(AP_FwSet_t, bEnOPAL),            PELTRIX_FIELD(AP_FwSet_t, bEnAES),
    PELTRIX_FIELD(AP_FwSet_t, bEnSM4),             PELTRIX_FIELD(AP_FwSet_t, bEnATA_SECURITY),
    PELTRIX_FIELD(AP_FwSet_t, bExThermalSensorType), PELTRIX_FIELD(AP_FwSet_t, wLDPCReadEmptyThreshold),
    PELTRIX_FIELD(AP_FwSet_t, bCodeCount),         PELTRIX_FIELD(AP_FwSet_t, bEnIEEE),
    PELTRIX_FIELD(AP_FwSet_t, bEnKEYMode),         PELTRIX_FIELD(AP_FwSet_t, bEnAESMode),
    PELTRIX_FIELD(AP_FwSet_t, FlashIDList),        PELTRIX_FIELD(AP_FwSet_t, bFlashIDNum),
    PELTRIX_FIELD(AP_FwSet_t, bCodeBankCount),
};

// Names are compared exactly, case included, so a destination has to spell them as the struct
// does.
const CompanionField kDevSetFields[] = {
    PELTRIX_FIELD(AP_DevSet_t, FirmwareVer), PELTRIX_FIELD(AP_DevSet_t, ModelNum),
    PELTRIX_FIELD(AP_DevSet_t, OUI),         PELTRIX_FIELD(AP_DevSet_t, IdentifyData),
    PELTRIX_FIELD(AP_DevSet_t, MSID),
};

// Shorthand for the one table below; it is undefined right after it so that so short a macro name
// cannot touch later code.
#define R(m) PELTRIX_FIELD(AP_RDT_Param_t, m)
const CompanionField kRdtFields[] = {
    R(bTestFactoryBB), R(bSkipTestBB), R(wTestBBParam), R(RdtLogPath), R(EccOverStop),
    R(wRdtMaxBadBlockPerPlane), R(wRdtMaxBadBlockPerDie), R(wRdtMaxReadFailBlock), R(wRdtPgFailPerPlane),
    R(wRdtEraseFailPerPlane), R(BBTh_Bytool), R(wRDTBadperDrive), R(wProgramBadperDrive), R(wEraseBadperDrive),
    R(RdtMaxHighPageFailBlock), R(ZeroBitThreshold), R(PassLED), R(LDPCTLCThreshold), R(LDPCSLCThreshold),
    R(LDPCMLCThreshold), R(LDPCSLC_MThreshold), R(LED_Feature), R(RunLightOn_10MilliSec),
    R(RunLightOff_10MilliSec), R(PassLightOn_10MilliSec), R(PassLightOff_10MilliSec), R(FailLightOn_10MilliSec),
    R(FailLightOff_10MilliSec), R(LED_AddLoopThFail_LightOn), R(LED_AddLoopThFail_LightOff),
    R(LED_OnlyLoopThFail_LightOn), R(LED_OnlyLoopThFail_LightOff), R(LED_lastLoopCheck), R(bPattern_Index4UI),
    R(Pattern_Feature), R(Test_Pattern_Value1), R(Test_Pattern_Value2), R(Test_Pattern_Value3),
    R(Test_Pattern_Value4), R(Test_Pattern_Value5), R(EnRDTTask), R(EnScanFactoryBad), R(EnEraseAll),
    R(EnRDTSetRunTime), R(NANDTestTime), R(NANDTestLoops), R(NANDSLCTestLoops), R(FailQuitTest), R(EnNANDTest),
    R(FastRDTSort), R(SkipEraseStatus), R(SkipProgStatus), R(WaitTime), R(EnLTSTask), R(DRAMTestTime),
    R(EnReRDTTask), R(FailLEDMode), R(ScreenOrder), R(RdtScanBlock), R(SetECCOverPass), R(FragPageCount),
    R(Frag0PageNoStart), R(Frag0PageNoStop), R(Frag1PageNoStart), R(Frag1PageNoStop), R(Frag2PageNoStart),
    R(Frag2PageNoStop), R(Frag3PageNoStart), R(Frag3PageNoStop), R(FlashIdMismatchList), R(CheckPPTmode),
    R(EnECCInfo), R(EnSaveLocation), R(DieLocation), R(EnAutoGetNand), R(ucEnReadIDOnly), R(EnCheckID),
    R(wSpecialTestCase), R(RDTSearchRange), R(RdtMaxFactoryBadBlockPerDie), R(DumpRAWFile), R(RDTOffLineMode),
    R(bLED_OP), R(ReadLoop), R(SLCReadLoop), R(bRDTSortMode), R(RunSortingMode), R(ShowNandStatus),
    R(tProgThreshold), R(bTLCShiftReadCnt), R(bSLCShiftReadCnt), R(ReadRetryTable), R(Retrytype),
    R(TLCtProgThreshold), R(EntProgTh), R(EnPagetProgTh), R(TLCtProgThAssigmPage), R(TLCtProgPageStart),
    R(TLCtProgPageEnd), R(Block_RW), R(EnDummyRead), R(EnNandIndex), R(ErrorBit_TH), R(sNandIndex), R(EnPECycle),
    R(PEBlockUStart), R(PEBlockUEnd), R(SLC_CustomPageLevel), R(TLC_CustomPageLevel), R(CustomFullBlockUStar),
    R(CustomFullBlockUEnd), R(FBB_Level), R(PowerThrottle), R(CheckRDTCode), R(EnSuperDie), R(MarkCacheFailDie),
    R(wRsltBlk), R(BlockUnitStageWR), R(EnRefineLDPCTh), R(SetRefineLDPCTh), R(EnFastBlockCheck),
    R(FastBlockCheckLoop), R(FastBlock_CSBits), R(StepTestCheck), R(RetryTableIndex), R(N18ReclaimCheck),
    R(FRetryindERetry), R(DelaySectoRun), R(RecordLastLoop), R(RecordMinErrBit), R(ChecktproCount), R(TproBlock),
    R(EnableUartLog), R(GDPGetResult), R(FullCapacity_SortMaxBadBlockPerPlane),
    R(FullCapacity_SortMaxBadBlockPerDie), R(FullCapacity_SortMaxReadFailBlock),
    R(FullCapacity_SortPgFailPerPlane), R(FullCapacity_SortEraseFailPerPlane),
    R(Capacity_SortMaxBadBlockPerPlane), R(Capacity_SortMaxBadBlockPerDie), R(Capacity_SortMaxReadFailBlock),
    R(Capacity_SortPgFailPerPlane), R(Capacity_SortEraseFailPerPlane), R(SortCapacity), R(SortFullCapacity),
    R(BadBlockOverstop), R(RDTStop), R(Advance_TH), R(wAdvPerDieTh), R(SkipCheckFlashID), R(EnableCache),
    R(InheritFailResult), R(Advance_PF), R(Advance_ES), R(Advance_ECC), R(Advance_BBP), R(Advance_BBD),
    R(Advance_BBDr), R(Advance_Thremal), R(dwMinNeedSLC), R(DirSkipSN), R(SortScanStatus), R(AdjustBBThreshold),
    R(ResultFilter), R(AutoSorting), R(RDT_Bin), R(Level1_Bin), R(Level2_Bin), R(Level3_Bin), R(Level4_Bin),
    R(Level5_Bin), R(Level1_Value), R(Level2_Value), R(Level3_Value), R(Level4_Value), R(Level5_Value),
    R(Level6_Value), R(Level7_Value), R(Level8_Value), R(Level9_Value), R(Level10_Value), R(MaxPlane),
    R(BinClassBy), R(Bin1ClassType), R(Bin2ClassType), R(Bin3ClassType), R(Bin4ClassType), R(Bin5ClassType),
    R(Bin6ClassType), R(Bin7ClassType), R(Bin8ClassType), R(Bin9ClassType), R(Bin10ClassType), R(InheritBB),
    R(EraseAllCheckBad), R(EnSaveDiskResult),
};
#undef R
#undef PELTRIX_FIELD

// A load looks up every field of a table by name, so each table is indexed
// once: walking the 197 RDT names per key made that lookup a load's largest cost.
using CompanionIndex = std::unordered_map<std::string_view, const CompanionField*>;

// The index keeps pointers to the table's rows and views of their names, so the table must outlive
// it; the namespace-scope tables above do. Taking the array by reference keeps its length, which a
// plain pointer would lose.
template <size_t N>
CompanionIndex IndexByName(const CompanionField (&table)[N]) {
  CompanionIndex index;
  for (const CompanionField& f : table) index.emplace(f.name, &f);  // the first of a name wins
  return index;
}

// The record must be the struct its index was built for: through void* the compiler cannot catch a
// wrong pairing, and the offsets would then land in unrelated bytes.
FieldBytes FindCompanion(const CompanionIndex& index, void* record, std::string_view name) {
  const auto found = index.find(name);
  if (found == index.end()) return {};
  const CompanionField& f = *found->second;
  return {static_cast<uint8_t*>(record) + f.offset, f.size, f.elementSize};
}

// Hands out the atomic itself and not a byte pointer, so that reads and writes of a switch stay
// atomic. An unknown name gives null, which both callers test.
std::atomic<uint8_t>* FindSwitch(std::string_view name) {
  if (name == "IsAutoDetect") return &IsAutoDetect;
  if (name == "EnCheckefuse") return &EnCheckefuse;
  if (name == "bSataBusMode") return &bSataBusMode;
  if (name == "bNoCheckBridge") return &bNoCheckBridge;
  if (name == "DumpDBG") return &DumpDBG;
  if (name == "DumpPftFile") return &DumpPftFile;
  if (name == "DumpDebugFile") return &DumpDebugFile;
  return nullptr;
}

}  // namespace

// Each index is a function-local static: it is built at the first lookup in its record, and the
// language guarantees one initialization even when threads arrive together. The bytes returned are
// those of the live global record, so a write through them takes effect at once.
FieldBytes FindFieldBytes(Rec rec, std::string_view field) {
  switch (rec) {
    case Rec::Ini: {
      // The in-memory record always has the current layout; a load walks about
      // a thousand keys, so the field table is indexed by name once.
      static const std::unordered_map<std::string_view, const ApIniField*> byName = [] {
        std::unordered_map<std::string_view, const ApIniField*> map;
        // Rows that are not in the current edition are skipped, so a name found only in them
        // resolves to nothing. Should a name have two current rows, emplace keeps the first.
        for (const ApIniField& row : kApIniStateFields)
          if (row.In(Edition::Current)) map.emplace(row.name, &row);
        return map;
      }();
      const auto found = byName.find(field);
      if (found == byName.end()) return {};
      const ApIniField* row = found->second;
      // Row offsets count bytes, so the address becomes a byte pointer before the addition; added
      // to the record's own pointer type, an offset would step by whole records.
      return {reinterpret_cast<uint8_t*>(&AP_INIState) + row->offset, row->bytes, row->elementBytes};
    }
    case Rec::FwSet: {
      static const CompanionIndex index = IndexByName(kFwSetFields);
      return FindCompanion(index, &AP_FwSet, field);
    }
    case Rec::DevSet: {
      static const CompanionIndex index = IndexByName(kDevSetFields);
      return FindCompanion(index, &AP_DevSet, field);
    }
    case Rec::Rdt: {
      static const CompanionIndex index = IndexByName(kRdtFields);
      return FindCompanion(index, &AP_RDT_Param, field);
    }
    // A switch ends in the empty result on purpose: a plain byte pointer to it would bypass the
    // atomic.
    case Rec::Switch:
    case Rec::None: break;
  }
  return {};
}

// With index 3, width 2 and count 4 the span is bytes 6 to 13, so the field needs at least 14
// bytes. A span that fits only in part gives nothing, not a shorter one. The element size returned
// is the destination's width, whatever the field table says.
FieldBytes DestBytes(const Dest& dest, size_t count) {
  // A zero width would pass the range test below as an empty span with a non-null pointer, and the
  // size - 1 in StoreText would then wrap around.
  if (dest.rec == Rec::Switch || dest.rec == Rec::None || dest.width == 0) return {};
  const FieldBytes field = FindFieldBytes(dest.rec, dest.field);
  const size_t begin = size_t{dest.index} * dest.width;
  const size_t bytes = count * dest.width;
  if (!field || begin + bytes > field.size) return {};
  return {field.data + begin, bytes, dest.width};
}

// Builds the value from the last byte down to the first, so bytes 34 12 give 0x1234 on a host of
// either byte order, and p needs no alignment. Past width 8 the further bytes are ignored; width 0
// gives 0.
uint64_t LoadUnsigned(const uint8_t* p, size_t width) {
  uint64_t value = 0;
  // The test comes before the decrement, so the body sees width - 1 down to 0 and the unsigned
  // index is never used after wrapping.
  for (size_t i = std::min<size_t>(width, 8); i-- > 0;) value = (value << 8) | p[i];
  return value;
}

int64_t LoadSigned(const uint8_t* p, size_t width) {
  const uint64_t value = LoadUnsigned(p, width);
  // Eight bytes already carry their sign in bit 63, and a width of 0 would make the shift count
  // below wrap.
  if (width >= 8 || width == 0) return static_cast<int64_t>(value);
  const unsigned bits = static_cast<unsigned>(width * 8);
  const uint64_t sign = uint64_t{1} << (bits - 1);
  // Flipping the sign bit and subtracting it again extends the sign. For one byte, 0xFF becomes
  // 0x7F and then -1, while 0x05 becomes 0x85 and then 5.
  return static_cast<int64_t>((value ^ sign) - sign);
}

// The inverse of LoadUnsigned. A negative number cast to uint64_t keeps its two's complement form:
// -2 at width 2 is written as FE FF.
void StoreUnsigned(uint8_t* p, size_t width, uint64_t value) {
  for (size_t i = 0; i < width; ++i) {
    // Bytes past the eighth are zeroed, because shifting a 64-bit value by 64 or more is
    // undefined.
    p[i] = i < 8 ? static_cast<uint8_t>(value >> (8 * i)) : 0;
  }
}

// A result of 0 can also mean that the destination did not resolve. Signed fields come back
// without their sign; WrittenValue uses LoadSigned on the bytes for those.
uint64_t LoadValue(const Dest& dest) {
  if (dest.rec == Rec::Switch) {
    std::atomic<uint8_t>* sw = FindSwitch(dest.field);
    return sw ? sw->load() : 0;
  }
  const FieldBytes bytes = DestBytes(dest);
  return bytes ? LoadUnsigned(bytes.data, bytes.size) : 0;
}

void StoreValue(const Dest& dest, uint64_t value) {
  if (dest.rec == Rec::Switch) {
    // A switch is one byte, so only the low eight bits survive: 256 is stored as 0. The
    // destination's index and width play no part here.
    if (std::atomic<uint8_t>* sw = FindSwitch(dest.field)) sw->store(static_cast<uint8_t>(value));
    return;
  }
  if (const FieldBytes bytes = DestBytes(dest)) StoreUnsigned(bytes.data, bytes.size, value);
}

std::string LoadText(const Dest& dest) {
  const FieldBytes bytes = DestBytes(dest);
  if (!bytes) return {};
  const char* text = reinterpret_cast<const char*>(bytes.data);
  // The scan is bounded because a text that fills its field has no terminator.
  return std::string(text, strnlen(text, bytes.size));
}

void StoreText(const Dest& dest, std::string_view text) {
  const FieldBytes bytes = DestBytes(dest);
  if (!bytes) return;
  // DestBytes refuses a zero width, so size is at least 1 here. An 8-byte field keeps 7 characters
  // of a longer text and its last byte stays zero.
  const size_t kept = std::min(text.size(), bytes.size - 1);
  // Clearing first removes the tail of a longer old text. It also means that text must not view
  // this same field, or it would be wiped before the copy.
  std::memset(bytes.data, 0, bytes.size);
  std::memcpy(bytes.data, text.data(), kept);
}

}  // namespace settings
