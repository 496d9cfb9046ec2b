/*
 * Supplies a port's RDT readout from an installed reader or, when none is set, from the readouts
 * prepared in memory. One mutex guards both sources, since they can be set and read from different
 * threads. CeChRows and RdtBlocksPerDie derive table rows and the die size without touching that
 * state.
 */
#include "results/RDTReadout.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "base/ReportText.h"
#include "settings/FlashPart.h"

namespace {

std::mutex g_readerMutex;
RdtResultReader g_reader;
std::map<int, RdtReadout> g_prepared;

bool PreparedReadout(int port, RdtReadout& out, RdtReadControl& control) {
  std::lock_guard lock(g_readerMutex);
  const auto it = g_prepared.find(port);
  if (it == g_prepared.end()) return false;
  out = it->second;
  control.progress = 100;
  // `out` is filled either way; a prepared readout with a notWhole text still counts as a failed
  // read.
  return out.notWhole.empty();
}

}  // namespace

bool ReadRdtResult(int port, RdtReadout& out, RdtReadControl& control) {
  RdtResultReader reader;
  {
    std::lock_guard lock(g_readerMutex);
    // Copied so that the reader runs without the lock: a long read blocks no other caller, and the
    // reader may itself call the functions here.
    reader = g_reader;
  }
  return reader ? reader(port, out, control) : PreparedReadout(port, out, control);
}

void SetRdtResultReader(RdtResultReader reader) {
  std::lock_guard lock(g_readerMutex);
  g_reader = std::move(reader);
}

void PrepareRdtReadout(int port, RdtReadout readout) {
  std::lock_guard lock(g_readerMutex);
  g_prepared[port] = std::move(readout);
}

void ForgetPreparedRdtReadouts() {
  std::lock_guard lock(g_readerMutex);
  g_prepared.clear();
}

std::vector<RdtRow> CeChRows(const RdtReadout& r, bool factory, int lun) {
  std::vector<RdtRow> rows;
  for (int ch = 0; ch < 4; ++ch) {
    RdtRow row{FormatText("CH%d", ch)};
    for (int bk = 0; bk < 8; ++bk) {
      uint32_t v = 0;
      // A negative LUN selects the sums over the LUNs; a LUN of 8 or more shows zeros.
      if (lun < 0) v = factory ? r.dwFactoryBBSum[ch][bk] : r.dwAllBBSum[ch][bk];
      else if (lun < 8) v = factory ? r.dwFactoryBBCnt[lun][ch][bk] : r.dwAllBBCnt[lun][ch][bk];
      row.push_back(FormatText("%u", v));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

uint32_t RdtBlocksPerDie() {
  // A die count of 0 is taken as 1. 4096 blocks over 2 dies with 50 extended blocks give 2098.
  return uint32_t{AP_Flash.wICBlock} / std::max<uint32_t>(AP_Flash.ucDiePerCE, 1) + AP_Flash.wExtendBlock;
}
