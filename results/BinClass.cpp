/*
 * Reduces die classes to a port's worst class or a per-socket text, and turns the port's sorting
 * counters into display lines. The functions that take only a port gather their input from
 * AP_Flash, AP_INIState and AP_Instance and hand it to overloads that work on their arguments
 * alone. Die classes come through a DieBinSource, normally GetDieBinClass. Counters go from
 * PortRdtSummary into the one-line summary, or together with ResultThresholds into the box and
 * memo lines.
 */
#include "results/BinClass.h"

#include <algorithm>
#include <cstdio>

#include "QVLib/channel/PortInstance.h"
#include "base/Logger.h"
#include "results/DieSummaryRefresh.h"
#include "base/ReportText.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"

namespace {

// The search resumes behind the inserted text, so a replacement is never scanned again. `find`
// must not be empty: it would match at every position and the loop would not end.
void ReplaceAll(std::string& text, const std::string& find, const std::string& with) {
  for (size_t at = text.find(find); at != std::string::npos; at = text.find(find, at + with.size()))
    text.replace(at, find.size(), with);
}

// Keeps the loops below inside the four-entry channel arrays and the eight slots GetDieBinClass
// accepts; a negative count becomes 0 and visits no die.
DieGeometry Bounded(DieGeometry g) {
  g.channels = std::clamp(g.channels, 0, 4);
  g.banks = std::clamp(g.banks, 0, 8);
  return g;
}

// A threshold of 0 is switched off; otherwise equality counts, so 5 reaches 5.
bool Reaches(uint32_t value, uint32_t threshold) { return threshold != 0 && value >= threshold; }

}  // namespace


// Slots per channel are banks times dies per CE, with an unset die count taken as 1: 2 banks of 4
// dies give 8 slots.
DieGeometry SelectedDieGeometry() {
  const int diesPerCe = AP_Flash.ucDiePerCE ? AP_Flash.ucDiePerCE : 1;
  return {AP_Flash.bMPChannel, AP_Flash.bMPBank * diesPerCe};
}

// Classes 3, 0 and 5 give 11, because a die that passed no level must rank behind level 10; one
// failed die lifts the port to 98. A geometry without dies returns 0.
uint8_t GetPortBinClass(int port, const DieGeometry& geometry, const DieBinSource& bins) {
  const DieGeometry g = Bounded(geometry);
  uint8_t highest = 0;
  for (int c = 0; c < g.channels; ++c)
    for (int b = 0; b < g.banks; ++b) {
      uint8_t v = bins(port, c, b);
      if (v == 0) v = 11;
      highest = std::max(highest, v);
    }
  return highest;
}

uint8_t GetPortBinClass(int port) { return GetPortBinClass(port, SelectedDieGeometry(), GetDieBinClass); }

// Takes the highest class per channel, then files it under the socket the channel names; if two
// channels name the same socket, the later one stands. Sockets no channel claims keep 99 and read
// "N.A.". A 0 is not raised to 11 here, so only a channel whose dies are all 0 shows [Bin11].
std::string SocketBinText(const DieGeometry& geometry, const DieBinSource& bins, int port, const uint8_t (&channelSocket)[4]) {
  const DieGeometry g = Bounded(geometry);
  int socket[4] = {kBinNoChannel, kBinNoChannel, kBinNoChannel, kBinNoChannel};
  int chmax[4] = {};
  for (int c = 0; c < g.channels; ++c)
    for (int b = 0; b < g.banks; ++b) {
      const int v = bins(port, c, b);
      MptDbgPrint("BinClass[%d][%d] = %d \n", c, b, v);
      chmax[c] = std::max(chmax[c], v);
    }
  for (int c = 0; c < 4; ++c) MptDbgPrint("TotalBinClass[%d] = %d\n", c, chmax[c]);
  for (int c = 0; c < g.channels; ++c) {
    if (channelSocket[c] > 3) {
      MptDbgPrint("######### - FwChannelSet%d = %d names no socket\n", c, channelSocket[c]);
      continue;
    }
    socket[channelSocket[c]] = chmax[c];
  }
  // The second label takes entry 2 and the third entry 1, so a channel set to 1 appears under
  // Socket3.
  std::string text = FormatText("Socket1's Bin(%d), Socket2's Bin(%d), Socket3's is Bin(%d), Socket4's Bin(%d),", socket[0],
                            socket[2], socket[1], socket[3]);
  // The closing bracket is part of the pattern, which keeps Bin(1) from matching inside Bin(10).
  for (int n = 1; n <= 10; ++n) ReplaceAll(text, FormatText("Bin(%d)", n), FormatText("[Bin%d] ", n));
  ReplaceAll(text, "Bin(0)", "[Bin11] ");
  ReplaceAll(text, "Bin(98)", "Fail");
  ReplaceAll(text, "Bin(99)", "N.A.");
  return text;
}

