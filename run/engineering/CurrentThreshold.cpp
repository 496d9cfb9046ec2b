/*
 * Turns eight typed current thresholds into one HID report and sends it to a board. ReadThresholds
 * parses the texts and hands over values only when all eight pass, BuildThresholdReport packs them
 * into bytes, and SendThresholds loads the HID library, opens the board, writes and closes. A step
 * that fails ends the send with its own outcome and message text.
 */
#include "run/engineering/CurrentThreshold.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/Logger.h"
#include "platform/HidDevice.h"

namespace {

constexpr size_t kFirstValueByte = 3;

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

ThresholdReport BuildThresholdReport(const Thresholds& mA) {
  ThresholdReport report{};
  report[1] = 0xAA;
  report[2] = 0xBB;
  for (size_t i = 0; i < mA.size(); ++i) {
    const auto bits = std::bit_cast<uint32_t>(mA[i]);
    // Value i starts at byte 3 + 4 x i, so the last one fills bytes 31 to 34. The value 1.0
    // (0x3F800000) goes out as 00 00 80 3F.
    for (size_t b = 0; b < 4; ++b) report[kFirstValueByte + 4 * i + b] = static_cast<uint8_t>(bits >> (8 * b));
  }
  return report;
}

std::optional<float> ParseThreshold(std::string_view text, char decimalSeparator) {
  std::string number(Trimmed(text));
  if (number.empty()) return std::nullopt;
  if (decimalSeparator != '.') {
    // With a comma as separator, "1.5" is refused and "1,5" becomes 1.5.
    if (number.find('.') != std::string::npos) return std::nullopt;
    for (char& c : number)
      if (c == decimalSeparator) c = '.';
  }
  const char* begin = number.data();
  if (*begin == '+') ++begin;  // from_chars takes only a minus sign
  if (begin != number.data() && (*begin == '-' || *begin == '+')) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(begin, number.data() + number.size(), value, std::chars_format::general);
  // from_chars also accepts "inf" and "nan", which the isfinite check refuses.
  if (ec != std::errc{} || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
  const auto single = static_cast<float>(value);
  // 1e39 fits a double but becomes infinite as a float.
  if (!std::isfinite(single)) return std::nullopt;
  return single;
}

ThresholdReading ReadThresholds(const std::array<std::string, kThresholdCount>& texts,
                                const std::array<std::string, kThresholdCount>& editNames, char decimalSeparator) {
  ThresholdReading reading;
  Thresholds values{};
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::optional<float> value = ParseThreshold(texts[i], decimalSeparator);
    // Also refuses a text such as 1e-50, which turns into 0 as a float.
    if (!value || !(*value > 0)) {
      reading.error = editNames[i] + ": '" + texts[i] + "' is not a current above 0 mA.";
      return reading;
    }
    values[i] = *value;
  }
  reading.values = values;
  return reading;
}

ThresholdSendResult SendThresholds(platform::HidDevice& hid, const Thresholds& mA) {
  if (std::string error = hid.Load(); !error.empty()) return {ThresholdSend::NoLibrary, error};
  if (!hid.Open(kThresholdBoardVendorId, kThresholdBoardProductId)) {
    MptDbgPrint("Can't find STM32!\n");
    return {ThresholdSend::NoBoard, "Can't find STM32!"};
  }
  MptDbgPrint("Find STM32!\n");
  MptDbgPrint("Manufacturer String: %s\n", hid.Manufacturer().c_str());
  const ThresholdReport report = BuildThresholdReport(mA);
  // A short write left the board with part of a report: no success.
  const int written = hid.Write(report);
  // Closed before the count is checked, so a short write releases the board too.
  hid.Close();
  if (written != static_cast<int>(report.size())) return {ThresholdSend::WriteFailed, "Write data to STM32 fail!"};
  return {ThresholdSend::Written, "Write data to STM32 success!"};
}
