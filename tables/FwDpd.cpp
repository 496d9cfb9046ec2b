/*
 * Fills the firmware parameter block from gathered settings and facts, and renders the result for
 * logs and files. BuildFwDpdBlock checks the block budget first, then writes little-endian fields
 * at fixed offsets over what the buffer already holds, with PackFunctionWords squeezing the switch
 * list into two words. FwDpdTextDump reads values back from the finished block, partly through
 * offset tables, and takes others from the input, so the block must be built before
 * WriteFwDpdDumps is called. The offsets appear both in the builder and in the dump and have to
 * change together.
 */
#include "tables/FwDpd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/AtomicFile.h"
#include "platform/LocalTime.h"
#include "platform/LogFile.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "tables/ImageBytes.h"

using namespace image_bytes;

namespace {

constexpr uint8_t kNotPacked = 0xFF;

struct FlagBit {
  uint8_t word;  // 0: dwfunction_0, 1: dwfunction_1, kNotPacked: never packed
  uint8_t bit;
};

// Where each flash-record switch entry lives in the two packed words.
constexpr std::array<FlagBit, kFuncEnableCount> MakeFlagBits() {
  std::array<FlagBit, kFuncEnableCount> bits{};
  // Entries 0-30 use their own number as the bit in word 0, and 31-42 go to bits 0-11 of word 1;
  // from 43 on the places follow no single formula and are listed one by one.
  for (uint8_t e = 0; e <= 30; ++e) bits[e] = {0, e};
  bits[16] = {kNotPacked, 0};
  for (uint8_t e = 31; e <= 42; ++e) bits[e] = {1, static_cast<uint8_t>(e - 31)};
  bits[43] = {1, 13};
  bits[44] = {1, 12};
  bits[45] = {1, 17};
  bits[46] = {1, 14};
  bits[47] = {1, 15};
  bits[48] = {1, 16};
  bits[49] = {1, 18};
  bits[50] = {1, 19};
  bits[51] = {1, 20};
  bits[52] = {0, 31};  // also bit 21 of dwfunction_1
  return bits;
}
constexpr std::array<FlagBit, kFuncEnableCount> kFlagBits = MakeFlagBits();
// A FlagBit holds one place, so the second copy of entry 52 is handled apart from the table.
constexpr uint8_t kFlag52 = 52;
constexpr uint8_t kCopyOfFlag52Bit = 21;
constexpr uint8_t kFirstUndecodedBit = 17;  // bits 17-21 of dwfunction_1 only go out

// Rounds up, so 20 gives 18.5 and then 19, and 15 gives 14; the result never exceeds the input, so
// it fits 16 bits.
uint16_t CeilTimes0925(uint16_t value) { return static_cast<uint16_t>(std::ceil(value * 0.925)); }

// DiePageRaid and Performance_set_Value are numbered by the LUN count,
// 1-based. A count of 0 (not yet known) counts as one LUN; one above the
// lists' 64 reads the last value.
size_t LunListIndex(uint8_t lunCount) { return std::clamp<size_t>(lunCount, 1, 64) - 1; }

// Connector defaults go in first, and the customer's values then overwrite the signal words and
// byte 408, while the connector code at 488 stays. A connector type of 3 or more without customer
// values leaves all these bytes as they were.
void PutSataSignalSet(const FwDpdSettings& s, std::span<uint8_t> b) {
  static constexpr uint8_t kConnectorCode[3] = {3, 7, 6};
  static constexpr uint32_t kDefaultSignal[6] = {0, 0x536006, 0, 0x536006, 0xF000, 0x536006};
  if (s.bConnectorType < 3) {
    PutU8(b, 488, kConnectorCode[s.bConnectorType]);
    PutU8(b, 408, 0);
    for (size_t i = 0; i < 6; ++i) PutU32(b, 164 + 4 * i, kDefaultSignal[i]);
  }
  if (s.bSATAPara_Customer) {
    PutU8(b, 408, s.bEQ_Step);
    for (size_t i = 0; i < 6; ++i) PutU32(b, 164 + 4 * i, s.gSignal[i]);
  }
}

// A count of 8 gives 3650 and 6000, 16 gives 3900 and 8000, 32 gives 4000 and 12500; above 64 both
// words keep what the buffer holds.
void PutVirtualDieTimes(uint8_t vdNum, std::span<uint8_t> b) {
  if (vdNum > 64) return;
  PutU32(b, 396, vdNum <= 8 ? 3650 : vdNum <= 16 ? 3900 : 4000);
  PutU32(b, 400, vdNum <= 8 ? 6000 : vdNum <= 16 ? 8000 : 12500);
}

void LogDieMaps(const FwDpdSettings& s) {
  const std::string separator = std::string(119, '=') + " \n";
  MptDbgPrint("%s", separator.c_str());
  for (size_t i = 0; i < s.b_die_2_cech_FW.size(); i += 4)
    MptDbgPrint("b_die_2_cech_FWDPD[%04zu] = %02x, %02x, %02x, %02x\n", i, s.b_die_2_cech_FW[i],
                s.b_die_2_cech_FW[i + 1], s.b_die_2_cech_FW[i + 2], s.b_die_2_cech_FW[i + 3]);
  MptDbgPrint("%s", separator.c_str());
  for (size_t i = 0; i < s.b_cech_2_die_FW.size(); i += 4)
    MptDbgPrint("b_cech_2_die_FWDPD[%04zu] = %02x, %02x, %02x, %02x\n", i, s.b_cech_2_die_FW[i],
                s.b_cech_2_die_FW[i + 1], s.b_cech_2_die_FW[i + 2], s.b_cech_2_die_FW[i + 3]);
  MptDbgPrint("%s", separator.c_str());
}

struct DumpField {
  const char* name;
  uint16_t offset;
  uint8_t width;  // 1, 2 or 4 bytes
};

void AppendFields(std::string& out, std::span<const uint8_t> b, std::span<const DumpField> fields) {
  for (const DumpField& f : fields) {
    // A width other than 1 or 2 is read as four bytes, and the value prints unsigned, so a signed
    // field needs its own line in the dump.
    const uint32_t value = f.width == 1 ? b[f.offset] : f.width == 2 ? GetU16(b, f.offset) : GetU32(b, f.offset);
    AppendFormat(out, "%s %u\r\n", f.name, value);
  }
}

constexpr DumpField kHeadFields[] = {
    {"bIdleFlushTime", 0, 1}, {"bRefreshFreq", 1, 1}, {"bThermalSensorType", 2, 1}, {"bMaxThermal", 3, 1},
    {"bMinThermal", 4, 1},    {"bCurThermal", 5, 1},  {"bEnCodeBlkSlcMode", 7, 1},  {"bLimitSATASpeed", 8, 1},
    {"bcut_type", 9, 1},      {"bLPS", 10, 1},
};

// BuildFwDpdBlock doesn't write dwCustomerID here or dwFeatureID in kTailFields, so the dump shows
// what the buffer already held at those offsets.
constexpr DumpField kMiddleFields[] = {
    {"wRsvdRate", 92, 2},          {"wdef_percentage", 94, 2},     {"wCloseBlockRefreshThreshold", 96, 2},
    {"wHeaderBlockRefreshThreshold", 98, 2}, {"wCEExtendBlock", 100, 2}, {"wIdleHandleTime", 102, 2},
    {"wecnt_thrshd0", 104, 2},     {"wecnt_thrshd1", 106, 2},      {"wecnt_thrshd2", 108, 2},
    {"wecnt_thrshd3", 110, 2},     {"wldpc_Read_Empty_Threshold", 112, 2}, {"wHSPDCapacity", 114, 2},
    {"wHSPD_BLK_Qnty", 116, 2},    {"wGoodSuperBlocknum", 118, 2}, {"wCodeBlockThreshold", 120, 2},
    {"wManufactureID", 122, 2},    {"wProductionID", 124, 2},      {"wNormal_BLK_Qnty", 126, 2},
    {"dwEndurance", 128, 4},       {"dwCustomerID", 132, 4},       {"dwFunctionEnable", 136, 4},
    {"dwCapacitySectorLow", 140, 4}, {"dwCapacitySectorHigh", 144, 4},
};

constexpr DumpField kTailFields[] = {
    {"dwRead_Disturb", 156, 4},    {"wSWLThreshold", 160, 2},      {"wswith_ec_Threshold", 162, 2},
    {"G1_Emphasis", 164, 4},       {"G1_Amplitude", 168, 4},       {"G2_Emphasis", 172, 4},
    {"G2_Amplitude", 176, 4},      {"G3_Emphasis", 180, 4},        {"G3_Amplitude", 184, 4},
    {"bthrottle_max_dies", 188, 1}, {"bthrottle_lv_high", 189, 1}, {"bthrottle_lv_mid", 190, 1},
    {"bthrottle_HYST", 191, 1},    {"dwFeatureID", 192, 4},        {"wThermalReadingBase", 388, 2},
};

}  // namespace

