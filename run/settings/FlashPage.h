#pragma once
// The Flash Setting page's rules over the flash list: which entry a vendor
// and part position name, what the part list and the three detail lines
// show, and the interface combo's positions.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "run/settings/ShowRules.h"
#include "settings/FlashList.h"
#include "settings/FlashPart.h"

// The flash list entry of part `position` of vendor `vendor`; nothing when
// the pair names no entry (no vendor or part selected, a position past the
// vendor's parts, an empty list).
std::optional<int> FlashListIndexOf(int vendor, int position);
// The vendor whose range of entries holds `index` (0 for an index before
// every vendor's range, as the page selects the first vendor then).
int VendorOfFlashIndex(int index);
// The part list's item: "<short>  /  <full> (<n>CE)".
std::string FlashPartItemText(const AP_FlashInfo_t& entry);
// The three lines of the page's flash information.
std::array<std::string, 3> FlashDetailLines(const AP_Flash_t& flash);
// The interface combo's position of an interface code; nothing for a code
// the combo does not list (it then shows "Legacy").
std::optional<int> FlashInterfacePosition(uint8_t code);
// The status bar's first panel: "[<revision>]Flash: <full name>, Channel:
// <c>, Bank: <b>".
std::string FlashStatusLine(int chipRevision, const std::string& fullName, int channels, int banks);
// A name of the flash list cut to a record's text field (with its NUL).
void CopyNameToField(const std::string& name, char* field, size_t size);
// The hidden test button's capacity on the 1000 base: the sector count of
// `gib` GB on the 1024 base times 512 bytes, in 10^9 bytes, multiplied in
// that order in extended precision and kept as a float.
float TestButtonDecimalCapacity(float gib);
// Its three capacity edits: "0" each while no channel or bank is in use.
CapacityTexts TestButtonCapacityTexts(float gib, uint8_t channels, uint8_t banks);
