#pragma once
// The drive's bad blocks as the diagnostic image reports them (a zero-ended
// list of 32-bit records), the records built from them, the remap context of
// one remap run, and the operations on the raw list.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tables/TableLog.h"
#include "tables/TableSettings.h"

namespace tables {

// One bad-block record: bits 0-15 block unit, 16-23 bGid (bit p set = plane
// p good; 0x20 inherited, 0x40 later-bad, 0x80 inserted), 24-29 die index,
// 30-31 channel. The top byte is bChBank.
struct GdpDefectRec {
  uint32_t raw = 0;

  static constexpr uint32_t kSameUnitMask = 0xFF00FFFF;  // bGid ignored
  static constexpr uint8_t kInherited = 0x20;
  static constexpr uint8_t kLaterBad = 0x40;
  static constexpr uint8_t kInserted = 0x80;

  static constexpr GdpDefectRec Make(int channel, int die, uint16_t blockUnit, uint8_t gid) {
    return {uint32_t(channel & 3) << 30 | uint32_t(die & 0x3F) << 24 | uint32_t(gid) << 16 | blockUnit};
  }
  static constexpr uint8_t ChBank(int channel, int die) { return uint8_t((channel & 3) << 6 | (die & 0x3F)); }
  constexpr uint16_t blockUnit() const { return uint16_t(raw); }
  constexpr uint8_t gid() const { return uint8_t(raw >> 16); }
  constexpr uint8_t chBank() const { return uint8_t(raw >> 24); }
  constexpr int die() const { return int(raw >> 24) & 0x3F; }
  constexpr int channel() const { return int(raw >> 30); }
};

// A record list lives in a caller's buffer of 32-bit words: records, then a
// zero word. The span is the whole buffer (its capacity).
using RecordList = std::span<uint32_t>;

size_t CountRecords(std::span<const uint32_t> list);

// One defect of one die.
struct MptDefRecord {
  uint16_t wBlockUnit = 0;
  uint8_t bGid = 0;
  uint8_t bChBank = 0;
  uint8_t bFlag = 0;
  uint8_t bSpare = 0;
};

// One remap pair: wGood replaces wDefect (block units; block numbers in a
// virtual remap; wDefect 0xFFFF in an available-reserve list).
struct RmpRecord {
  uint16_t wGood = 0;
  uint16_t wDefect = 0;
  uint8_t bChBank = 0;
  uint8_t bPlane = 0;
};

// One block unit across all dies with the state of every slot.
struct SuperBlockBadInfo {
  uint16_t wBlockUnit = 0;
  uint16_t wBadCnt = 0;
  uint8_t bState[kMaxChannels][kMaxDies][kMaxPlanes]{};
  uint16_t wLun0BadCnt = 0;
  uint16_t wLun1BadCnt = 0;
};

template <typename T>
using PerDie = std::array<std::array<T, kMaxDies>, kMaxChannels>;
template <typename T>
using PerPlane = std::array<std::array<std::array<T, kMaxPlanes>, kMaxDies>, kMaxChannels>;

// Everything one remap run knows: the settings it runs with, its log, the
// record vectors, the super-block summaries and the remap lists.
struct RemapContext {
  explicit RemapContext(const TableSettings& s, TableLog l = {}, int portNo = 0)
      : settings(s), log(l), port(portNo) {}

  TableSettings settings;
  TableLog log;
  int port = 0;

  PerDie<std::vector<MptDefRecord>> defects;     // normal block units, ascending
  PerDie<std::vector<MptDefRecord>> extDefects;  // extended block units
  std::vector<SuperBlockBadInfo> badSuperBlocks;
  std::vector<SuperBlockBadInfo> extSuperBlocks;
  PerPlane<std::vector<RmpRecord>> remaps;
  PerDie<std::vector<RmpRecord>> virtRemaps;
  PerPlane<std::vector<RmpRecord>> reserves;      // available reserve, wDefect 0xFFFF
  std::array<uint8_t, 2048> virtualPlaneMap{};    // bit BU%8 of byte BU/8
  std::array<uint8_t, 2> loaderBlock{0xFF, 0xFF}; // low bytes of aLoaderBlockNo
  uint16_t hspdBound = 0;
  std::array<uint16_t, 64> extraEarlyUnits{};     // 0 = empty
};

// Merges records of the same block unit and die (bGid ANDed: a plane bad in
// either stays bad), then compacts the list in order.
void MergeDuplicateRecords(RecordList list);

// Removes every record whose top byte is chBank.
void RemoveRecordsOfDie(RecordList list, uint8_t chBank);

// For each entry of dieList (index channel x 8 + bank, value channel << 4 |
// bank, 0xFF none) that bankChRemap no longer holds, removes the records of
// that die (and of its LUN 1 die at bank + lun1BankOffset when luns > 1).
void RemoveUnmappedDieRecords(RecordList list, std::span<const uint8_t, 32> dieList,
                              std::span<const uint8_t, 32> bankChRemap, int luns, int lun1BankOffset,
                              TableLog& log);

// Appends records until every plane of every mapped die has the per-plane
// minimum of bad block units. False (list unchanged past the merge) when the
// buffer cannot hold the grown list and its zero word.
bool InsertPlaneBadRecord(const TableSettings& s, RecordList list, TableLog& log);

void BuildDefectVectors(RemapContext& ctx, std::span<const uint32_t> list);
void BuildSuperBlockBadInfo(RemapContext& ctx);
void InitExtSBUInfo(RemapContext& ctx);

void SortSuperBlocksByBadCount(std::vector<SuperBlockBadInfo>& blocks);
void SortSuperBlocksByBlockUnit(std::vector<SuperBlockBadInfo>& blocks);
void SortRemapListsByDefect(RemapContext& ctx);
void SortVirtualRemapListsByDefect(RemapContext& ctx);

// The planes of block unit 0 that hold the two loader blocks, as a plane
// mask. A loader block number that is unset (0xFF, 0xFFFF) or not a plane
// position adds no bit.
uint8_t LoaderBlockPlaneBits(uint16_t loaderBlock0, uint16_t loaderBlock1);

}  // namespace tables
