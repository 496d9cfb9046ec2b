#pragma once
// The texts "Save All Disk Result" writes into a port's report tree: the
// heads and die lines of its four per-port summaries and Sorting_AllBB.ms1,
// the block lists of a die, and the die's sorting log. They differ in small
// ways from the detail reader's texts; lines both write come from the same
// functions (SortingReportTree, SortingLogTexts).
#include <array>
#include <cstdint>
#include <string>

#include "results/SortingLogTexts.h"
#include "tables/SortResultPages.h"

namespace results {

// Where a die sits in the operator's numbering (the die-map byte).
struct SaveAllDieIds {
  int uiChannel = 0, uiBank = 0, lun = 0;
};

struct SaveAllGeometry {
  int channels = 0;
  int banks = 0;  // banks per channel x dies per CE
  int diesPerCe = 0;
  uint32_t blocksPerLun = 0;
};

inline constexpr int kSaveAllErrorTypes = 11;
using ErrorTypeCounts = std::array<uint32_t, kSaveAllErrorTypes>;

// ---- per-port summaries ----
std::string SaveAllTotalResultHead(const SaveAllGeometry& g);
// The die's line with the rule under it; `result` is the tag die's
// whole-info result byte (non-zero: "Fail").
std::string SaveAllTotalResultLine(const SaveAllDieIds& ids, uint32_t factoryBad, uint32_t totalBad,
                                   const ErrorTypeCounts& counts, uint8_t result);
// "[P07]DataPathFail"-style code text of a result byte; "[]" for 0.
std::string SaveAllErrorCodeText(uint8_t result);
extern const char* const kSaveAllRdtBadHead;
extern const char* const kSaveAllTotalBadInfoHead;
std::string SaveAllTotalBadInfoLine(const SaveAllDieIds& ids, const tables::RdtDieInfo& tag);
std::string SaveAllTproTimeLine(const SaveAllDieIds& ids, const tables::RdtDieInfo& tag);

// One Sorting_AllBB.ms1 record of a table entry: the walk's channel and
// slot, the plane mask's complement within the part's planes, the unit.
uint32_t AllBBRecord(int channel, int slot, int planes, uint8_t planeMask, uint16_t unit);
std::string AllBBRecordLine(uint32_t record);  // "%08X\n"
std::string AllBBClosingLines(uint32_t count);

// ---- block lists of a die ----
std::string SaveAllAllBadHead(const SaveAllGeometry& g);
std::string SaveAllFactoryBadHead(const SaveAllGeometry& g);
// An all-bad-block table entry's line; "" for a plane mask of 0 or above 15.
std::string SaveAllBadEntryLine(const SaveAllDieIds& ids, const tables::RdtBBEntry& entry, int planes);

// ---- error records ----
// The sorting-log form (`fileForm` false) or RDTBad_Result.ms1's form.
std::string SaveAllErrorLine(const tables::RdtErrorRecord& r, int banksPerChannel, bool fileForm);

// ---- the die's sorting log ----
// Steps up to the settings echo; `limits` carries what the head printed.
DieLogHead SaveAllDieLogHead(WholeInfoBytes page, uint32_t factoryBad, uint8_t nandType);
// The verdict lines, the die's id and counts and the "RDT Bad" head; the
// error lines follow it.
std::string SaveAllDieLogBody(uint8_t result, const SaveAllDieIds& ids, const tables::RdtDieInfo& tag,
                              uint32_t blocksPerLun);

}  // namespace results
