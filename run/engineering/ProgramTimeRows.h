#pragma once
// The program-time list of one port: the flash program times of channels
// 0-3 and banks 0-7 that the port's table holds, one row per non-zero time,
// bank by bank, each marked against [Setting] TProgramTimeThreshold.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "QVLib/channel/PortInstance.h"

inline constexpr int kProgTimeChannels = 4, kProgTimeBanks = 8;
using ProgTimeTable = std::array<uint32_t, kProgTimeChannels * kProgTimeBanks>;  // entry = channel * 8 + bank, in us

// Each port's table (zero until something fills it).
extern std::array<ProgTimeTable, MAX_PORT_NUM> aProgTime;

struct ProgTimeRow {
  int number;      // from 1
  int channel;
  int bank;
  uint32_t timeUs;
  std::string yield;  // "Warning" or "--"
};

// Rows for a flash setup of `channels` x `banks`, cut to the table's 4 x 8.
// A threshold of 0 sets no limit: no time is marked "Warning".
std::vector<ProgTimeRow> ProgramTimeRows(const ProgTimeTable& times, int channels, int banks, uint32_t threshold);
