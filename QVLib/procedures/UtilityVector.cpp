/*
 * Keeps a bad-block picture as defect records per die and one summary per block unit. Defects are
 * added first, Utility_BuildSuperBlockBad then folds them into summaries, and the checks overwrite
 * single slots there. Such an overwrite leaves the entry's bad count as it was, so
 * Utility_CheckSuperBlocks has to run before the count is read again.
 */
#include "QVLib/procedures/UtilityVector.h"

#include <algorithm>
#include <map>

#include "settings/FlashPart.h"

using tables::kMaxChannels;
using tables::kMaxDies;
using tables::kMaxPlanes;

namespace {

// Tests against the fixed array sizes, not the part's geometry, because this guards the indexing.
// The default plane serves callers that address a whole die.
bool InRoom(int channel, int bank, int plane = 0) {
  return channel >= 0 && channel < kMaxChannels && bank >= 0 && bank < kMaxDies && plane >= 0 && plane < kMaxPlanes;
}

// SLOT_REPLACEMENT counts as bad, while a remapped slot (2 or 10) does not.
bool CountsAsBad(uint8_t state) { return state == 0 || state == 5 || state == 6 || state == 7 || state == 9; }

}  // namespace

UtilityGeometry UtilityGeometryOfSelectedPart() {
  UtilityGeometry g;
  g.channels = std::clamp<int>(AP_Flash.bMPChannel, 1, kMaxChannels);
  // Two banks of four dies each give 8 before the cut; a die count of 0 is taken as 1.
  g.banks = std::clamp<int>(AP_Flash.bMPBank * std::max<int>(AP_Flash.ucDiePerCE, 1), 1, kMaxDies);
  g.planes = std::clamp<int>(AP_Flash.ucPlanes, 1, kMaxPlanes);
  // Blocks of all planes share a unit: 4096 blocks on 2 planes make 2048 units.
  g.blockUnits = AP_Flash.wBlocks / std::max<int>(AP_Flash.ucPlanes, 1);
  return g;
}

void Utility_AddDefect(_UtilityVectorInfo& info, int channel, int bank, uint16_t blockUnit, uint8_t planeGoodBits) {
  if (!InRoom(channel, bank)) return;
  tables::MptDefRecord r;
  r.wBlockUnit = blockUnit;
  r.bGid = planeGoodBits;
  r.bChBank = tables::GdpDefectRec::ChBank(channel, bank);
  info.defects[channel][bank].push_back(r);
}

// A set bit means a good plane: with bGid 0b10, plane 0 is reported as defective and plane 1 is
// not.
bool Utility_FindDefect(int channel, int bank, int plane, uint16_t blockUnit, const _UtilityVectorInfo& info) {
  if (!InRoom(channel, bank, plane)) return false;
  for (const tables::MptDefRecord& r : info.defects[channel][bank])
    if (r.wBlockUnit == blockUnit && !(r.bGid >> plane & 1)) return true;
  return false;
}

bool Utility_HasEarlyBad(const _UtilityVectorInfo& info, uint16_t blockUnit) {
  return std::any_of(info.early.begin(), info.early.end(),
                     [blockUnit](const UtilityEarlyBadInfo& e) { return e.wBlockUnit == blockUnit; });
}

void Utility_AddEarlyBad(_UtilityVectorInfo& info, uint16_t blockUnit) {
  if (!Utility_HasEarlyBad(info, blockUnit)) info.early.push_back({blockUnit});
}

// The units are gathered in one pass over the defects (ascending, as a walk
// unit by unit would give them).
void Utility_BuildSuperBlockBad(_UtilityVectorInfo& info) {
  const UtilityGeometry& g = info.geometry;
  std::map<uint16_t, tables::SuperBlockBadInfo> units;
  for (int c = 0; c < g.channels; ++c)
    for (int b = 0; b < g.banks; ++b)
      for (const tables::MptDefRecord& r : info.defects[c][b]) {
        // Utility_AddDefect takes any unit number, so units past the part's count are dropped
        // here.
        if (r.wBlockUnit >= g.blockUnits) continue;
        auto [it, added] = units.try_emplace(r.wBlockUnit);
        tables::SuperBlockBadInfo& s = it->second;
        if (added) {
          s.wBlockUnit = r.wBlockUnit;
          // The count is in bytes, which is right only while a slot state takes one byte.
          std::fill_n(&s.bState[0][0][0], sizeof s.bState, SLOT_GOOD);
        }
        for (int p = 0; p < g.planes; ++p)
          if (!(r.bGid >> p & 1)) {
            s.bState[c][b][p] = SLOT_BAD;
            ++s.wBadCnt;
          }
      }
  // The map yields ascending units. They are appended, so a second build without Utility_Clear
  // would leave two entries per unit.
  for (auto& [unit, s] : units) info.superBlocks.push_back(s);
}

void Utility_SetSuperBlockByte(_UtilityVectorInfo& info, int channel, int bank, int plane, uint16_t blockUnit,
                               uint8_t value) {
  if (!InRoom(channel, bank, plane)) return;
  for (tables::SuperBlockBadInfo& s : info.superBlocks)
    if (s.wBlockUnit == blockUnit) {
      s.bState[channel][bank][plane] = value;
      return;
    }
}

void Utility_SortSuperBlocks(_UtilityVectorInfo& info) {
  // Stable, because Utility_SetSuperBlockByte changes the first entry of a unit and that one must
  // stay first.
  std::stable_sort(info.superBlocks.begin(), info.superBlocks.end(),
                   [](const tables::SuperBlockBadInfo& a, const tables::SuperBlockBadInfo& b) {
                     return a.wBlockUnit < b.wBlockUnit;
                   });
}

void Utility_CheckSuperBlocks(_UtilityVectorInfo& info) {
  const UtilityGeometry& g = info.geometry;
  for (tables::SuperBlockBadInfo& s : info.superBlocks) {
    uint16_t bad = 0;
    for (int c = 0; c < g.channels; ++c)
      for (int b = 0; b < g.banks; ++b)
        for (int p = 0; p < g.planes; ++p) bad = static_cast<uint16_t>(bad + CountsAsBad(s.bState[c][b][p]));
    // Replaces the old count: a slot changed from 0 to 2 drops out, one changed to 5 still counts.
    s.wBadCnt = bad;
  }
}

void Utility_Clear(_UtilityVectorInfo& info) {
  for (auto& perChannel : info.defects)
    for (auto& v : perChannel) v.clear();
  info.superBlocks.clear();
}
