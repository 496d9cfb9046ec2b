/*
 * Picks a PARA file by its name and turns one of its sections into capacity settings.
 * fn_FindMatchParaINI tests the sorted folder listing against the part, the RAID option and the
 * keywords, and records the choice; CheckParaIniMatch tests the recorded name again. ReadParaIni
 * copies the keys into the settings, then replaces values left at 65535 with ones worked out from
 * the flash geometry, by cell type, and last applies the pure and turbo modes. The steps share
 * AP_INIState, AP_Flash and AP_FwSet, so the part and the LUN count must be set beforehand.
 */
#include "settings/ParaIni.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include "base/Logger.h"
#include "platform/Notice.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/IniEngine.h"

std::filesystem::path ParaIniPath;

namespace {

constexpr uint16_t kDerive = 65535;  // a capacity or DCO of 65535 asks for the derived value
constexpr int kDownloadItem = 10;    // test-item row of Download

// strnlen bounds the read in case the name fills its field without a terminator. With no part
// chosen the key is empty, and an empty key is found in every file name.
std::string PartNameKey() {
  const std::string_view name(AP_INIState.FlashUniName, strnlen(AP_INIState.FlashUniName, sizeof AP_INIState.FlashUniName));
  return std::string(name.substr(0, 4));
}

bool Contains(std::string_view name, std::string_view part) { return name.find(part) != std::string_view::npos; }

// Vendors other than 2 and 5 make no demand, so any name fits them.
bool VendorFits(std::string_view name) {
  if (AP_Flash.bFlashVendor == 2) return Contains(name, "TSB");
  if (AP_Flash.bFlashVendor == 5) return Contains(name, "SDK");
  return true;
}

// ReadParaKeys can change bEnVirtualDieRaid from the RAID key of a file, so the same name may
// match differently after a load.
bool RaidFits(std::string_view name) {
  return AP_INIState.bEnVirtualDieRaid != 0 ? Contains(name, "RAID") : !Contains(name, "RAID");
}

// Falls back to the plain spelling when no folder is found, which leaves the error to whoever
// opens the path.
std::filesystem::path ParaFolder() {
  const std::filesystem::path folder = platform::ProgramFolder() / "PARA";
  return platform::FindIgnoringCase(folder).value_or(folder);
}

// Copying a zero-filled field as a whole wipes the rest of a longer earlier name. A name that
// doesn't fit is cut so that the last byte stays 0.
void SetExtParaFile(std::string_view name) {
  char field[sizeof AP_INIState.ExtParaFile] = {};
  std::memcpy(field, name.data(), std::min(name.size(), sizeof field - 1));
  std::memcpy(AP_INIState.ExtParaFile, field, sizeof field);
}

// The file names of the PARA folder in name order; nothing when it can't be
// listed. Folders are left out: a folder is never a PARA file.
std::optional<std::vector<std::string>> ListParaFiles() {
  std::error_code ec;
  std::filesystem::directory_iterator it(ParaFolder(), ec), end;
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != end; it.increment(ec)) {
    if (ec) {
      MptDbgPrint("######### - Error 2 - FindFirstFile\n");
      break;
    }
    // With an error code is_directory doesn't throw but returns false, so an entry whose type
    // can't be read is listed as a file.
    std::error_code typeError;
    if (!it->is_directory(typeError)) names.push_back(it->path().filename().string());
  }
  // Directory iteration has no defined order; sorting makes the first match the same on every
  // machine.
  std::sort(names.begin(), names.end());
  return names;
}

// The loop goes on after a miss so that the log shows all keywords.
bool FilterFits(std::string_view name, const std::vector<std::string>& keywords) {
  bool fits = true;
  for (size_t i = 0; i < keywords.size(); ++i) {
    MptDbgPrint("FILTER KEYWORD[%d] : %s\n", static_cast<int>(i), keywords[i].c_str());
    fits = fits && Contains(name, keywords[i]);
  }
  return fits;
}

// ---- reading -----------------------------------------------------------

