#pragma once
// The questions a remap run asks before its tables are generated and before
// they are copied out: how many super blocks stay bad, whether a die or the
// whole drive is over the early-bad criterion, whether the capacity and the
// SLC area are still met, and whether the remap entries fit their pages.
// Failing checks write 32-byte failure records into the port's failure log.
#include <array>
#include <cstdint>
#include <span>

#include "tables/DefectRecords.h"
#include "tables/TableGenerators.h"

namespace tables {

// The bad super blocks and the bad slots counted by one CheckDefectRatio.
struct DefectCountPair {
  uint16_t superBlocks = 0;
  uint32_t slots = 0;
};

// Kept in the port's work sector.
struct DefRatioRec {
  uint16_t wDefRatio[kMaxChannels][kMaxDies] = {};
  DefectCountPair firstPass;
  DefectCountPair afterRemap;
};

// Settings the checks read besides the table settings.
struct RatioCheckSettings {
  uint16_t perPlaneBad = 40;     // [FwSetting] PerPlaneBad: the early-bad criterion
  uint16_t remapFilter = 0;      // RemapFilter
  uint16_t virtRemapThreshold = 0;
  uint16_t fwNeedBU = 0;         // block units per die the firmware needs besides data
  uint32_t totalNeedDataBU = 0;  // data block units the capacity needs
};

// What the checks hand back to the port and the settings record.
struct RatioResults {
  uint16_t defectBBCount = 0;  // bad super blocks
  uint32_t moduleBad = 0;      // bad slots of normal and extended units
  uint16_t criterion = 0;      // early-ratio criterion in use
  uint32_t userUnAvaiBlk = 0;  // blocks the user cannot have
};

// A failure log: byte 0 the record count, record i at 1 + 32 x i. Records
// that would not fit the buffer are left out (and logged).
class FailureLog {
 public:
  static constexpr size_t kRecordSize = 32;
  explicit FailureLog(std::span<uint8_t> bytes) : bytes_(bytes) {}
  void clear();
  uint8_t count() const { return bytes_.empty() ? 0 : bytes_[0]; }
  // Writes record `count()` and raises the count; false when it does not fit.
  bool append(const std::array<uint8_t, kRecordSize>& record);
  std::span<const uint8_t> record(size_t i) const;

 private:
  std::span<uint8_t> bytes_;
};

void CheckDefectRatio(const RemapContext& ctx, DefectCountPair& pair, RatioResults& results);
void PrintDefectPerDie(const RemapContext& ctx, DefRatioRec& ratio);
bool CheckEarlyRatio(const RemapContext& ctx, const RatioCheckSettings& checks, DefRatioRec& ratio,
                     FailureLog& failures, RatioResults& results);
bool CheckCapacity(const RemapContext& ctx, const RatioCheckSettings& checks, const PortTableFigures& figures,
                   FailureLog& failures, RatioResults& results);
bool CheckRemapAmount(const RemapContext& ctx, const RemapAmounts& amounts, FailureLog& failures);

// The early-bad criterion: PerPlaneBad, per plane when the remap filter
// leaves planes unrepaired.
uint16_t EarlyRatioCriterion(const TableSettings& s, const RatioCheckSettings& checks);

}  // namespace tables
