/*
 * Turns the 64-byte die map into a list of dies, and each die into a cell of the result-block
 * table. A walk function fixes the visiting order; a position strategy, picked from what the drive
 * runs, then answers for one die at a time. The running strategy keeps state between calls, so
 * each walk needs a fresh object and must pass its dies in walk order.
 */
#include "QVLib/procedures/SortDieWalk.h"

#include <algorithm>

#include "QVLib/channel/DriveMode.h"
#include "settings/ApIniState.h"
#include "settings/DieRemap.h"
#include "settings/FlashPart.h"

namespace {

constexpr int kMapChannels = 4;
constexpr int kSummarySlots = 8;

std::optional<ResultBlockPos> InTable(int channel, int bank) {
  if (channel < 0 || channel >= kResultTableChannels || bank < 0 || bank >= kResultTableBanks) return std::nullopt;
  return ResultBlockPos{channel, bank};
}

// Map byte 0x25 is channel 1, bank 1, LUN 1; with a highest bank of 3 it lands at bank 1 + 3 + 1 =
// 5, just past the banks LUN 0 can use.
std::optional<ResultBlockPos> SortingFirmwarePos(const MapDie& die, int highest) {
  const int bank = die.uiLun() == 0 ? die.uiBank() : die.uiBank() + highest + 1;
  return InTable(die.uiChannel(), bank);
}

void Visit(DieMapBytes map, int c, int s, std::vector<MapDie>& dies) {
  const size_t at = static_cast<size_t>(s) * kMapChannels + static_cast<size_t>(c);
  // Slot 16 and above fall past the 64 map bytes and are skipped like an empty entry.
  if (at >= map.size() || map[at] == kNoDie) return;
  dies.push_back({c, s, map[at]});
}

}  // namespace

std::vector<MapDie> ChannelOuterWalk(DieMapBytes map, int channels, int slots) {
  std::vector<MapDie> dies;
  // A map row has four bytes, so a channel number of 4 would read channel 0 of the next slot.
  for (int c = 0; c < std::min(channels, kMapChannels); ++c)
    for (int s = 0; s < slots; ++s) Visit(map, c, s, dies);
  return dies;
}

std::vector<MapDie> SlotOuterWalk(DieMapBytes map) {
  std::vector<MapDie> dies;
  for (int s = 0; s < kSummarySlots; ++s)
    for (int c = 0; c < kMapChannels; ++c) Visit(map, c, s, dies);
  return dies;
}

std::optional<ResultBlockPos> RunningHighestBankPosition::Of(const MapDie& die) {
  // Raised before the position is worked out, so the die's own bank counts. The answer for a die
  // on another LUN therefore depends on the dies met before it.
  highest_ = std::max<int>(highest_, die.uiBank());
  return SortingFirmwarePos(die, highest_);
}

std::optional<ResultBlockPos> FinalHighestBankPosition::Of(const MapDie& die) {
  return SortingFirmwarePos(die, highest_);
}

std::optional<ResultBlockPos> WalkPosition::Of(const MapDie& die) { return InTable(die.channel, die.slot); }

DriveRuns AskWhatDriveRuns(uint8_t port) {
  if (VP_IsRDTMode(port) != MODE_NO) return DriveRuns::Sorting;
  if (VP_IsGDPMode(port) != MODE_NO) return DriveRuns::Gdp;
  return DriveRuns::Neither;
}

std::unique_ptr<ResultBlockPosition> ReaderPosition(DriveRuns runs) {
  if (runs == DriveRuns::Sorting) return std::make_unique<RunningHighestBankPosition>();
  return std::make_unique<WalkPosition>();
}

std::unique_ptr<ResultBlockPosition> CountingPosition(DriveRuns runs) {
  switch (runs) {
    case DriveRuns::Sorting: return std::make_unique<RunningHighestBankPosition>();
    case DriveRuns::Gdp: return std::make_unique<WalkPosition>();
    case DriveRuns::Neither: break;
  }
  return std::make_unique<NoPosition>();
}

std::unique_ptr<ResultBlockPosition> ReadingPosition(DriveRuns runs, int highestBank) {
  switch (runs) {
    case DriveRuns::Sorting: return std::make_unique<FinalHighestBankPosition>(highestBank);
    case DriveRuns::Gdp: return std::make_unique<WalkPosition>();
    case DriveRuns::Neither: break;
  }
  return std::make_unique<NoPosition>();
}

DieMapBytes SettingsDieMap() { return DieMapBytes(AP_INIState.b_die_2_cech_GDP); }
int PartChannels() { return AP_Flash.bMPChannel; }
// A die count of 0 is taken as 1, so the walk still covers every bank.
int PartDieSlots() { return AP_Flash.bMPBank * std::max<int>(AP_Flash.ucDiePerCE, 1); }
std::string DieMapOutsidePart() { return DieOutsidePart(SettingsDieMap(), PartChannels()); }
