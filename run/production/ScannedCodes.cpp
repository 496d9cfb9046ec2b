/*
 * Judges scanned text by its length first and by its characters only at the full length, so a
 * half-entered code gets Wait instead of a format error. A serial number then goes place by place
 * through the mask check, a WWN through a plain hex check. The focus search is separate and
 * depends only on the rules and the `shown` callback.
 */
#include "run/production/ScannedCodes.h"

#include <cctype>

#include "QVLib/channel/PortInstance.h"
#include "base/Logger.h"
#include "run/production/PanelArrays.h"

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool UpperHex(char c) { return c >= 'A' && c <= 'F'; }

bool PlaceMatches(size_t i, char c, char maskChar, bool decimal) {
  if (maskChar != '#') {
    if (c == maskChar) return true;
    MptDbgPrint("format fail 2 \n");
    return false;
  }
  if (decimal) {
    if (Digit(c)) {
      MptDbgPrint("SN Dec Num\n");
      return true;
    }
    MptDbgPrint("format fail 3 \n");
    return false;
  }
  MptDbgPrint("SN_taget[%zu] 0x%x \n", i, static_cast<unsigned>(static_cast<unsigned char>(c)));
  if (Digit(c)) MptDbgPrint("SN Hex0-9 Num\n");
  else if (UpperHex(c)) MptDbgPrint("SN HexA-F Num\n");
  else {
    MptDbgPrint("format fail 4 \n");
    return false;
  }
  return true;
}

}  // namespace

bool ScannedSnMatchesMask(std::string_view text, std::string_view mask, bool decimal) {
  if (mask.size() != text.size()) {
    MptDbgPrint("format fail 1 \n");
    return false;
  }
  bool ok = true;
  // `&=` does not short-circuit, so the places after a bad one are still checked and logged.
  for (size_t i = 0; i < text.size(); ++i) ok &= PlaceMatches(i, text[i], mask[i], decimal);
  return ok;
}

ScanVerdict CheckScannedSn(std::string_view text, size_t snLength, std::string_view mask, bool decimal) {
  if (text.size() > snLength) return ScanVerdict::TooLong;
  if (text.size() < snLength) return ScanVerdict::Wait;
  return ScannedSnMatchesMask(text, mask, decimal) ? ScanVerdict::Good : ScanVerdict::BadFormat;
}

ScanVerdict CheckScannedWwn(std::string_view text, size_t wwnLength) {
  if (text.size() > wwnLength) return ScanVerdict::TooLong;
  if (text.size() < wwnLength) return ScanVerdict::Wait;
  // A configured length beyond what a WWN field holds fails here, even when the text has that
  // length and is all hex.
  if (text.size() > PORT_WWN_SIZE - 1) return ScanVerdict::BadFormat;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return ScanVerdict::BadFormat;
  return ScanVerdict::Good;
}

int NextScanPort(int port, const FocusRules& rules, const std::function<bool(int)>& shown) {
  if (rules.byPortMapping && !rules.pinMapping) {
    if (!rules.devicePortNum) return -1;
    int slot = -1;
    for (int j = 0; j < 16 && slot < 0; ++j)
      if (rules.devicePortNum[j] == port + 1) slot = j;
    if (slot < 0) return -1;
    // Follows slot order, not port order, and does not wrap: with slots 3, 1, 2 a scan at port 2
    // sits in slot 0 and moves to port 0, if shown.
    for (int j = slot + 1; j < 16; ++j) {
      const int q = rules.devicePortNum[j];
      if (q >= 1 && q <= MAX_PORT_NUM && shown(q - 1)) return q - 1;
    }
    return -1;
  }
  if (!rules.autoAlignment) return -1;
  for (int q = port + 1; q < MAX_PORT_NUM; ++q)
    if (shown(q)) return q;
  return -1;
}