bool FlowLogOn() { return (AP_INIState.wDisableMptLog & MptLogGroup::Flow) == 0; }

// The do-while makes the macro one statement, usable in an if without braces. Its arguments are
// evaluated only when the flow log is on, so they must have no side effects.
#define FLOW_LOG(...)                             \
  do {                                            \
    if (FlowLogOn()) MptDbgPrint(__VA_ARGS__);    \
  } while (0)

// Arithmetic of the derivation: signed 32 bits that wrap.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Rounds up, taking a value a rounding error above a whole number as that number.
uint16_t CeilOf(double v) { return static_cast<uint16_t>(static_cast<int32_t>(std::ceil(v - 1e-6))); }

// Capacities are kept in tenths: 300 is 30.0. Rounding to float makes 1200 exactly 120.0f and 1280
// exactly 128.0f, which the equality tests in DeriveTlcQlc and DeriveMlc depend on.
float TenthsToFloat(uint16_t tenths) { return static_cast<float>(tenths * 0.1); }

// The stage before the derivation leaves DCO_SYS out, since it would still show the value of an
// earlier load.
void LogParaValues(const char* stage, bool withDcoSys) {
  const AP_INIState_t& s = AP_INIState;
  char dcoSys[32] = "";
  if (withDcoSys) std::snprintf(dcoSys, sizeof dcoSys, "  DCO_SYS %d", s.wDCO_SYS);
  MptDbgPrint(
      "[%s] ReadPara INI  --- bVDNUM %d  bMergeBUNUM %d  blastBadRation %d  wHSPDC_BLKQnty(FIX_SLC_BU) %d  "
      "wFW_BLKQnty(SYS_BU) %d   wHSPDCapacity %d   wParaDieCapacity %d   fDieCapacity %2.2f  Timingmode %d   DCO %d "
      "PARTIAL %d  PE %d%s\n",
      stage, s.bVDNUM, s.bMergeBUNUM, s.blastBadRation, s.wHSPDC_BLKQnty, s.wFW_BLKQnty, s.wHSPDCapacity,
      s.wParaDieCapacity, static_cast<double>(s.fDieCapacity), AP_FwSet.bSet_Timingmode, s.wDCO, s.RmpPartialTHR,
      s.wPECycleValue, dcoSys);
}

void ReadParaKeys(const std::string& section) {
  AP_INIState_t& s = AP_INIState;
  const auto get = [&](const char* key, int32_t def) { return IniGetInt(section, key, def, IniText::Para); };
  s.bVDNUM = static_cast<uint8_t>(get("VD_NUM", 32));
  s.bMergeBUNUM = static_cast<uint8_t>(get("MERGE_BU", 5));
  s.blastBadRation = static_cast<uint8_t>(get("LAST_BAD_RATION", 10));
  s.wFW_BLKQnty = static_cast<uint16_t>(get("SYS_BU", 23));
  // The firmware log's block units come on top of SYS_BU: 23 in the file and 4 here give 27.
  if (s.wFwLogBlkUnitQnty != 0) s.wFW_BLKQnty = static_cast<uint16_t>(s.wFW_BLKQnty + s.wFwLogBlkUnitQnty);
  s.wHSPDC_BLKQnty = static_cast<uint16_t>(get("FIX_SLC_BU", 40));
  s.wHSPDCapacity = static_cast<uint16_t>(get("HSPD_CAPACITY", 20));
  s.wParaDieCapacity = static_cast<uint16_t>(get("CAPACITY", 300));
  s.fDieCapacity = TenthsToFloat(s.wParaDieCapacity);
  AP_FwSet.bSet_Timingmode = static_cast<uint8_t>(get("TMC_Type", 0));
  s.wDCO = static_cast<uint16_t>(get("DCO", 20));
  s.RmpPartialTHR = static_cast<uint16_t>(get("PARTIAL", 0));
  s.wPECycleValue = static_cast<uint16_t>(get("PE", 65535));
  LogParaValues("ORG", false);

  const int32_t plane = get("PLANE", 0);
  s.bPatchPlane = static_cast<uint8_t>(plane);
  // A PLANE of 0, or none, leaves the plane count of the part alone.
  if (s.bPatchPlane != 0) AP_Flash.ucPlanes = s.bPatchPlane;
  FLOW_LOG("Patch Plane = %d\n", plane);
  s.bPatchNandmem = static_cast<uint8_t>(get("NANDMEM", 0));
  FLOW_LOG("Patch Nandmem = %d\n", s.bPatchNandmem);
  // With RAID by die on, a file without the RAID key switches virtual-die RAID off, because the
  // default is 0.
  if (s.bEnRaidByDie == 1) {
    const int32_t raid = get("RAID", 0);
    FLOW_LOG("Enable RAID By DIE bUpdateRAID = %d\n", raid);
    s.bEnVirtualDieRaid = static_cast<uint8_t>(raid);
  }
  const int32_t parity = get("PARITY_INFO_PLANE", 0);
  // Unlike RAID, a 0 here keeps the current setting.
  if (parity != 0) {
    FLOW_LOG("Update Parity Info Plane = %d\n", parity);
    s.bParityInfoPlaneNum = static_cast<uint8_t>(parity);
  }
}

