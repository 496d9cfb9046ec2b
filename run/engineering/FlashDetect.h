#pragma once
// The flash auto-detect's decisions over what a drive reported: the strap
// code and its default timing, the controller revision, the flash-list
// entries whose ID a die answered (the candidates), the LUNs behind each
// position, the geometry taken into the settings, the code-block threshold
// and the texts shown afterwards. Plain functions: the window applies them.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "settings/ApIniState.h"
#include "settings/FlashList.h"
#include "settings/FlashPart.h"
#include "tables/FlashModuleReport.h"

// The four strap pins as read, each 0 or 1.
struct StrapBits {
  uint8_t gpio6 = 0, gpio7 = 0, gpio15 = 0, gpio16 = 0;
};
inline constexpr uint16_t kSpiStrapCode = 15;
// GPIO16 << 3 | GPIO15 << 2 | GPIO7 << 1 | GPIO6.
uint16_t StrapCode(const StrapBits& bits);
// "%d%d%d%d" of GPIO16, GPIO15, GPIO7, GPIO6.
std::string GpioStringOf(const StrapBits& bits);
// The GDP default timing the straps ask for: 1 toggle mode (7, 12), 2 ONFI
// (8, 9); nothing for other codes (no timing read again).
std::optional<uint8_t> DefaultTimingOfStraps(uint16_t code);

// The revision the four bytes at 0xFFFFFFF0..0xFFFFFFFC name; nothing when
// no known revision has them.
std::optional<uint8_t> ChipRevisionOf(const std::array<uint8_t, 4>& bytes);

inline constexpr size_t kMaxFlashCandidates = 10;
inline constexpr uint8_t kNoLunMap = 0xFF;
inline constexpr uint8_t kMaxLunsPerCe = 4;

struct FlashCandidate {
  int listIndex = 0;  // the flash-list entry
  int vendor = 0;     // position in the vendor combo
  int code = 0;       // position among the vendor's parts
};

struct FlashMatch {
  bool found = false;  // some entry matched some die
  std::vector<FlashCandidate> candidates;
  // Position channel * 8 + CE: dies per CE of the last matching entry met
  // there, kNoLunMap where nothing matched.
  std::array<uint8_t, 32> lunMap{};
  std::vector<std::string> logLines;  // in the order the scan met them
  // Why the result cannot be taken over (more candidates than the choice
  // holds, an entry with more dies per CE than the LUN grid shows).
  std::string refusal;
};
// Scans the positions of the report's lists (channel slot outer, bank slot
// inner) against `list`; `vendorStart` has one slot per vendor and one more.
// Two entries with the same ID and dies per CE whose names differ only in
// their last character are one candidate.
FlashMatch MatchFlashCandidates(const FlashModuleInfo& info, std::span<const AP_FlashInfo_t> list,
                                std::span<const int32_t> vendorStart, int vendorCount);

// LUNs checked at each (channel, CE) of the LUN grid: the dies per CE of the
// position for every position of the lists that matched.
using LunCounts = std::array<std::array<uint8_t, 8>, 4>;
LunCounts LunCountsOf(const FlashModuleInfo& info, const std::array<uint8_t, 32>& lunMap);
uint32_t LunBoxTotal(const LunCounts& luns);

// The drive's geometry into the records: counts, lists, the highest channel
// and CE, the LUN map words, the CE and channel map, the die map and the
// number of failing positions. The lists keep all their bytes here;
// TrimDetectedLists cuts them after the die tables were built.
void ApplyDetectedGeometry(const FlashModuleInfo& info, const std::array<uint8_t, 32>& lunMap, AP_INIState_t& state,
                           AP_Flash_t& flash);
void TrimDetectedLists(AP_INIState_t& state);

// The code-block threshold for `dies` present.
uint8_t CodeBlockThreshold(uint8_t dies, bool qdp);

// The detail notice: part number, CE count, flash ID, counts, and a row per
// channel marking each CE O, or X where the report lists a failing die.
std::string DetectDetailText(const std::string& partNumber, const FlashModuleInfo& info);

// True when the straps differ from the part's GPIO text within its first
// four characters (a shorter text never equals them).
bool GpioDiffers(const std::string& gpioString, const std::string& partGpio);

// The report as 32 log lines of 16 bytes.
std::vector<std::string> ReportLogLines(std::span<const uint8_t> report);
