/*
 * Lists the non-zero times of one port's table; the setup is clamped first so that the index stays
 * inside the table, and skipped entries use up no row number.
 */
#include "run/engineering/ProgramTimeRows.h"

#include <algorithm>

std::array<ProgTimeTable, MAX_PORT_NUM> aProgTime{};

std::vector<ProgTimeRow> ProgramTimeRows(const ProgTimeTable& times, int channels, int banks, uint32_t threshold) {
  std::vector<ProgTimeRow> rows;
  const int lastChannel = std::clamp(channels, 0, kProgTimeChannels), lastBank = std::clamp(banks, 0, kProgTimeBanks);
  for (int b = 0; b < lastBank; ++b)
    for (int c = 0; c < lastChannel; ++c) {
      const uint32_t v = times[c * kProgTimeBanks + b];
      if (v == 0) continue;
      // The threshold itself still passes: with 500, a time of 500 shows "--" and 501 shows
      // "Warning".
      const bool warning = threshold != 0 && v > threshold;
      rows.push_back({static_cast<int>(rows.size()) + 1, c, b, v, warning ? "Warning" : "--"});
    }
  return rows;
}