// Any nonzero flag counts as set. Flags 0 and 31 together give 1 in both words; flag 52 alone
// gives 0x80000000 and 0x200000, or 0x80000000 and 0 for the earlier edition.
FunctionWords PackFunctionWords(std::span<const uint8_t, kFuncEnableCount> flags, bool earlierEdition) {
  FunctionWords w;
  for (size_t e = 0; e < kFuncEnableCount; ++e) {
    const FlagBit fb = kFlagBits[e];
    if (fb.word == kNotPacked || flags[e] == 0) continue;
    if (earlierEdition && fb.word == 1 && fb.bit >= kFirstUndecodedBit) continue;
    (fb.word == 0 ? w.dwfunction_0 : w.dwfunction_1) |= 1u << fb.bit;
  }
  if (flags[kFlag52] != 0 && !earlierEdition) w.dwfunction_1 |= 1u << kCopyOfFlag52Bit;
  return w;
}

void DecodeFunctionWords(FunctionWords words, std::span<uint8_t, kFuncEnableCount> flags) {
  for (size_t e = 0; e < kFuncEnableCount; ++e) {
    const FlagBit fb = kFlagBits[e];
    // This skips entries 16, 45, 49, 50 and 51, which keep whatever the caller passed in.
    if (fb.word == kNotPacked || (fb.word == 1 && fb.bit >= kFirstUndecodedBit)) continue;
    const uint32_t word = fb.word == 0 ? words.dwfunction_0 : words.dwfunction_1;
    flags[e] = (word >> fb.bit) & 1u;
  }
}

