#pragma once
// The SORT status poll's work on one drive and what its answer means: the
// sorting firmware's status page ("SORT" and the status byte), the port's
// states it sets, and for a drive that finished, its line of sort_result.ini
// and the debug dumps of its status pages (CheckSORT_Page0-5.raw,
// CheckSORT_AllFBB.raw and one factory-bad list per die, F_Bk*.ms0).
//
// This is the poll's own reading of the status byte (8 still sorts, 7 is no
// sorting status); the rescan's refresh reads it its own way
// (QVLib/procedures/SortStatusRefresh).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "QVLib/ports/PortScan.h"

enum class SortPollOutcome { NotPolled, ReadFailed, NoMark, Sorting, Pass, Fail, NotSorting };

// The meaning of a status byte that came with its "SORT" mark.
SortPollOutcome SortPollOutcomeOf(uint8_t status);

// What the dumps need of the part, taken on the UI thread.
struct SortPollGeometry {
  uint32_t regionBytes = 784;  // factory-bad bitmap bytes per die
  uint32_t pageBytes = 0;      // one status page (at most the 16 KB a read returns)
  uint8_t planes = 0, channels = 0, banks = 0, diesPerCe = 0;
  bool logPage0 = true;        // the earlier edition logs the passed drive's page 1 only
  static SortPollGeometry FromRecords(bool earlierEdition);
};

struct SortPollResult {
  int port = 0;
  SortPollOutcome outcome = SortPollOutcome::NotPolled;
  uint8_t status = 0;
  std::string resultLine;  // "<device path>=Pass" / "=Fail", empty when the port gives none
};

// The device work of one port: the vendor channel, the status read and, for
// a finished drive with `writeResults`, the dumps and the result line.
SortPollResult PollSortPort(int port, const std::string& devicePath, bool writeResults, const SortPollGeometry& geometry);

// The port's states after the answer (nSortStatus, nExecuteStatus,
// nSortState). Returns the timer's new state: true run, false stop,
// nothing when the answer changes nothing.
std::optional<bool> ApplySortPollResult(PortDevInfo_t& rec, const SortPollResult& result);

// The factory-bad list of one die's bitmap region ("Bank:%d Ch:%d LUN:%d\tunit:..."
// lines, CR LF); empty for a plane count other than 1, 2 or 4.
std::string FactoryBadListText(std::span<const uint8_t> region, int bank, int channel, int lun, uint8_t planes);

// sort_result.ini: the lines with CR LF ends.
std::string SortResultIniText(const std::vector<std::string>& lines);
// The "Error" box when the poll that judged the drives could not write it.
std::string SortResultIniNotWrittenText(const std::string& error);
