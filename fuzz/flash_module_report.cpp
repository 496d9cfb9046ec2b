// The flash-module report of a drive: any bytes are parsed, checked, and a
// report that passes is matched against a small flash list and taken into
// a settings record as the auto-detect does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "run/engineering/FlashDetect.h"
#include "tables/FlashModuleReport.h"

namespace {

AP_FlashInfo_t FuzzFlashEntry(const char* name, uint8_t luns, uint8_t firstId) {
  AP_FlashInfo_t e{};
  std::strncpy(e.sFullName, name, sizeof e.sFullName - 1);
  e.ucDiePerCE = luns;
  e.abFlashID[0] = firstId;
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto info = ParseFlashModuleInfo(std::span(data, size));
  if (!info) return 0;
  (void)DetectDetailText("", *info);
  if (!FlashModuleReportFault(*info).empty()) return 0;
  static const AP_FlashInfo_t list[] = {FuzzFlashEntry("A1", 1, 0x2C), FuzzFlashEntry("A2", 2, 0x2C),
                                        FuzzFlashEntry("B", 4, 0x98), FuzzFlashEntry("C", 9, 0x45)};
  static const int32_t starts[] = {0, 2, 4};
  const FlashMatch match = MatchFlashCandidates(*info, list, starts, 2);
  if (!match.refusal.empty()) return 0;
  static auto state = std::make_unique<AP_INIState_t>();
  static AP_Flash_t flash{};
  ApplyDetectedGeometry(*info, match.lunMap, *state, flash);
  TrimDetectedLists(*state);
  return 0;
}
