/*
 * Fills the flash timing sets in AP_FwSet and the DRAM fields in AP_INIState from two ini texts.
 * Each reader loads its file into the ini engine, picks a section name from values already in
 * those records, then walks a table giving each key's name, byte offset, width and default. So the
 * records must hold the loaded tool settings before either reader runs. StoreLow does the final
 * write for both tables.
 */
#include "settings/TmcDram.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/FwSet.h"
#include "settings/IniEngine.h"

// Neither reader below sets or consults these two paths; each works on the path passed to it.
std::filesystem::path TmcIniPath;
std::filesystem::path DramIniPath;

namespace {

// One hexadecimal key and the field it fills (offset and width in bytes).
struct HexKey {
  // Owns its text because the numbered keys are built at run time; DramKey can point at literals
  // instead.
  std::string key;
  size_t offset;
  size_t width;
  uint32_t def;
};

// Splits the value low byte first and copies the first `width` bytes, so 0x12345678 with width 2
// stores 78 56. The width must not exceed 4, the size of the local array.
void StoreLow(void* record, size_t offset, size_t width, uint32_t value) {
  uint8_t bytes[4];
  for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  std::memcpy(static_cast<uint8_t*>(record) + offset, bytes, width);
}

std::string Numbered(const char* format, int i) {
  char key[40];
  std::snprintf(key, sizeof key, format, i);
  return key;
}

// The 46 keys of a timing set in file order; pll_flash_actl's default
// differs between the two sets.
std::vector<HexKey> TimingSetKeys(uint32_t pllDefault) {
  using S = FlashTimingSet_t;
  std::vector<HexKey> keys = {
      {"bData_IF", offsetof(S, bData_IF), 1, 0},
      {"bTiming_mode", offsetof(S, bTiming_mode), 1, 0},
      {"bDQS_n", offsetof(S, bDQS_n), 1, 1},
      {"bRE", offsetof(S, bRE), 1, 1},
      {"bODT", offsetof(S, bODT), 1, 0},
      {"bOutput_Drive_Strength", offsetof(S, bOutput_Drive_Strength), 1, 6},
      {"bScramble", offsetof(S, bScramble), 1, 0},
  };
  // One default per index: bnops_rty_th1 falls back to 0x32 and lands one byte into the array.
  const uint32_t retryDefaults[4] = {0, 0x32, 0xFA, 0xFF};
  for (int i = 0; i < 4; ++i)
    keys.push_back({Numbered("bnops_rty_th%d", i), offsetof(S, bnops_rty_th) + static_cast<size_t>(i), 1,
                    retryDefaults[i]});
  keys.push_back({"bVref", offsetof(S, bVref), 1, 0});
  // These fields are two bytes wide, so the offset grows by 2 per index: wnops_tmr_unit3 lies 6
  // bytes in.
  const uint32_t timerDefaults[4] = {0x4E20, 0x7D0, 0xC8, 0};
  for (int i = 0; i < 4; ++i)
    keys.push_back({Numbered("wnops_tmr_unit%d", i), offsetof(S, wnops_tmr_unit) + 2 * static_cast<size_t>(i), 2,
                    timerDefaults[i]});
  keys.push_back({"wnifc_timing_set", offsetof(S, wnifc_timing_set), 2, 0x4444});
  struct Family {
    const char* format;
    size_t offset;
    uint32_t def;
  };
  // The brackets are part of the key text in the file. Each row expands to four keys of 4 bytes
  // that share one default.
  const Family families[] = {
      {"dnphy_io_tx[%d]", offsetof(S, dnphy_io_tx), 0x20F},
      {"dnphy_io_rx[%d]", offsetof(S, dnphy_io_rx), 0x10014},
      {"dnphy_io_delay[%d]", offsetof(S, dnphy_io_delay), 0x8080008},
      {"dnphy_delay_sel[%d]", offsetof(S, dnphy_delay_sel), 0x1008},
      {"dnifc_dps_mask[%d]", offsetof(S, dnifc_dps_mask), 0xF0502},
      {"dnphy_actl_con[%d]", offsetof(S, dnphy_actl_con), 0x8},
      {"dnifc_cur_odt_ctl[%d]", offsetof(S, dnifc_cur_odt_ctl), 0},
  };
  // Index 2 of dnphy_io_rx gives the key "dnphy_io_rx[2]", stored 8 bytes past the start of that
  // array.
  for (const Family& f : families)
    for (int i = 0; i < 4; ++i) keys.push_back({Numbered(f.format, i), f.offset + 4 * static_cast<size_t>(i), 4, f.def});
  keys.push_back({"pll_flash_actl", offsetof(S, pll_flash_actl), 4, pllDefault});
  return keys;
}

// TMCNote and wNPU live in AP_FwSet itself, not in the set, so a second call replaces what the
// first one read, with the defaults if its section lacks them.
void ReadTimingSet(const std::string& section, FlashTimingSet_t& set, uint32_t pllDefault) {
  IniGetString(section, "TMCNote", "Normal", AP_FwSet.TMCNote, sizeof AP_FwSet.TMCNote, IniText::Tmc);
  AP_FwSet.wNPU = static_cast<uint16_t>(IniGetInt(section, "NPU", 200, IniText::Tmc));
  for (const HexKey& k : TimingSetKeys(pllDefault))
    StoreLow(&set, k.offset, k.width, IniGetHex(section, k.key, k.def, IniText::Tmc));
}

std::string GdpDefaultSection(uint8_t defaultTiming) {
  switch (defaultTiming) {
    case 0:
      MptDbgPrint("-------------- ReadTMCIni GDP default timming 0000 \n");
      return "TIMING_SETTING_AFTER_SETFEATURE_0000";
    case 1:
      MptDbgPrint("-------------- ReadTMCIni GDP default timming 0200 \n");
      return "TIMING_SETTING_AFTER_SETFEATURE_0200";
    case 2:
      MptDbgPrint("-------------- ReadTMCIni GDP default timming 0300 \n");
      return "TIMING_SETTING_AFTER_SETFEATURE_0300";
    default:
      return {};  // no section: every key of the set takes its default
  }
}

// The width comes from the field's own size through FIELD, which supplies both offset and width in
// a row; a field added here must be at most 4 bytes wide for StoreLow.
struct DramKey {
  const char* key;
  size_t offset;
  size_t width;
  bool decimal;
  uint32_t def;
};
#define FIELD(name) offsetof(AP_INIState_t, name), sizeof(AP_INIState_t::name)
const DramKey kDramKeys[] = {
    {"DRAM_LPD_TYPE", FIELD(bDRAM_LPD_TYPE), false, 0},
    {"DRAM_BURST_TYPE", FIELD(bDRAM_BURST_TYPE), false, 0},
    {"DRAM_ENV_TYPE", FIELD(bDRAM_ENV_TYPE), false, 0},
    {"DRAM_DM_RATIO", FIELD(bDRAM_DM_RATIO), false, 0},
    {"DRAM_SYNC_TYPE", FIELD(bDRAM_SYNC_TYPE), false, 0},
    {"DRAM_DEN_SIZE", FIELD(bDRAM_DEN_SIZE), false, 0},
    {"DRAM_DQ_WIDTH", FIELD(bDRAM_DQ_WIDTH), false, 0},
    {"DRAM_CSB_NUM", FIELD(bDRAM_CSB_NUM), false, 0},
    {"DRAM_INIT_TIME", FIELD(bDRAM_INIT_TIME), false, 0},
    {"DRAM_ODT_SET", FIELD(bDRAM_ODT_SET), false, 0},
    {"DRAM_RTT_SET", FIELD(bDRAM_RTT_SET), false, 0},
    {"DRAM_ODI_SET", FIELD(bDRAM_ODI_SET), false, 0},
    {"DRAM_PARA_TYPE", FIELD(dwDRAM_PARA_TYPE), true, 1},
    {"DRAM_MCLK_FREQ", FIELD(dwDRAM_MCLK_FREQ), true, 2},
    {"DRAM_DCLK_FREQ", FIELD(dwDRAM_DCLK_FREQ), false, 1},
    {"DramSize", FIELD(DramSize), false, 0},
};
#undef FIELD

}  // namespace

