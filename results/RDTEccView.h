#pragma once
// The rules of the ECC views as plain functions: grid sizes, cell colours,
// the error-bit queries, number edits and the compare files.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/RDTReadout.h"

// Rows of a block grid for n blocks: one header row and (n + 16) / 16 data
// rows, in 16-bit arithmetic.
uint16_t EccGridRows(uint16_t n);
// Rows of the histogram grid for n bins: (n + 16) / 16.
uint16_t EccHistogramRows(uint16_t n);

struct CellColours {
  RdtColour text = RdtColour::Normal, back = RdtColour::Normal;
};
// A block's highest error-bit count against the threshold; 250 is yellow whatever it is.
CellColours EccCellColours(uint8_t value, uint8_t threshold);
// A histogram count: 0 is silver on silver.
CellColours HistogramCellColours(uint32_t count);
// Two compare cells differ beyond the range: both white on red.
bool CompareCellsDiffer(uint8_t a, uint8_t b, uint8_t range);

// A labeled edit's integer as the class library reads it (decimal, or
// hexadecimal after "$" or "0x"); nothing for an empty or other text.
std::optional<int64_t> ParseEditInteger(std::string_view text);
// The class library's conversion message for `text`.
std::string NotAnIntegerMessage(std::string_view text);

enum class EccQuery { Greater, Less, Equal };
// Blocks of the histogram above, below or at `value`.
uint16_t EccQueryCount(const std::array<uint16_t, 256>& bins, EccQuery query, uint8_t value);
// The memo line of a query: the integer percentage of `blocksPerDie`.
std::string EccQueryLine(EccQuery query, uint8_t value, uint16_t count, uint32_t blocksPerDie);

// A compare table's bytes: 8,208 bytes, the first min(n, 8192) from the
// file, the rest 0; nothing when the file cannot be opened.
std::optional<std::vector<uint8_t>> ReadCompareFile(const std::filesystem::path& path, uint32_t n);