// The capacity of a die in the units the derivation multiplies; nothing for
// a part with no dies per chip enable (no part chosen yet).
std::optional<int32_t> BlocksPerDie() {
  if (AP_Flash.ucDiePerCE == 0) {
    MptDbgPrint("ReadPara INI  --- the flash part has 0 dies per chip enable, capacity not derived\n");
    return std::nullopt;
  }
  return AP_Flash.wICBlock / AP_Flash.ucDiePerCE;
}

// The factor brings the product to tenths, of which the low 16 bits are kept. Both capacity fields
// are set together because later steps read the float one.
void SetDerivedCapacity(int32_t dieCapacity, int factor) {
  AP_INIState.wParaDieCapacity = static_cast<uint16_t>(Wrap32(int64_t{AP_INIState.bLunNumCount} * dieCapacity * factor));
  AP_INIState.fDieCapacity = TenthsToFloat(AP_INIState.wParaDieCapacity);
}

// Replaces the SYS_BU read from the file for BIC3 parts of vendors 2 and 5, chosen by the second
// and third flash ID bytes. With 0x3E, 0x98 the result is 71 for two LUNs and 39 for any other
// count.
void ApplySysBuTable() {
  AP_INIState_t& s = AP_INIState;
  if (!((AP_Flash.bFlashVendor == 2 || AP_Flash.bFlashVendor == 5) && PartNameKey() == "BIC3")) return;
  struct Row {
    uint8_t id1, id2;
    int twoLuns, otherLuns;  // 0: unchanged ("32G")
  };
  static constexpr Row kRows[] = {
      {0x3A, 0x98, 23, 15}, {0x3C, 0x99, 23, 15}, {0x3E, 0x98, 71, 39}, {0x3E, 0x99, 0, 0},
      {0x3E, 0x9A, 23, 15}, {0x48, 0x99, 71, 39}, {0x48, 0x9A, 0, 0},
  };
  const uint8_t id1 = AP_FwSet.abFlashID[1], id2 = AP_FwSet.abFlashID[2];
  for (const Row& r : kRows) {
    if (r.id1 != id1 || r.id2 != id2) continue;
    // A zero row ends the search and keeps the SYS_BU of the file.
    if (r.twoLuns == 0) {
      FLOW_LOG("32G\n");
      return;
    }
    s.wFW_BLKQnty = static_cast<uint16_t>(s.bLunNumCount == 2 ? r.twoLuns : r.otherLuns);
    return;
  }
  // An unlisted pair keeps SYS_BU as well; it is logged if its first byte is one the table knows.
  if (id1 == 0x3A || id1 == 0x3C || id1 == 0x3E || id1 == 0x48) MptDbgPrint("Not define this SYS_BU\n");
}

