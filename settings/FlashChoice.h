#pragma once
// The choice among the flash parts whose ID a drive reported: the line each
// candidate shows, the one chosen in advance from the part number the flash
// reported, and what the operator's selection makes of the accepted-ID list.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/FlashList.h"

inline constexpr int kMaxChosenFlashParts = 5;

// "UniName  /  FullName (nCE) (pair page) (interface) (planes) (LUNs) (0xID,...)".
std::string FlashCandidateLine(const AP_FlashInfo_t& entry);

// The last candidate whose full name, its last character left out, starts
// `detected`; candidate 0 when none does. An empty full name matches none.
int PreselectedCandidate(std::span<const AP_FlashInfo_t> candidates, std::string_view detected);

struct FlashChoiceScan {
  bool overLimit = false;  // a sixth selected line: nothing is to be applied
  std::vector<std::array<uint8_t, 6>> ids;  // of the selected lines, in order (at most five)
  int primary = -1;  // the line to apply: the first selected with the most LUNs, else `current`
};
// Scans the lines in order; `selected[i]` says whether line i is selected,
// `current` is the list's current line.
FlashChoiceScan ScanChosenCandidates(std::span<const AP_FlashInfo_t> candidates, const std::vector<bool>& selected,
                                     int current);
