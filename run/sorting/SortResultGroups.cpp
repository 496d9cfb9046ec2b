/*
 * Turns verdict codes into the captions, colours, memo lines and button states of the result
 * groups. PlanSortGroups walks the ports and hands out groups, and SortGroupLookOf gives the look
 * for one code, taking the memo text from that port's counters.
 */
#include "run/sorting/SortResultGroups.h"

#include "base/ReportText.h"

namespace {

// The pass set has no line ends; the other set ends every line but the last with "\n".
std::vector<std::string> MemoLines(const AP_Instance_t& c, bool pass) {
  const char* end = pass ? "" : "\n";
  // The summary entries are not printed in index order: TBB is entry 0, FBB 4, PF 2, EF 3 and ECC
  // 1.
  return {FormatText("TBB: %d, FBB: %d%s", static_cast<int>(c.dwRdtSummary[0]), static_cast<int>(c.dwRdtSummary[4]), end),
          FormatText("PF: %d%s", static_cast<int>(c.dwRdtSummary[2]), end),
          FormatText("EF: %d%s", static_cast<int>(c.dwRdtSummary[3]), end),
          FormatText("ECC: %d%s", static_cast<int>(c.dwRdtSummary[1]), end),
          FormatText("MaxTemp: %d 'C%s", c.wRdtMaxTemp, end),
          FormatText("==SLC / N-SLC==%s", end),
          FormatText("Test Loop: %d / %d%s", c.wTestLoop[0], c.wTestLoop[1], end),
          FormatText("ErrBit Th.: %d / %d", c.bErrBitTh[0], c.bErrBitTh[1])};
}

}  // namespace

std::optional<SortGroupLook> SortGroupLookOf(uint8_t code, int port, const AP_Instance_t& counters) {
  SortGroupLook look;
  const int shown = port + 1;
  // The high four bits are ignored: 0x14 looks like code 4, while 0xFF becomes 15 and takes no
  // group.
  switch (code & 0x0F) {
    case 0:
      look = {FormatText("Port:%d - Pass!", shown), clGreen, clWindow, MemoLines(counters, true), true, true};
      break;
    case 1:
      look = {FormatText("Port:%d - Fail!", shown), clRed, clWindow, MemoLines(counters, false), true, true};
      break;
    case 2:
      look = {FormatText("Port:%d-ResultLess", shown), clRed, clWindow, MemoLines(counters, false), true, false};
      break;
    case 3: look = {FormatText("Port:%d-NoResult", shown), clSilver, std::nullopt, {}, false, false}; break;
    case 4:
      look = {FormatText("Port:%d - Warning!", shown), clYellow, clWindowText, MemoLines(counters, false), true, true};
      break;
    default: return std::nullopt;
  }
  return look;
}

std::vector<SortGroupFill> PlanSortGroups(const std::vector<SortPortCode>& ports, const AP_Instance_t* counters) {
  std::vector<SortGroupFill> fills;
  for (const SortPortCode& p : ports) {
    if (static_cast<int>(fills.size()) >= kSortResultGroups) break;
    // The group number is the count of fills so far, so a skipped port leaves no gap: codes 0,
    // 0xFF and 1 on ports 0 to 2 put port 0 in group 0 and port 2 in group 1.
    if (auto look = SortGroupLookOf(p.code, p.port, counters[p.port]))
      fills.push_back({static_cast<int>(fills.size()), p.port, std::move(*look)});
  }
  return fills;
}