// TLC and QLC: returns the high-speed threshold T.
uint16_t DeriveTlcQlc(bool qlc) {
  AP_INIState_t& s = AP_INIState;
  // If the part has no dies per chip enable, 65535 stays in place and the steps below work with
  // 6553.5.
  if (s.wParaDieCapacity == kDerive) {
    if (const std::optional<int32_t> perDie = BlocksPerDie()) {
      // The order of shifts and wraps sets the result. For 16384 blocks per die, 256 pages and a
      // page size of 64: 4194304 >> 20 = 4, 4 * 64 = 256, 256 >> 3 = 32. Two LUNs then give 2 * 32
      // * 80 = 5120 tenths, or 512.0.
      const int32_t gb = Wrap32(int64_t{Wrap32(int64_t{*perDie} * AP_Flash.wPagesNum) >> 20} * AP_Flash.wPageSize) >> 3;
      const auto die = static_cast<uint8_t>(gb);
      FLOW_LOG("Die Capacity = %d \n ", die);
      SetDerivedCapacity(die, 80);
      FLOW_LOG("SSD Capacity = %d \n ", s.wParaDieCapacity);
      FLOW_LOG("SSD Capacity(f) = %f \n ", static_cast<double>(s.fDieCapacity));
    }
  }
  const float f = s.fDieCapacity;
  FLOW_LOG("TLC IDEMA Capacity = %f  \n", static_cast<double>(f));
  // A capacity of 512.0 gives 128 for QLC and 171 for TLC (170.67 rounded up). The value is
  // returned because the caller applies the limit after the pure and turbo modes.
  const uint16_t threshold = qlc ? CeilOf(f * 0.25) : CeilOf(f / 3.0);
  FLOW_LOG("HSPDCapacityThrehold = %d\n", threshold);
  if (s.wHSPDCapacity == kDerive) s.wHSPDCapacity = threshold;
  if (s.wDCO != kDerive) {
    s.wDCO_SYS = s.wDCO;
  } else if (qlc) {
    // 120.0 is a special case with 10, where a tenth would give 12.
    if (f == 120.0f) {
      s.wDCO_SYS = 10;
      FLOW_LOG("SSD Capacity = 120\n");
    } else {
      s.wDCO_SYS = CeilOf(f * 0.1);
      FLOW_LOG("SSD other Capacity (1/10)\n");
    }
  } else if (f < 128.0f) {
    s.wDCO_SYS = CeilOf(f / 3.0);
    FLOW_LOG("SSD Capacity < 128\n");
  } else if (f == 128.0f) {
    s.wDCO_SYS = 20;
    FLOW_LOG("SSD Capacity = 128\n");
  } else {
    s.wDCO_SYS = CeilOf(f * 0.125);
    FLOW_LOG("SSD other Capacity (1/8)\n");
  }
  // MLC and SLC parts don't pass here and keep the SYS_BU of the file.
  ApplySysBuTable();
  return threshold;
}

void DeriveMlc() {
  AP_INIState_t& s = AP_INIState;
  if (s.wParaDieCapacity == kDerive && AP_Flash.ucDiePerCE != 0) {
    // Rounds the blocks of a die down to a multiple of 1024, so 2100 counts as 2048.
    const int32_t blocks = (AP_Flash.wBlocks / AP_Flash.ucDiePerCE) / 1024 * 1024;
    // Shifting by 20 with factor 10 has the same scale as the shift by 23 with factor 80 in
    // DeriveSlc. 2048 blocks, 256 pages and a page size of 16 give 8388608 >> 20 = 8; two LUNs
    // make 160 tenths, or 16.0.
    const auto die = static_cast<uint8_t>(Wrap32(int64_t{blocks} * AP_Flash.wPagesNum * AP_Flash.wPageSize) >> 20);
    SetDerivedCapacity(die, 10);
    FLOW_LOG("AUTO MLC IDEMA Capacity = %f\n", static_cast<double>(s.fDieCapacity));
  } else if (s.wParaDieCapacity == kDerive) {
    BlocksPerDie();  // logs why nothing is derived
  }
  const float f = s.fDieCapacity;
  if (s.wHSPDCapacity == kDerive) {
    // The quarter is cut, not rounded up as for TLC: 30.0 gives 7. At 240.0 it is still a quarter,
    // 60; above that the fixed 39 applies.
    s.wHSPDCapacity = (f == 120.0f || f == 128.0f || f > 240.0f) ? 39 : static_cast<uint16_t>(static_cast<int32_t>(f * 0.25));
    FLOW_LOG("AUTO MLC HSPD Capacity = %d\n", s.wHSPDCapacity);
  }
  // Comes last so that it also overrides an HSPD_CAPACITY given in the file.
  if (s.bEnPureMLC && AP_Flash.bFlashVendor == 2 && PartNameKey() == "BIC3") {
    s.wHSPDCapacity = 0;
    FLOW_LOG("AUTO MLC HSPD Capacity = %d\n", s.wHSPDCapacity);
  }
}

