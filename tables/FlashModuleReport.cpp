/*
 * Decodes the drive's 512-byte flash-module sector into a FlashModuleInfo and then judges
 * separately whether its counts and positions fit the supported limits.
 */
#include "tables/FlashModuleReport.h"

#include <algorithm>

#include "base/ReportText.h"

namespace {

// The areas adjoin: 32 fail entries of 2 bytes fill 64 to 127, and 32 die IDs of 7 bytes run from
// 128 to 351.
constexpr size_t kModuleIdAt = 0, kModuleChNumAt = 7, kModuleBankNumAt = 8, kModuleCeNumAt = 9;
constexpr size_t kModuleBankListAt = 10, kModuleChListAt = 18, kModuleFailAt = 64, kModuleDieIdAt = 128;

}  // namespace

// Copies values unchecked; run FlashModuleReportFault before using them as indexes.
std::optional<FlashModuleInfo> ParseFlashModuleInfo(std::span<const uint8_t> sector) {
  if (sector.size() < kFlashModuleReportBytes) return std::nullopt;
  FlashModuleInfo info;
  std::copy_n(sector.begin() + kModuleIdAt, info.abFlashID.size(), info.abFlashID.begin());
  info.bChNum = sector[kModuleChNumAt];
  info.bBankNum = sector[kModuleBankNumAt];
  info.bCENum = sector[kModuleCeNumAt];
  std::copy_n(sector.begin() + kModuleBankListAt, info.abBankList.size(), info.abBankList.begin());
  std::copy_n(sector.begin() + kModuleChListAt, info.abChList.size(), info.abChList.begin());
  for (size_t i = 0; i < info.abFailPos.size(); ++i)
    std::copy_n(sector.begin() + kModuleFailAt + 2 * i, 2, info.abFailPos[i].begin());
  for (size_t i = 0; i < info.abDieID.size(); ++i)
    std::copy_n(sector.begin() + kModuleDieIdAt + 7 * i, 7, info.abDieID[i].begin());
  return info;
}

// Returns the first fault found. The counts come first because they bound the list loops: 5
// channels would read past the four-entry abChList.
std::string FlashModuleReportFault(const FlashModuleInfo& info) {
  if (info.bChNum < 1 || info.bChNum > kReportChannels)
    return FormatText("The drive reports %d channels (1 to %d expected).", info.bChNum, kReportChannels);
  if (info.bBankNum < 1 || info.bBankNum > kReportBanks)
    return FormatText("The drive reports %d banks (1 to %d expected).", info.bBankNum, kReportBanks);
  // Only entries within the count are checked; the rest may hold anything.
  for (int i = 0; i < info.bChNum; ++i)
    if (info.abChList[i] >= kReportChannels)
      return FormatText("The drive's channel list names channel %d.", info.abChList[i]);
  for (int i = 0; i < info.bBankNum; ++i)
    if (info.abBankList[i] >= kReportBanks) return FormatText("The drive's CE list names CE %d.", info.abBankList[i]);
  for (const auto& entry : info.abFailPos) {
    // Empty entries are skipped, not taken as the end, so later ones are still checked.
    if (entry[0] == kEmptyFailEntry) continue;
    if (entry[0] >= kReportBanks || entry[1] >= kReportChannels)
      return FormatText("The drive reports a failing die at CE %d, channel %d.", entry[0], entry[1]);
  }
  return {};
}
