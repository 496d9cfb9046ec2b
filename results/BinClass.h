#pragma once
// Bin classes of a port's dies and the result texts the port panels and the
// per-device result boxes show. The die classes come from a DieBinSource so
// the functions run on the die summaries as they stand (or a fake in tests).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr uint8_t kBinFailedDie = 98;
inline constexpr uint8_t kBinNoChannel = 99;

// Bin class of die (channel, die-map slot) of a port: 1..10, 0 for none, 98 failed.
using DieBinSource = std::function<uint8_t(int port, int channel, int slot)>;

// The bin class of one die from the port's die summaries: 98 when its
// result byte is not 0 (a die no refresh filled included), else the first
// level 1..10 it passes, else 0. Outside 4 channels and 8 slots: 98.
// (results/DieBinClass.cpp)
uint8_t GetDieBinClass(int port, int channel, int slot);
// Refreshes the port's die summaries from the drive's sorting result.
int GetDieBBInfo(int port);

struct DieGeometry {
  int channels = 0;  // at most 4
  int banks = 0;     // at most 8
};
DieGeometry SelectedDieGeometry();

// The highest die class of the port, 0 counted as 11: 1..11, or 98.
uint8_t GetPortBinClass(int port, const DieGeometry& g, const DieBinSource& bins);
uint8_t GetPortBinClass(int port);

// "Socket1's [Bin3] , Socket2's Fail, ..." from the per-channel highest
// class, each channel put on the socket its FwChannelSet entry names.
// A channel naming a socket outside 0..3 is logged and left out.
std::string SocketBinText(const DieGeometry& g, const DieBinSource& bins, int port, const uint8_t (&channelSocket)[4]);
// The drive's socket text from its last die summaries; asks the panel
// refresher for a fresh summary (its end redraws the panels).
std::string BuildSocketBinText(int port);

struct RdtSummary {
  bool inheritFromRdt = false;
  uint32_t tbb = 0, fbb = 0, ecc = 0, pf = 0, ef = 0, lbb = 0;
  uint32_t maxTemp = 0;
};
RdtSummary PortRdtSummary(int port);

// The panel line of the sorting summary (five spaces in front).
std::string BuildRdtSummaryLine(const RdtSummary& r, bool passed);
std::string BuildRdtSummaryLine(int port, bool passed);

struct ResultThresholds {
  uint32_t lbb = 0, pf = 0, ef = 0, ecc = 0, fbb = 0;  // 0 = no threshold
};
ResultThresholds ResultThresholdsFromRecord();

// The lines of a per-device result box; `red` once a line turned the text
// red (it stays red for the lines after it, as the box keeps the attribute).
struct ResultBoxLine {
  std::string text;
  bool red = false;
};
struct ResultBox {
  bool highlight = false;
  std::vector<ResultBoxLine> lines;
};
ResultBox BuildResultBox(const RdtSummary& r, const ResultThresholds& t);
// The earlier edition's memo lines of the same summary: a value that reaches
// its threshold written "*** [ECC:%u]" (PF, EF alike), a non-zero later-bad
// count "*** [[FW]LBB:%u]"; every line red once any threshold is reached.
ResultBox BuildEarlierResultMemo(const RdtSummary& r, const ResultThresholds& t);