// Doesn't look for 65535: the derived capacity replaces the CAPACITY of the file whenever the part
// has dies. It counts a quarter of the pages: 4096 blocks, 256 / 4 = 64 pages and a page size of
// 64 give 16777216 >> 23 = 2, and one LUN makes 160 tenths, or 16.0.
void DeriveSlc() {
  const std::optional<int32_t> perDie = BlocksPerDie();
  if (!perDie) return;
  const auto die = static_cast<uint8_t>(Wrap32(int64_t{*perDie} * (AP_Flash.wPagesNum / 4) * AP_Flash.wPageSize) >> 23);
  FLOW_LOG("bDieCapacity = %d \n ", die);
  SetDerivedCapacity(die, 80);
  FLOW_LOG("SLC IDEMA Capacity = %f\n", static_cast<double>(AP_INIState.fDieCapacity));
}

// Must follow the derivation, whose capacity it reads and whose results it overwrites. Turbo
// stands last and so wins over the zeros of a pure mode; its shares equal the threshold of
// DeriveTlcQlc, so the caller's limit leaves them unchanged.
void ApplyPureAndTurbo(uint8_t cell) {
  AP_INIState_t& s = AP_INIState;
  if (s.bEnPureSLC) s.wHSPDC_BLKQnty = s.wHSPDCapacity = 0;
  if (s.bEnPureTLC) s.wHSPDC_BLKQnty = s.wHSPDCapacity = s.wDCO_SYS = 0;
  if (s.bEnTurboMode) {
    if (cell == 3) s.wHSPDCapacity = s.wDCO_SYS = CeilOf(s.fDieCapacity * 0.25);
    if (cell == 2) s.wHSPDCapacity = s.wDCO_SYS = CeilOf(s.fDieCapacity / 3.0);
  }
}

}  // namespace

void SplitKeywordList(std::string_view text, std::vector<std::string>& list) {
  for (size_t comma; (comma = text.find(',')) != std::string_view::npos; text.remove_prefix(comma + 1))
    list.emplace_back(text.substr(0, comma));
  list.emplace_back(text);
}

uint8_t ParaNameMatch(std::string_view name) {
  return static_cast<uint8_t>((VendorFits(name) ? ParaMatch::Vendor : 0) |
                              (Contains(name, PartNameKey()) ? ParaMatch::Part : 0) |
                              (RaidFits(name) ? ParaMatch::Raid : 0));
}