FwDpdResult BuildFwDpdBlock(const FwDpdInput& in, std::span<uint8_t, kFwDpdSize> b) {
  const FwDpdSettings& s = in.settings;
  const FlashPartFacts& f = in.flash;
  const PortImageFacts& p = in.port;
  // Signed arithmetic lets a shortage show as a negative number instead of a wrapped 16-bit count;
  // 1000 good units less 0 and 21 leave 979. The test comes before the first write so that a
  // refusal changes nothing.
  const int normalBlocks = int{p.wTotalGoodBU} - int{s.wHSPDCFixRation} - int{s.wFW_BLKQnty};
  if (normalBlocks < 0) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "Too few good block units for the firmware: TotalGoodBU %u - HSPDCFixRation %u - FWblkQnty %u "
                  "is below 0.\n",
                  p.wTotalGoodBU, s.wHSPDCFixRation, s.wFW_BLKQnty);
    return {false, text};
  }
  const size_t lunIndex = LunListIndex(s.bLunNumCount);

  // The field is one byte, so for 256 and above, including the default 0xFFFF, the image's own
  // value stays.
  if (s.IdleFlushTime < 256) PutU8(b, 0, static_cast<uint8_t>(s.IdleFlushTime));
  PutU8(b, 1, s.bRefreshFreq);
  PutU8(b, 2, s.ThermalSensorType);
  PutU8(b, 3, s.bMaxThermal);
  PutU8(b, 4, s.bMinThermal);
  PutU8(b, 5, s.bCurThermal);
  PutU8(b, 6, s.bDiePageRaid[lunIndex]);
  PutU8(b, 7, 1);
  PutU8(b, 8, s.bLimitSATASpeed);
  PutU8(b, 9, s.bcut_type);
  PutU8(b, 10, s.bLPS);
  PutU8(b, 11, s.bLunNumCount);
  // A LUN count of 0 divides as 1, which avoids a division by zero; 32 over 4 stores 8.
  PutU8(b, 12, static_cast<uint8_t>(s.bVDNUM / std::max<uint8_t>(s.bLunNumCount, 1)));
  PutU8(b, 13, f.bDiePerCE);
  PutU16(b, 14, p.wScanBlockUnit);
  PutBytes(b, 16, in.mp.MPFwBankSet);
  PutBytes(b, 24, in.mp.MPFwChannelSet);
  PutBytes(b, 28, p.loaderBlockMap);
  for (size_t i = 0; i < p.loaderBlockMap.size(); ++i) MptDbgPrint("ldrblk[%zu] = %d\n", i, p.loaderBlockMap[i]);

  PutU16(b, 92, f.wRsvdRate);
  PutU16(b, 94, s.wdef_percentage);
  PutU16(b, 96, s.wCloseBlockRefreshThreshold);
  PutU16(b, 98, s.wHeaderBlockRefreshThreshold);
  PutU16(b, 100, f.wCEExtendBlock);
  PutU16(b, 102, s.IdleHandleTime);
  for (size_t i = 0; i < 4; ++i) PutU16(b, 104 + 2 * i, s.wecnt_thrshd[i]);
  // The threshold list has four entries; a mode of 4 or more would index past it, so bytes 112-113
  // are then left alone.
  if (f.bLDPCMode < 4) PutU16(b, 112, s.ldpcReadEmptyThreshold[f.bLDPCMode]);
  PutU16(b, 114, CeilTimes0925(s.wHSPDCapacity));
  PutU16(b, 116, p.wHSPD_BLK_Qnty_Count);
  PutU16(b, 118, s.wGoodSuperBlocknum);
  PutU16(b, 120, s.wCodeBlockThreshold);
  PutU16(b, 122, s.wManufactureID);
  PutU16(b, 124, s.wProductionID);
  // The cast loses nothing: the check above rules out negatives, and the result can't exceed the
  // 16-bit wTotalGoodBU.
  PutU16(b, 126, static_cast<uint16_t>(normalBlocks));
  PutU32(b, 128, f.dwEndurance);
  // Cleared on each build; the switches travel in the two words at 148 and 152.
  PutU32(b, 136, 0);
  PutU32(b, 140, s.wCapacitySectorLow);
  PutU32(b, 144, s.wCapacitySectorHigh);
  const FunctionWords words = PackFunctionWords(s.funcEnable, s.earlierEdition);
  PutU32(b, 148, words.dwfunction_0);
  PutU32(b, 152, words.dwfunction_1);
  PutU32(b, 156, s.dwRead_Disturb);
  PutU16(b, 160, s.wSWLThreshold);
  PutU16(b, 162, s.wswith_ec_Threshold);
  PutSataSignalSet(s, b);

  PutU8(b, 188, s.bthrottle_max_dies);
  PutU8(b, 189, s.bthrottle_lv_high);
  PutU8(b, 190, s.bthrottle_lv_mid);
  PutU8(b, 191, s.bthrottle_HYST);
  // The two maps fill bytes 196-259 and 260-387 exactly, up to wThermalReadingBase at 388, so
  // neither array can grow without moving later fields.
  PutBytes(b, 196, s.b_die_2_cech_FW);
  PutBytes(b, 260, s.b_cech_2_die_FW);
  PutU16(b, 388, p.wThermalReadingBase);
  // Stored as two's complement, so -5 becomes 0xFB; the dump casts the byte back to int8_t.
  PutU8(b, 390, static_cast<uint8_t>(s.bInternalThermal));
  PutU32(b, 392, s.bDramProfile);
  PutVirtualDieTimes(s.bVDNUM, b);
  PutU32(b, 404, s.dwRead_Disturb_pc);
  PutU16(b, 412, p.FixHSPD_BadBlkNum);
  PutU16(b, 414, s.wNormalFactor);
  PutU32(b, 416, s.dwReadDisturbOpenBlock);
  PutU16(b, 420, CeilTimes0925(s.wDCO_SYS));
  PutU16(b, 422, s.wPerformance_set_Value[lunIndex]);
  PutBytes(b, 424, s.b_die_2_cech_GDP);
  PutU16(b, 490, s.RmpPartialTHR);
  PutU8(b, 492, s.bInternalMinThermal);
  PutU8(b, 493, s.bInternalMaxThermal);
  PutU8(b, 494, s.bInternalScale);
  PutU16(b, 496, p.wLogBlkUnit);
  LogDieMaps(s);
  return {};
}