std::string BuildSocketBinText(int port) {
  // The drive is read on a worker; this redraw shows the last summary.
  PanelDieSummaryRefresher().Request(port);
  return SocketBinText(SelectedDieGeometry(), GetDieBinClass, port, AP_INIState.FwChannelSet);
}

// The array order is TBB, ECC, PF, EF, FBB, which differs from the order the lines print.
RdtSummary PortRdtSummary(int port) {
  const AP_Instance_t& in = AP_Instance[port];
  RdtSummary r;
  r.inheritFromRdt = in.bInheritRDTBB == 1;
  r.tbb = in.dwRdtSummary[0];
  r.ecc = in.dwRdtSummary[1];
  r.pf = in.dwRdtSummary[2];
  r.ef = in.dwRdtSummary[3];
  r.fbb = in.dwRdtSummary[4];
  r.lbb = in.dwLaterBBCount;
  r.maxTemp = in.wRdtMaxTemp;
  return r;
}

// The later-bad count appears only for a passed port that did not inherit its bad blocks from the
// sorting.
std::string BuildRdtSummaryLine(const RdtSummary& r, bool passed) {
  if (passed && !r.inheritFromRdt)
    return FormatText("     [FW]LBB:%u / [RDT]TBB:%u FBB:%u ECC:%u PF:%u EF:%u HT:%u'C", r.lbb, r.tbb, r.fbb, r.ecc, r.pf,
                  r.ef, r.maxTemp);
  return FormatText("     [RDT]TBB:%u FBB:%u ECC:%u PF:%u EF:%u HT:%u'C", r.tbb, r.fbb, r.ecc, r.pf, r.ef, r.maxTemp);
}

std::string BuildRdtSummaryLine(int port, bool passed) { return BuildRdtSummaryLine(PortRdtSummary(port), passed); }

// Filled by position: the order must follow the members of ResultThresholds (lbb, pf, ef, ecc,
// fbb).
ResultThresholds ResultThresholdsFromRecord() {
  return {AP_INIState.wVN_LBBTh, AP_INIState.wVN_PFTh, AP_INIState.wVN_EFTh, AP_INIState.wVN_ECCTh, AP_INIState.wVN_FBBTh};
}

// Highlight and red text follow different rules. An LBB of 3 under a threshold of 10 turns the
// lines red without a highlight, while an FBB at its threshold highlights the box but turns no
// line red.
ResultBox BuildResultBox(const RdtSummary& r, const ResultThresholds& t) {
  ResultBox box;
  box.highlight = Reaches(r.lbb, t.lbb) || Reaches(r.pf, t.pf) || Reaches(r.ef, t.ef) || Reaches(r.ecc, t.ecc) ||
                  Reaches(r.fbb, t.fbb);
  bool red = false;  // the attribute is never set back
  auto add = [&](std::string text, bool turnsRed) {
    red = red || turnsRed;
    box.lines.push_back({std::move(text), red});
  };
  if (!r.inheritFromRdt) add(FormatText("[FW]LBB:%u", r.lbb), r.lbb != 0);
  add("[RDT]", false);
  add(FormatText("TBB:%u", r.tbb), false);
  add(FormatText("FBB:%u", r.fbb), false);
  add(FormatText("ECC:%u", r.ecc), Reaches(r.ecc, t.ecc));
  add(FormatText("PF:%u", r.pf), Reaches(r.pf, t.pf));
  add(FormatText("EF:%u", r.ef), Reaches(r.ef, t.ef));
  add(FormatText("HT:%u'C", r.maxTemp), false);
  return box;
}

// Red is settled before the first line is added, so it covers the lines above the offending value
// too. A non-zero LBB below its threshold is marked but leaves the memo uncoloured.
ResultBox BuildEarlierResultMemo(const RdtSummary& r, const ResultThresholds& t) {
  const bool red = Reaches(r.lbb, t.lbb) || Reaches(r.pf, t.pf) || Reaches(r.ef, t.ef) || Reaches(r.ecc, t.ecc) ||
                   Reaches(r.fbb, t.fbb);
  ResultBox memo;
  auto add = [&](std::string text) { memo.lines.push_back({std::move(text), red}); };
  auto marked = [&](const char* name, uint32_t value, bool mark) {
    add(mark ? FormatText("*** [%s:%u]", name, value) : FormatText("%s:%u", name, value));
  };
  if (!r.inheritFromRdt) marked("[FW]LBB", r.lbb, r.lbb != 0);
  add("[RDT]");
  add(FormatText("TBB:%u", r.tbb));
  add(FormatText("FBB:%u", r.fbb));
  marked("ECC", r.ecc, Reaches(r.ecc, t.ecc));
  marked("PF", r.pf, Reaches(r.pf, t.pf));
  marked("EF", r.ef, Reaches(r.ef, t.ef));
  add(FormatText("HT:%u'C", r.maxTemp));
  return memo;
}
