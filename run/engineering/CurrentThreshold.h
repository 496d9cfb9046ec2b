#pragma once
// The current-threshold board: eight thresholds in milliamperes (stable
// and sorting state, UM1/UM2 NVCC and NVCCQ each) sent in one 65-byte HID
// output report. The window reads the texts; this checks them, builds the
// report and sends it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class HidDevice;
}

inline constexpr uint16_t kThresholdBoardVendorId = 0x0483;
inline constexpr uint16_t kThresholdBoardProductId = 0x5750;
inline constexpr int kThresholdCount = 8;
inline constexpr size_t kThresholdReportSize = 65;

using Thresholds = std::array<float, kThresholdCount>;
using ThresholdReport = std::array<uint8_t, kThresholdReportSize>;

// Byte 0 the report ID 0, bytes 1-2 AA BB, from byte 3 the eight values as
// little-endian IEEE single-precision numbers back to back, the rest zero.
ThresholdReport BuildThresholdReport(const Thresholds& mA);

// A number as the operator types it, with `decimalSeparator` (the locale's),
// blanks around it and an exponent allowed; nothing for any other text and
// for a value no single-precision number holds. Rounded to nearest.
std::optional<float> ParseThreshold(std::string_view text, char decimalSeparator);

// The eight texts in report order, each with its edit's name for the
// message. The first text that is no number, or is 0 or below, gives a
// message naming its edit and no values.
struct ThresholdReading {
  std::optional<Thresholds> values;
  std::string error;
};
ThresholdReading ReadThresholds(const std::array<std::string, kThresholdCount>& texts,
                                const std::array<std::string, kThresholdCount>& editNames, char decimalSeparator);

// Opens the board, logs its manufacturer, writes the report and closes it.
// Logs "Can't find STM32!" before returning NoBoard, so the window's box
// follows the line; the window shows and then logs the write's text.
enum class ThresholdSend { NoLibrary, NoBoard, WriteFailed, Written };
struct ThresholdSendResult {
  ThresholdSend outcome = ThresholdSend::NoLibrary;
  std::string text;  // the box's text
};
ThresholdSendResult SendThresholds(platform::HidDevice& hid, const Thresholds& mA);