void fn_FindMatchParaINI(std::filesystem::path& pathOut, std::string_view filter) {
  MptDbgPrint("fn_FindMatchParaINI\n");
  const std::optional<std::vector<std::string>> names = ListParaFiles();
  // A folder that can't be listed counts as one without a match and leads to the fallback name.
  if (!names) MptDbgPrint("######### - Error 1 - FindFirstFile\n");
  std::vector<std::string> keywords;
  SplitKeywordList(filter, keywords);
  std::string chosen;
  for (const std::string& name : names.value_or(std::vector<std::string>{})) {
    MptDbgPrint("######### - %s\n", name.c_str());
    const uint8_t flags = ParaNameMatch(name);
    const bool filterFits = FilterFits(name, keywords);
    if (flags == ParaMatch::All && filterFits) {
      chosen = name;
      break;
    }
    MptDbgPrint("bNandFound:%d bFoundRaidFull:%d bFoundFilter:%d bVendorFound:%d\n", (flags & ParaMatch::Part) ? 1 : 0,
                (flags & ParaMatch::Raid) ? 1 : 0, filterFits ? 1 : 0, (flags & ParaMatch::Vendor) ? 1 : 0);
  }
  if (chosen.empty()) chosen = kParaFallbackName;
  // The setting holds the bare name, which CheckParaIniMatch judges later, while the caller gets
  // the full path.
  SetExtParaFile(chosen);
  pathOut = ParaFolder() / chosen;
  MptDbgPrint("USING PARA INI - %s\n", pathOut.string().c_str());
}

bool CheckParaIniMatch(uint8_t& flags) {
  flags = 0;
  if (AP_INIState.enTestItemIndex[kDownloadItem] == 0 || AP_INIState.bToolMode != 0) return true;
  const std::string name(AP_INIState.ExtParaFile, strnlen(AP_INIState.ExtParaFile, sizeof AP_INIState.ExtParaFile));
  MptDbgPrint("######### - %s\n", name.c_str());
  // The filter keywords are not tested again. The fallback fails here for a part such as BIC3,
  // since Para_NULL.ini lacks the family.
  flags = ParaNameMatch(name);
  return flags == ParaMatch::All;
}

uint8_t ReadParaIni(const std::filesystem::path& path, platform::Notices& notices) {
  MptDbgPrint("ReadPara INI  --- iniFile = %s \n", path.string().c_str());
  char section[16];
  std::snprintf(section, sizeof section, "PARA_%01d", AP_INIState.bLunNumCount);
  if (path.empty()) return 0;
  if (!IniLoadParaFile(path)) {
    MptDbgPrint("ReadPara INI %s  (X) - file not loaded, settings kept\n", section);
    notices.push_back(platform::PlainNotice(std::string("[") + section + "] is not exist! Please check Para setting"));
    return 0;
  }
  if (IniSectionExists(section, IniText::Para)) {
    MptDbgPrint("ReadPara INI %s  (O) \n", section);
  } else {
    MptDbgPrint("ReadPara INI %s  (X) - Load default value\n", section);
    notices.push_back(platform::PlainNotice(std::string("[") + section + "] is not exist! Please check Para setting"));
  }
  ReadParaKeys(section);

  AP_INIState_t& s = AP_INIState;
  // 0 is SLC, 1 MLC, 2 TLC and 3 QLC. Another value derives nothing but still gets the pure and
  // turbo modes.
  const uint8_t cell = AP_Flash.bCellType;
  if (cell == 2 || cell == 3) {
    const uint16_t threshold = DeriveTlcQlc(cell == 3);
    ApplyPureAndTurbo(cell);
    // With every key missing, a TLC part has capacity 30.0 and threshold 10, so the default
    // HSPD_CAPACITY of 20 drops to 10.
    if (s.wHSPDCapacity > threshold) {
      MptDbgPrint("HSPDCapacity(%d) over Threshold(%d),RIR will set HSPDCapacity to %d\n ", s.wHSPDCapacity, threshold,
                  threshold);
      s.wHSPDCapacity = threshold;
    }
  } else {
    if (cell == 1) DeriveMlc();
    if (cell == 0) DeriveSlc();
    ApplyPureAndTurbo(cell);
  }
  // Compared after the limit above, so in that same example the default DCO of 20 exceeds 10 and
  // is reported. It is a warning: the values stay and the load still returns 1.
  if (s.wDCO_SYS > s.wHSPDCapacity) {
    char text[64];
    std::snprintf(text, sizeof text, "Please fix DCO_SYS(%d) value", s.wDCO_SYS);
    notices.push_back(platform::PlainNotice(text));
    MptDbgPrint("%s\n ", text);
  }
  LogParaValues("Final", true);
  return 1;
}
