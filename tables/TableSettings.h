#pragma once
// Geometry and switches that the table code reads. The core functions take
// this record, never the global settings: one adapter fills it from the
// selected flash part and the settings record (MakeTableSettings), tests and
// benchmarks fill it by hand.
#include <array>
#include <cstdint>
#include <string>

namespace tables {

inline constexpr int kMaxChannels = 4;
inline constexpr int kMaxDies = 16;      // die indexes per channel that have lists
inline constexpr int kMaxPlanes = 4;
inline constexpr uint32_t kMaxPageSize = 0x4000;  // one work-buffer area
inline constexpr uint8_t kUnmappedDie = 0xFF;

// Bits of DisableMptLog that mute groups of table lines.
inline constexpr uint16_t kMuteRemapLog = 0x01;
inline constexpr uint16_t kMuteRemapSummary = 0x02;
inline constexpr uint16_t kMuteEntryLines = 0x04;

struct TableSettings {
  // Geometry of the selected flash part as the drive is configured.
  uint8_t channels = 1;         // MPChannel, 1-4
  uint8_t banks = 1;            // MPBank: chip enables per channel
  uint8_t luns = 1;             // LUNs per bank
  uint8_t planes = 1;           // 1, 2 or 4 (the plane override applied)
  uint16_t blocksPerBank = 0;
  uint16_t extendedBlocks = 0;  // 0 unless EnExtendBlock
  uint16_t lun1Offset = 0;      // block-unit offset of LUN 1 in the two-LUN numbering
  uint32_t pageSize = kMaxPageSize;  // bytes of one table page
  // b_die_2_cech_GDP: index channel + 4 x die index; bits 0-1 channel,
  // 2-4 bank, 5-6 LUN of the physical die; 0xFF = die not mapped.
  std::array<uint8_t, 64> dieMap{};
  std::array<uint8_t, 8> fwBankSet{0, 1, 2, 3, 4, 5, 6, 7};

  // Switches.
  bool remapEnable = true;        // RemapEnable
  uint8_t enPartialGood = 0;      // EnPartialGood
  uint16_t rmpPartialThr = 0;     // RmpPartialTHR
  uint8_t lunNumCount = 0;        // LunNumCount
  uint8_t enSuperDie = 0;         // EnSuperDie
  uint8_t qbtQnty = 3;            // QBT_Qnty
  uint16_t fwLogBlkUnitQnty = 0;  // FwLogBlkUnitQnty
  uint16_t hspdcFixRation = 0;    // wHSPDCFixRation
  uint16_t fwBlkQnty = 21;        // wFW_BLKQnty
  uint16_t perPlaneBad = 0;       // [RDSetting] PerPlaneBad: the per-plane minimum
  uint16_t disableMptLog = 0x1E;  // DisableMptLog
  bool earlierEdition = false;    // the running program is the earlier edition

  // A record without planes or LUNs has no block units (never a division by 0).
  uint16_t blockUnitsPerDie() const { return planes && luns ? uint16_t(blocksPerBank / planes / luns) : 0; }
  uint16_t totalBlockUnits() const {
    return planes && luns ? uint16_t((blocksPerBank / luns + extendedBlocks) / planes) : 0;
  }
  // Blocks of one die, extended ones included (the size of a die's count map).
  uint32_t blocksPerDie() const { return luns ? uint32_t(blocksPerBank / luns) + extendedBlocks : 0; }
  int dieCount() const { return banks * luns; }
  uint8_t allPlaneMask() const { return uint8_t((1u << planes) - 1); }
  bool superDieMode() const { return enSuperDie == 1 && luns >= 2; }
  bool isMapped(int channel, int die) const {
    return channel >= 0 && channel < kMaxChannels && die >= 0 && die < kMaxDies &&
           dieMap[size_t(channel + 4 * die)] != kUnmappedDie;
  }
  bool isLun1(int die) const { return die >= banks; }
  bool muted(uint16_t bit) const { return (disableMptLog & bit) != 0; }
};

// Empty when the record can drive the generators; else what is wrong.
std::string ValidateTableSettings(const TableSettings& s);

// Every die of every channel mapped to itself (channel, bank, LUN).
void MapAllDies(TableSettings& s);

// The walk every table uses: channels ascending, die indexes ascending,
// dies that are not mapped skipped.
template <typename Fn>
void ForEachMappedDie(const TableSettings& s, Fn&& fn) {
  for (int ch = 0; ch < s.channels; ++ch)
    for (int die = 0; die < s.dieCount() && die < kMaxDies; ++die)
      if (s.isMapped(ch, die)) fn(ch, die);
}

template <typename Fn>
void ForEachMappedDieOfChannel(const TableSettings& s, int ch, Fn&& fn) {
  for (int die = 0; die < s.dieCount() && die < kMaxDies; ++die)
    if (s.isMapped(ch, die)) fn(die);
}

}  // namespace tables