std::string FwDpdTextDump(std::span<const uint8_t, kFwDpdSize> b, const FwDpdInput& in) {
  const FwDpdSettings& s = in.settings;
  const FlashPartFacts& f = in.flash;
  std::string out;
  AppendFields(out, b, kHeadFields);
  for (size_t i = 0; i < 8; ++i) AppendFormat(out, "Bank_rmp[%zu] %d\r\n", i, b[16 + i]);
  for (size_t i = 0; i < 4; ++i) AppendFormat(out, "Ch_rmp[%zu] %d\r\n", i, b[24 + i]);
  for (size_t i = 0; i < 32; ++i) AppendFormat(out, "ldrblk[%zu] %d\r\n", i, b[28 + i]);
  AppendFields(out, b, kMiddleFields);
  AppendFormat(out, "dwfunction_0 %x\r\n", GetU32(b, 148));
  AppendFormat(out, "dwfunction_1 %x\r\n", GetU32(b, 152));
  AppendFields(out, b, kTailFields);
  AppendFormat(out, "bThermalDegreeBase %d\r\n", static_cast<int8_t>(b[390]));
  AppendFormat(out, "wScanBlockUnit %u\r\n", GetU16(b, 14));
  AppendFormat(out, "dwDramType %u\r\n", GetU32(b, 392));
  AppendFormat(out, "ConnectorType %u\r\n", b[488]);
  AppendFormat(out, "TIMING_SETTING_AFTER_SETFEATURE_%02d%02d\r\n", s.Set_Timingmode, f.bNandIfClass);
  AppendFormat(out, "PARA_%01d\r\n", f.bFwChannelNum * f.bFwBankNum * f.bDiePerCE);
  AppendFormat(out, "bVDNUM %d\r\n", s.bVDNUM);
  AppendFormat(out, "bMergeBUNUM %d\r\n", s.bMergeBUNUM);
  AppendFormat(out, "blastBadRation %d\r\n", s.blastBadRation);
  AppendFormat(out, "wFW_BLKQnty %d\r\n", s.wFW_BLKQnty);
  AppendFormat(out, "wHSPDC_BLKQnty %d\r\n", s.wHSPDC_BLKQnty);
  // This name appears twice in the dump: the earlier line shows the stored, scaled value, such as
  // 19, and this one the setting itself, such as 20.
  AppendFormat(out, "wHSPDCapacity %d\r\n", s.wHSPDCapacity);
  AppendFormat(out, "fDieCapacity %f\r\n", static_cast<double>(s.fDieCapacity));
  AppendFormat(out, "Set_Timingmode %d\r\n", s.Set_Timingmode);
  AppendFormat(out, "wDCO_SYS %d\r\n", s.wDCO_SYS);
  AppendFormat(out, "bEnVirtualDieRaid %d\r\n", s.bEnVirtualDieRaid);
  AppendFormat(out, "bEnPureTLC %d\r\n", s.bEnPureTLC);
  AppendFormat(out, "bEnPureSLC %d\r\n", s.bEnPureSLC);
  AppendFormat(out, "DefRatio %d\r\n", s.DefRatio);
  AppendFormat(out, "fIDEMACapacity %4.1f\r\n", static_cast<double>(s.fIDEMACapacity));
  AppendFormat(out, "wLogBlkUnit %u\r\n", GetU16(b, 496));
  return out;
}

