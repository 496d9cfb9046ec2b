/*
 * Computes what the ECC grids, error-bit queries and compare views show, without drawing anything.
 * The functions share no state and can be called in any order. ParseEditInteger and
 * NotAnIntegerMessage belong together: when the first returns nothing, the second words the
 * refusal.
 */
#include "results/RDTEccView.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>

#include "base/ReportText.h"

uint16_t EccGridRows(uint16_t n) {
  // 100 blocks give 116 / 16 = 7 data rows plus the header, 8. A multiple of 16 gets a spare row:
  // 32 blocks give 3 data rows. From n = 65520 on, the 16-bit sum wraps and only the header row is
  // left.
  return static_cast<uint16_t>(static_cast<uint16_t>(n + 16) / 16 + 1);
}

uint16_t EccHistogramRows(uint16_t n) { return static_cast<uint16_t>(static_cast<uint16_t>(n + 16) / 16); }

CellColours EccCellColours(uint8_t value, uint8_t threshold) {
  // Tested before the threshold, or this mark would turn red under any threshold below it.
  if (value == kEccNoBlock) return {RdtColour::Black, RdtColour::Yellow};
  if (value > threshold) return {RdtColour::White, RdtColour::Red};
  return {RdtColour::Black, RdtColour::Normal};
}

CellColours HistogramCellColours(uint32_t count) {
  if (count == 0) return {RdtColour::Silver, RdtColour::Silver};
  return {RdtColour::Black, RdtColour::Normal};
}

bool CompareCellsDiffer(uint8_t a, uint8_t b, uint8_t range) {
  // Subtracted as int, since a uint8_t difference could wrap. With range 2, 5 and 7 match and 5
  // and 8 differ.
  return int{a} - int{b} > range || int{b} - int{a} > range;
}

std::optional<int64_t> ParseEditInteger(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  std::string_view t = text.substr(first, last - first);
  bool negative = false;
  // The sign comes before the base prefix, so "-$1F" is -31.
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) negative = t[0] == '-', t.remove_prefix(1);
  int base = 10;
  if (!t.empty() && t[0] == '$') base = 16, t.remove_prefix(1);
  else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) base = 16, t.remove_prefix(2);
  if (t.empty()) return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, base);
  // The digits must reach the end of the text: "12a" is refused, as is a number too large for 64
  // bits.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return negative ? -value : value;
}

std::string NotAnIntegerMessage(std::string_view text) {
  // Appended: GCC 12 at -O3 takes "'" + std::string(...) for an overlapping copy.
  std::string message(1, '\'');
  return message.append(text).append("' is not a valid integer value");
}

uint16_t EccQueryCount(const std::array<uint16_t, 256>& bins, EccQuery query, uint8_t value) {
  uint16_t count = 0;
  for (int v = 0; v < 256; ++v) {
    const bool in = query == EccQuery::Greater ? v > value : query == EccQuery::Less ? v < value : v == value;
    if (in) count = static_cast<uint16_t>(count + bins[static_cast<size_t>(v)]);
  }
  return count;
}

std::string EccQueryLine(EccQuery query, uint8_t value, uint16_t count, uint32_t blocksPerDie) {
  // The percentage is an integer division, printed as a real.
  const uint32_t pct = blocksPerDie == 0 ? 0 : uint32_t{count} * 100 / blocksPerDie;
  // 50 of 1958 blocks is 5000 / 1958 = 2, printed as 2.00000%.
  const char* fmt = query == EccQuery::Greater ? "Greater then Error Bit(0x%02X) have %d block, %.5f%%  \n"
                    : query == EccQuery::Less  ? "Less then Error Bit(0x%02X) have %d block, %.5f%%  \n"
                                               : "Equal to Error Bit(0x%02X) have %d block, %.5f%%  \n";
  return FormatText(fmt, value, count, static_cast<double>(pct));
}

std::optional<std::vector<uint8_t>> ReadCompareFile(const std::filesystem::path& path, uint32_t n) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes(kRdtEccScratchBytes, 0);
  // The cap keeps the read within the buffer. A shorter file is no error: its missing bytes stay
  // 0.
  const auto wanted = static_cast<std::streamsize>(std::min<uint32_t>(n, kRdtMaxBlocks));
  in.read(reinterpret_cast<char*>(bytes.data()), wanted);
  return bytes;
}