int ReadTMCIni(const std::filesystem::path& path) {
  if (path.empty()) return 0;
  // The load comes first because the reads below name the engine's Tmc text, not the path.
  const int loaded = IniLoadTMCFile(path) ? 1 : 0;
  ReadTimingSet(GdpDefaultSection(AP_INIState.bAutoDetect), AP_FwSet.timing_setting_gdp_default, 0x3AA97);
  // With the profile switch off, timing_setting_after_setfeature keeps its earlier contents.
  if (AP_FwSet.bEnIoPadTimingSettingProfile != 0) {
    const int mode = AP_FwSet.bSet_Timingmode, ifClass = AP_FwSet.bIfClass;
    MptDbgPrint("-------------- ReadTMCIni Best TIMING_SETTING_AFTER_SETFEATURE_%02d%02d\n ", mode, ifClass);
    char section[64];
    // Mode 2 with interface class 0 gives the suffix 0200; each number is padded to two digits.
    std::snprintf(section, sizeof section, "TIMING_SETTING_AFTER_SETFEATURE_%02d%02d", mode, ifClass);
    ReadTimingSet(section, AP_FwSet.timing_setting_after_setfeature, 0x22097);
  }
  return loaded;
}

int ReadDramIni(const std::filesystem::path& path) {
  if (path.empty()) return 0;
  const int loaded = IniLoadDramFile(path) ? 1 : 0;
  const int profile = AP_INIState.bDramProfile;
  char section[32];
  // Profile 5 reads DRAM_PROFILE_004, while 0 and 1 both read DRAM_PROFILE_000.
  std::snprintf(section, sizeof section, "DRAM_PROFILE_%3.3d", profile == 0 ? 0 : profile - 1);
  for (const DramKey& k : kDramKeys) {
    // A negative decimal becomes its two's complement bits, so -1 fills the field with FF bytes.
    const uint32_t value = k.decimal ? static_cast<uint32_t>(IniGetInt(section, k.key, static_cast<int32_t>(k.def), IniText::Dram))
                                     : IniGetHex(section, k.key, k.def, IniText::Dram);
    StoreLow(&AP_INIState, k.offset, k.width, value);
  }
  return loaded;
}
