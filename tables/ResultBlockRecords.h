#pragma once
// The sorting firmware's result pages turned into bad-block records: the
// bad-block page ("BB": block units with their bad-plane masks) and the ECC
// information page ("SORT_ECC": an error level per block, compared with a
// threshold). The result block itself is recorded as bad too. Records carry
// the inherited flag 0x20.
#include <cstdint>
#include <span>

#include "tables/DefectRecords.h"

namespace tables {

// What the scanners need of the port record.
struct RdtPortFacts {
  uint16_t loaderBlock[2] = {0xFFFF, 0xFFFF};  // aLoaderBlockNo
  uint16_t rdtResultBlock = 0;                 // wRdtRsltBlk
  bool inheritRdtBB = false;                   // bInheritRDTBB
  bool rdtBBLoaded = false;                    // bRdtBBLoaded
};

// Where the page of one die came from.
struct RdtDieOrigin {
  int channel = 0;
  int die = 0;
  uint16_t resultBlock = 0;
};

enum class ScanOutcome {
  NotThisPage,  // the page has not the scanner's tag
  Scanned,      // records written, count set
  OutputFull,   // records left out: the output had no room (count set to those written)
};

// `output` is the caller's array from the position it passes; the scanners
// keep a zero word after the records they write. `count` is the number
// written when the outcome is not NotThisPage.
ScanOutcome ScanRDTBadBlockRecords(const RemapContext& ctx, const RdtPortFacts& port, const RdtDieOrigin& origin,
                                   std::span<uint8_t> page, RecordList output, uint32_t& count, int rdtPlanes);
ScanOutcome ScanRDTEccInfoPage(const RemapContext& ctx, const RdtPortFacts& port, const RdtDieOrigin& origin,
                               std::span<const uint8_t> page, RecordList output, uint32_t& count,
                               uint8_t refineThreshold);

// Rewrites a bad-block page of a 4-plane sorting run on a 2-plane flash into
// the plain form: each entry becomes the two block units it covers.
void MergeRDTBlockStatus(const RemapContext& ctx, std::span<uint8_t> page);

// Marks the result block's plane bad in its record of channel 0, die 0, or
// appends that record. True when appended; false when an existing record
// changed or the list had no room for one more record and its zero word.
bool UpdateResultRecord(const RemapContext& ctx, uint16_t rdtResultBlock, RecordList list);

}  // namespace tables
