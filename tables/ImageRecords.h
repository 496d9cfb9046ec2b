#pragma once
// The values the image builders take, gathered from the settings record
// (AP_INIState), the flash record (AP_Flash), the firmware set (AP_FwSet) and
// the sorting parameters (AP_RDT_Param), and the few written back.
#include <cstddef>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "settings/FlashPart.h"
#include "tables/FwDpd.h"
#include "tables/ParamImages.h"
#include "tables/SysInfoPage.h"

FlashPartFacts FlashPartFactsOfRecords();
InfoPageSettings InfoPageSettingsOfRecords();
MpLists MpListsOfRecords();
// Stores the rebuilt lists and bMaxChNum/bMaxCENum back into the settings.
void StoreMpLists(const MpLists& mp);
FwDpdSettings FwDpdSettingsOfRecords();
DramOptions DramOptionsOfRecords();
// The seven table paths that the command/operation check stored.
ParamTableFiles ParamTableFilesOfRecords();

// Text of a fixed-size character field up to its first NUL.
template <size_t N>
std::string FieldString(const char (&field)[N]) {
  char copy[N];
  std::memcpy(copy, field, N);  // the records are packed: read through a copy
  return std::string(copy, strnlen(copy, N));
}

// Writes `text` into a fixed-size character field, cut to fit with its NUL.
template <size_t N>
void SetFieldText(char (&field)[N], std::string_view text) {
  char copy[N] = {};
  std::memcpy(copy, text.data(), std::min(text.size(), N - 1));
  std::memcpy(field, copy, N);
}

// Text controller model and system text of the last system info page this
// thread read back from a drive, and the MP channel list it carried. Kept per
// thread: a worker reads its own drive's page right after parsing it, and
// never sees another port's.
extern thread_local std::array<char, kSysTextSize> sSysPageText;
extern thread_local std::array<uint8_t, 4> abSysPageChannelSet;

// Applies a system info page read back from a drive to the flash and
// firmware records (geometry, read-empty threshold, extend blocks, ratios,
// function switches, the MP CE list, texts, loader signatures).
void ParseSysInfoPage(ConstSysInfoPage page);
// A loader page by the selected part's loader-page signature.
bool IsValidLoaderPage(std::span<const uint8_t, kLoaderPageBytes> page);
// The loader page's page-number table into the flash record.
void CopySysPageNoTable(AP_Flash_t& flash, std::span<const uint8_t, kLoaderPageBytes> page);
// Before a system firmware download: the geometry record and the timing set.
void FillInfoPageGeometry(SysInfoPage page);
void FillInfoPageTiming(SysInfoPage page);
