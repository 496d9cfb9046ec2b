/*
 * Works on a candidate list by index and keeps no state between calls. PreselectedCandidate
 * proposes a line from the detected name; ScanChosenCandidates then turns the selected lines into
 * an ID list and the index of the part to apply.
 */
#include "settings/FlashChoice.h"

#include <cstring>

#include "base/Logger.h"
#include "base/ReportText.h"

namespace {

// strnlen stops at the field's end, so a name that fills its field without a terminator is still
// read correctly.
std::string_view FieldText(const char* field, size_t size) { return {field, strnlen(field, size)}; }

}  // namespace

std::string FlashCandidateLine(const AP_FlashInfo_t& e) {
  const std::string uni(FieldText(e.sUniName, sizeof e.sUniName));
  const std::string full(FieldText(e.sFullName, sizeof e.sFullName));
  return FormatText("%s  /  %s (%dCE) (%d) (%d) (%d) (%d) (0x%02X,0x%02X,0x%02X,0x%02X,0x%02X,0x%02X)", uni.c_str(),
                    full.c_str(), e.wCENum, e.bPageLayout, e.bNandType, e.wPlanes, e.ucDiePerCE, e.abFlashID[0],
                    e.abFlashID[1], e.abFlashID[2], e.abFlashID[3], e.abFlashID[4], e.abFlashID[5]);
}

int PreselectedCandidate(std::span<const AP_FlashInfo_t> candidates, std::string_view detected) {
  int chosen = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const std::string_view full = FieldText(candidates[i].sFullName, sizeof candidates[i].sFullName);
    if (full.empty()) continue;
    // "ABCD" is compared as "ABC", so a detected "ABCX" matches; a one-character name compares
    // nothing and matches any text.
    const size_t compared = full.size() - 1;
    if (detected.substr(0, compared) == full.substr(0, compared)) chosen = static_cast<int>(i);
  }
  return chosen;
}

FlashChoiceScan ScanChosenCandidates(std::span<const AP_FlashInfo_t> candidates, const std::vector<bool>& selected,
                                     int current) {
  FlashChoiceScan scan;
  scan.primary = current;
  int mostLuns = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const bool on = i < selected.size() && selected[i];
    MptDbgPrint("FlashTypeListBox->Selected[%d] %d\n", static_cast<int>(i), on ? 1 : 0);
    if (!on) continue;
    // Tested before the push, so the sixth selected line ends the scan with five IDs still in the
    // result; check overLimit before using them.
    if (static_cast<int>(scan.ids.size()) == kMaxChosenFlashParts) {
      scan.overLimit = true;
      return scan;
    }
    const AP_FlashInfo_t& e = candidates[i];
    std::array<uint8_t, 6> id;
    std::memcpy(id.data(), e.abFlashID, id.size());
    scan.ids.push_back(id);
    // Strictly greater keeps the earlier line on a tie, and a part with 0 LUNs adds its ID without
    // becoming primary.
    if (e.ucDiePerCE > mostLuns) {
      mostLuns = e.ucDiePerCE;
      scan.primary = static_cast<int>(i);
    }
    MptDbgPrint("ID(%d) 0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x  \n", static_cast<int>(scan.ids.size() - 1), id[0],
                id[1], id[2], id[3], id[4], id[5]);
  }
  return scan;
}
