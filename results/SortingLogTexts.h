#pragma once
// The texts a read-out makes of a whole-info page: the settings echo of the
// RDT window's memo, and the head of a die's sorting log with the drive
// limits it carries.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "settings/SettingsRecordLock.h"

namespace results {

using WholeInfoBytes = std::span<const uint8_t>;  // at least 4,704 bytes

struct EchoLine {
  std::string text;
  bool traced = false;
};
// The result codes' legend that heads a die's sorting log and the drive's
// total result, as the files have always carried it.
inline constexpr const char* kErrorCodeLegend =
    "====Error Code====\r\nP05 : BadBlock over spec\r\nP07 : ECC fail Occur\r\nP22 : Program Over Spec\r\n"
    "P23 : Erase Over Spec\r\n";

// The memo's lines, in order. `earlierEdition` leaves out the four drive
// remap lines.
std::vector<EchoLine> SettingsEchoLines(WholeInfoBytes page, uint8_t nandType, bool earlierEdition);

struct DieLogHead {
  std::string text;
  SortDriveLimits limits;  // what the head's threshold lines carry
};
// `inherit`: a die of this read-out so far ran in inherit mode.
DieLogHead MakeDieLogHead(WholeInfoBytes page, uint16_t factoryBad, bool inherit, uint8_t nandType,
                          bool earlierEdition);

// Pieces of a die's sorting log both read-outs write: the eight drive limit
// lines, the special-function lines, and the legends with the settings echo
// from "====ERROR TYPE====" to the echo's closing rule.
SortDriveLimits DriveLimitsOf(WholeInfoBytes page);
std::string DriveLimitLines(const SortDriveLimits& limits);
std::string ThermalAndLastLoopLines(WholeInfoBytes page);  // TSAD, open card temperature, last failed loop
std::string SpecialFunctionLines(WholeInfoBytes page);
std::string LegendAndSettingsEcho(WholeInfoBytes page, uint8_t nandType);
// From the two read-error thresholds to the echo's closing rule; the two
// read-outs name the success index and the total time each their own way.
struct DieLogWords {
  const char* successIndex;
  std::string totalTime;
};
std::string DieLogHeadTail(WholeInfoBytes page, uint8_t nandType, const DieLogWords& words);

// "%2.2d:%2.2d:%2.2d\r\n" of the sorting time.
std::string SortTimeLine(uint32_t time);

// The memo's "RDT: %c %c%c_%c%c%c%c%c" version of bytes 64-71.
std::string RdtVersionView(WholeInfoBytes page);

}  // namespace results
