/*
 * Turns the ticked map boxes into index lists in the shared settings record, then writes that
 * record out; a failed write is logged and still handed to the caller.
 */
#include "run/settings/SaveToolSettings.h"

#include <cstddef>
#include <cstdint>

#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/LoadPath.h"

namespace {

template <size_t N>
void PackList(uint8_t (&list)[N], const uint8_t (&flags)[N], uint8_t count) {
  size_t next = 0;
  for (size_t i = 0; i < N; ++i)
    if (flags[i]) list[next++] = static_cast<uint8_t>(i);
  // Runs last so that the count wins: boxes 0, 2 and 5 ticked with a count of 2 leave 0, 2, then
  // 255.
  for (size_t i = count; i < N; ++i) list[i] = 255;
}

}  // namespace

void PackFirmwareBankLists() {
  PackList(AP_INIState.MPFwBankSet, AP_INIState.bCEMP_CB, AP_Flash.bMPBank);
  PackList(AP_INIState.MPFwChannelSet, AP_INIState.bCHMP_CB, AP_Flash.bMPChannel);
}

SettingsResult SaveMPTINI() {
  PackFirmwareBankLists();
  SettingsResult saved = SaveINIToFile(IniFilePath.string());
  if (!saved) MptDbgPrint("######### - Save %s: %s\n", IniFilePath.string().c_str(), saved.message.c_str());
  return saved;
}