void WriteFwDpdDumps(int port, std::span<const uint8_t, kFwDpdSize> block, const FwDpdInput& in) {
  const platform::LocalTime now = platform::GetLocalTime();
  char name[160];
  // The time stops at the minute, so two dumps for one port and serial within the same minute get
  // the same name.
  std::snprintf(name, sizeof name, "FWDPD_%d_%s_%02d%02d%02d%02d.ms0", port + 1,
                platform::SafeFileNamePart(in.port.sDriveSN).c_str(), now.month, now.day, now.hour, now.minute);
  const std::filesystem::path logFolder = platform::ProgramFolder() / "log";
  std::error_code ec;
  // The folder isn't created here; without it the text dump is left out. The error_code overload
  // reports a failed check without throwing.
  if (std::filesystem::is_directory(logFolder, ec)) {
    if (auto written = platform::WriteLogFileAtomically(logFolder / name, FwDpdTextDump(block, in)); !written)
      MptDbgPrint("######### - FWDPD dump skipped: %s\n", written.error.c_str());
  }
  // The name buffer can be reused because the first path is already finished with. This file name
  // has no time or serial, so each run on a port targets the same file.
  if (in.settings.EnSaveMPSetting) {
    std::snprintf(name, sizeof name, "DPD_D_%02d.raw", port + 1);
    if (auto written = platform::WriteFileAtomically(platform::ProgramFolder() / name, block); !written)
      MptDbgPrint("######### - DPD raw dump skipped: %s\n", written.error.c_str());
  }
}
