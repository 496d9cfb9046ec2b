/*
 * Translates between the flash list, grouped by vendor, and what the page shows. The two index
 * functions read VendorEndIndex as running boundaries: entry v starts vendor v's range and entry v
 * + 1 ends it. The other functions keep no state and only format or convert the values handed to
 * them.
 */
#include "run/settings/FlashPage.h"

#include <algorithm>
#include <cstring>

#include "base/ReportText.h"

std::optional<int> FlashListIndexOf(int vendor, int position) {
  if (vendor < 0 || vendor >= FlashVendorCount || position < 0) return std::nullopt;
  // With boundaries 0, 5, 9, vendor 1 at position 2 gives 7, while position 4 gives 9, the end of
  // the range, and is refused.
  const int index = VendorEndIndex[vendor] + position;
  if (index >= VendorEndIndex[vendor + 1] || index >= kMaxFlashParts) return std::nullopt;
  return index;
}

int VendorOfFlashIndex(int index) {
  // Boundaries equal to the index are passed too, which skips vendors without parts: with 0, 5, 5,
  // 9, index 5 belongs to vendor 2.
  int k = 0;
  while (k < FlashVendorCount && VendorEndIndex[k] <= index) ++k;
  return k > 0 ? k - 1 : 0;
}

std::string FlashPartItemText(const AP_FlashInfo_t& entry) {
  // The length is bounded by the array, so a name that fills it without a NUL is not read past its
  // end.
  return FlashUniNameOf(entry) + "  /  " + std::string(entry.sFullName, strnlen(entry.sFullName, sizeof entry.sFullName)) +
         FormatText(" (%uCE)", static_cast<unsigned>(entry.wCENum));
}

std::array<std::string, 3> FlashDetailLines(const AP_Flash_t& flash) {
  static constexpr const char* kCellTexts[] = {"Type: SLC,", "Type: MLC,", "Type: TLC,", "Type: QLC,"};
  static constexpr const char* kLdpcTexts[] = {", LDPCMode: LDPC RATE1", ", LDPCMode: LDPC RATE2", ", LDPCMode: LDPC RATE3",
                                               ", LDPCMode: LDPC RATE4"};
  // A cell code above 3 is shown as SLC, whereas an LDPC rate above 3 is shown as having no value.
  const char* cell = flash.bCellType <= 3 ? kCellTexts[flash.bCellType] : kCellTexts[0];
  const char* ldpc = flash.bLDPCRate <= 3 ? kLdpcTexts[flash.bLDPCRate] : ", LDPCMode: NO value";
  const uint16_t blocks = flash.wBlocks, pages = flash.wPagesNum, pageSize = flash.wPageSize, offset = flash.wDieOffset;
  return {FormatText("%s Die/CE: %u, TotalBlock: %u", cell, static_cast<unsigned>(flash.ucDiePerCE), static_cast<unsigned>(blocks)),
          FormatText("BlockPage: %u, PageSize: %u", static_cast<unsigned>(pages), static_cast<unsigned>(pageSize) * 1024u),
          FormatText("DieOffset: %u(unit)%s", static_cast<unsigned>(offset), ldpc)};
}

std::optional<int> FlashInterfacePosition(uint8_t code) {
  static constexpr uint8_t kInterfaceCodes[] = {0, 1, 3, 8, 9, 10, 7};
  for (int i = 0; i < 7; ++i)
    if (kInterfaceCodes[i] == code) return i;
  return std::nullopt;
}

std::string FlashStatusLine(int chipRevision, const std::string& fullName, int channels, int banks) {
  return FormatText("[%d]Flash: %s, Channel: %d, Bank: %d", chipRevision, fullName.c_str(), channels, banks);
}

void CopyNameToField(const std::string& name, char* field, size_t size) {
  std::memset(field, 0, size);
  // The size must be at least 1; the last byte stays the NUL set above.
  std::memcpy(field, name.data(), std::min(name.size(), size - 1));
}

float TestButtonDecimalCapacity(float gib) {
  // For 256 the result is about 274.878, shown as 274.88.
  return static_cast<float>(static_cast<long double>(gib) * 1073741824.0L * 0.001953125L * 1e-9L * 512.0L);
}

CapacityTexts TestButtonCapacityTexts(float gib, uint8_t channels, uint8_t banks) {
  if (channels == 0 || banks == 0) return {"0", "0", "0"};
  const std::string binary = FormatText("%4.2f", static_cast<double>(gib));
  return {binary, FormatText("%4.2f", static_cast<double>(TestButtonDecimalCapacity(gib))), binary};
}
