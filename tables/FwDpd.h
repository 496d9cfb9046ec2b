#pragma once
// The 540-byte firmware DPD parameter block that the system firmware reads
// from byte 944 of its info page: flash layout, thermal and throttling
// limits, refresh and wear thresholds, SATA signal settings, capacity,
// packed feature switches and the die maps. Built from values handed in;
// FillFWDPDParam gathers them from the settings, flash and port records.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "tables/ParamImages.h"

inline constexpr size_t kFwDpdSize = 540;
inline constexpr size_t kFwDpdPageOffset = 944;
inline constexpr size_t kFuncEnableCount = 53;

// Values of the port's device record that go into the block and its dumps.
struct PortImageFacts {
  std::array<uint8_t, kLoaderBlockMapSize> loaderBlockMap{};
  uint16_t wScanBlockUnit = 0;
  uint16_t wTotalGoodBU = 0;
  uint16_t wHSPD_BLK_Qnty_Count = 0;
  uint16_t FixHSPD_BadBlkNum = 0;
  uint16_t wThermalReadingBase = 0;
  uint16_t wLogBlkUnit = 0;
  std::string sDriveSN;
};

// Settings the block reads (settings record fields and the [FwSetting]
// values the flash record keeps).
struct FwDpdSettings {
  uint16_t IdleFlushTime = 0xFFFF;
  uint8_t bRefreshFreq = 0;
  uint8_t ThermalSensorType = 0;
  uint8_t bMaxThermal = 50, bMinThermal = 10, bCurThermal = 30;
  std::array<uint8_t, 64> bDiePageRaid{};
  uint8_t bLimitSATASpeed = 0, bcut_type = 0, bLPS = 1;
  uint8_t bLunNumCount = 0;
  uint8_t bVDNUM = 32, bMergeBUNUM = 5, blastBadRation = 10;
  uint16_t wdef_percentage = 0, wCloseBlockRefreshThreshold = 0, wHeaderBlockRefreshThreshold = 0;
  uint16_t IdleHandleTime = 30;
  std::array<uint16_t, 4> wecnt_thrshd{58, 69, 500, 500};
  std::array<uint16_t, 4> ldpcReadEmptyThreshold{78, 72, 66, 36};  // LDPC rates 1-4
  uint16_t wHSPDCapacity = 20, wHSPDCFixRation = 0, wFW_BLKQnty = 21, wHSPDC_BLKQnty = 32;
  uint16_t wGoodSuperBlocknum = 0, wCodeBlockThreshold = 0, wManufactureID = 0, wProductionID = 0;
  uint32_t wCapacitySectorLow = 0, wCapacitySectorHigh = 0, dwRead_Disturb = 0;
  uint16_t wSWLThreshold = 64, wswith_ec_Threshold = 64;
  uint8_t bConnectorType = 0, bSATAPara_Customer = 0, bEQ_Step = 7;
  // G1_Emphasis, G1_Amplitude, G2_Emphasis, G2_Amplitude, G3_Emphasis, G3_Amplitude
  std::array<uint32_t, 6> gSignal{0xFF000, 0x536006, 0xFF000, 0x536006, 0xFF000, 0x536006};
  uint8_t bthrottle_max_dies = 32, bthrottle_lv_high = 90, bthrottle_lv_mid = 65, bthrottle_HYST = 5;
  std::array<uint8_t, 64> b_die_2_cech_FW{};
  std::array<uint8_t, 128> b_cech_2_die_FW{};
  std::array<uint8_t, 64> b_die_2_cech_GDP{};
  int8_t bInternalThermal = 30;
  uint8_t bDramProfile = 0;
  uint32_t dwRead_Disturb_pc = 0x600;
  uint16_t wNormalFactor = 200;
  uint32_t dwReadDisturbOpenBlock = 8192;
  uint16_t wDCO_SYS = 15;
  std::array<uint16_t, 64> wPerformance_set_Value{};
  uint16_t RmpPartialTHR = 0;
  uint8_t bInternalMinThermal = 20, bInternalMaxThermal = 90, bInternalScale = 100;
  // The feature switches in the flash record's entry order (abFuncEnable),
  // derived fresh from the settings.
  std::array<uint8_t, kFuncEnableCount> funcEnable{};
  bool earlierEdition = false;
  // Only the text dump shows these.
  uint8_t Set_Timingmode = 0;
  float fDieCapacity = 0, fIDEMACapacity = 0;
  uint8_t bEnVirtualDieRaid = 0, bEnPureTLC = 0, bEnPureSLC = 0;
  uint16_t DefRatio = 30;
  uint8_t EnSaveMPSetting = 1;
};

struct FwDpdInput {
  FlashPartFacts flash;
  FwDpdSettings settings;
  MpLists mp;  // as rebuilt from the check-box rows
  PortImageFacts port;
};

struct FunctionWords {
  uint32_t dwfunction_0 = 0;
  uint32_t dwfunction_1 = 0;
};

// The packed switch words from the flag list. Entry 16 is never packed;
// entry 52 goes into bit 31 of the first word and bit 21 of the second. The
// earlier edition leaves bits 17-21 of the second word clear.
FunctionWords PackFunctionWords(std::span<const uint8_t, kFuncEnableCount> flags, bool earlierEdition);

// The reverse, as the system info page is read back: every decoded flag
// becomes 0 or 1. Flag 16 and bits 17-21 of the second word are not decoded
// (those flags keep their values); flag 52 comes from bit 31 of the first word.
void DecodeFunctionWords(FunctionWords words, std::span<uint8_t, kFuncEnableCount> flags);

struct FwDpdResult {
  bool ok = true;
  std::string message;  // why the block was refused, for the log and the operator
};

// Fills the block in place; fields the layout keeps are left as the image
// holds them. Refused (block untouched) when the normal block quantity,
// good block units less the HSPD and firmware blocks, would be negative.
FwDpdResult BuildFwDpdBlock(const FwDpdInput& input, std::span<uint8_t, kFwDpdSize> block);

// The readable dump of a filled block, one "name value\r\n" line per field.
std::string FwDpdTextDump(std::span<const uint8_t, kFwDpdSize> block, const FwDpdInput& input);

// Writes the text dump as log/FWDPD_<port+1>_<SN>_<MMDDhhmm>.ms0 and, with
// EnSaveMPSetting, the raw block as DPD_D_<port+1>.raw, both in the program
// folder. A dump that can't be written is skipped.
void WriteFwDpdDumps(int port, std::span<const uint8_t, kFwDpdSize> block, const FwDpdInput& input);

// Adapter: rebuilds the MP lists in the settings, builds the block at
// page + 944 from the settings, flash and timing records and the port facts,
// logs it and writes the dumps. `page` holds at least 1484 bytes.
FwDpdResult FillFWDPDParam(int port, const PortImageFacts& portFacts, std::span<uint8_t> page);
