#pragma once
// The NAND timing sweep as the operator sees it: the 25-byte result the GDP
// image leaves, the checks of that result against the flash interface and
// the current timing set, what the result window shows, the update of the
// in-memory best timing set and its save into TMC.ini.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

inline constexpr size_t kNandSweepResultSize = 25;
inline constexpr int kSweepChannels = 4;
inline constexpr int kSweepLanes = 8;  // DQSI channels 0-3, then DQSO channels 0-3
inline constexpr int kSweepFullWidth = 16;

struct NandSweepResult {
  uint8_t bInterface = 0;
  std::array<uint8_t, kSweepChannels> bBestDQSI{};
  std::array<uint8_t, kSweepChannels> bBestDQSO{};
  uint8_t bSafeDQSI[kSweepChannels][2] = {};  // lowest, highest passing setting
  uint8_t bSafeDQSO[kSweepChannels][2] = {};
};

// The record as it lies at the start of the sweep's buffer.
NandSweepResult ParseNandSweepResult(const uint8_t* bytes);
// Logs the 25 fields in record order, one line each.
void LogNandSweepResult(const NandSweepResult& result);

// The name of an interface code; codes past the table read "Unknown".
std::string FlashInterfaceName(uint8_t code);

// What the result window shows of one sweep.
struct NandSweepView {
  std::string InterfaceText;
  std::string DQSSummaryText;
  std::array<uint8_t, kSweepLanes> SweepFlags{};
  std::array<int32_t, kSweepLanes> SweepRangeWidth{};
  bool InterfaceMismatch = false;
};

// The checks and texts of a sweep: the interface check against `interfaceType`
// (flags every lane whose safe window spans all 16 settings), the check of
// the current setting of each `dnphy_io_delay` word against its safe window
// (logging each one out of range), the widths and the summary text.
NandSweepView EvaluateNandSweep(const NandSweepResult& result, uint8_t interfaceType,
                                const std::array<uint32_t, kSweepChannels>& ioDelay);

// The earlier edition checks the sweep's best settings instead: byte c of
// the [Setting] DefaultDQSI / DefaultDQSO is channel c's reference, and a
// best setting more than DQSIORange below or above it flags the lane.
struct SweepReference {
  uint32_t defaultDqsi = 0x08080808, defaultDqso = 0x08080808;
  uint8_t range = 2;
};
NandSweepView EvaluateNandSweepEarlier(const NandSweepResult& result, uint8_t interfaceType,
                                       const SweepReference& reference);

// One lane's range label of the result window.
enum class LaneLabelColour { Default, Red, Teal, Green };
struct LaneLabel {
  bool outOfRangeVisible = false;  // "DQSI[0] is out of range!"
  bool rangeVisible = true;
  std::string rangeText;           // "DQSI[0] Range Fail!", "DQSI[0] Un-available!" or a blank
  LaneLabelColour colour = LaneLabelColour::Default;
};
// Lane 0-3 are DQSI of channels 0-3, 4-7 DQSO. `minimumWidth` is the
// [Setting] DQSIORange.
LaneLabel LaneLabelOf(const NandSweepView& view, int lane, uint8_t minimumWidth);
// The earlier edition's verdict: the width alone against fixed limits (16
// "Un-available!", 11 and more "Range Pass!", 8-10 "Range Warning!", less
// "Range Fail!").
LaneLabel EarlierLaneLabelOf(const NandSweepView& view, int lane);
std::string LaneName(int lane);  // "DQSI[0]" .. "DQSO[3]"

// Word c keeps bits 8-23 and takes the best DQSI in bits 0-7 and the best
// DQSO in bits 24-31.
uint32_t ApplySweptDelay(uint32_t word, uint8_t bestDqsi, uint8_t bestDqso);
// Applies the result to every channel of AP_FwSet's best timing set.
void ApplySweepToTimingSet(const NandSweepResult& result);

// "TIMING_SETTING_AFTER_SETFEATURE_%02d%02d" of the timing type and interface type.
std::string TmcTimingSection(uint8_t timingType, uint8_t interfaceType);
// Writes the four dnphy_io_delay words of AP_FwSet's best set as "0x%08X"
// into that section of `tmcIni` (other keys and sections stay as they are)
// and saves the file atomically. The error text is empty on success.
std::string SaveSweepToTmcIni(const std::filesystem::path& tmcIni);
// The TMC.ini the settings load read (or TMC.ini of the program folder).
std::filesystem::path TmcIniForSave();
