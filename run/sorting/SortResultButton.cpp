/*
 * Works out what a click on a port's button may open, from the drive's mode and the settings.
 * Recovery mode is answered from one mode query; otherwise the partition check, the step that
 * makes the drive readable and the quick verdict follow in that order, and the first that refuses
 * gives the answer.
 */
#include "run/sorting/SortResultButton.h"

#include <vector>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/ports/PartitionDetect.h"
#include "QVLib/procedures/EasySortResult.h"
#include "QVLib/procedures/ImageLoad.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/RDTParam.h"

namespace {

constexpr size_t kWorkBufferBytes = 128 * 1024;

// Loads GDP (a failed load is logged; the mode query decides) and asks
// whether the drive runs it.
bool LoadedGdp(uint8_t port, std::vector<uint8_t>& buffer) {
  if (!VP_LoadGDP(port, buffer.data(), nullptr, 0)) MptDbgPrint("Load GDP fail! \n");
  return VP_IsGDPMode(port) != 0;
}

}  // namespace

SortButtonOptions SortButtonOptions::FromSettings() {
  SortButtonOptions o;
  o.recovery = AP_INIState.bEnRecovery != 0;
  o.noCheckPartition = AP_INIState.EnNoCheckPartition != 0;
  o.runSortingMode = AP_RDT_Param.RunSortingMode;
  o.gdpGetResult = AP_RDT_Param.GDPGetResult != 0;
  return o;
}

SortButtonOutcome SortResultButtonWork(uint8_t port, const SortButtonOptions& o) {
  std::vector<uint8_t> buffer(kWorkBufferBytes, 0);
  if (o.recovery) return VP_IsGDPMode(port) != 0 ? SortButtonOutcome::OpenRecovery : SortButtonOutcome::AskAutoDetect;
  // A failed IDENTIFY (answer 2) counts as yes.
  if (VP_IsLoaderMode(port) == 0 && VP_IsGDPMode(port) == 0 && VP_FindNTFSPartition(port) != 0 && !o.noCheckPartition)
    return SortButtonOutcome::RemovePartition;
  bool ready = false;
  // With gdpGetResult set on a board other than kSortingBoardWithSpi, GDP is loaded even when the
  // drive already answers as RDT. In the other branch the || skips the load for such a drive, so
  // its running firmware is left in place.
  if (o.runSortingMode != kSortingBoardWithSpi && o.gdpGetResult)
    ready = LoadedGdp(port, buffer);
  else
    ready = VP_IsRDTMode(port) != 0 || LoadedGdp(port, buffer);
  if (!ready) return SortButtonOutcome::NotReadable;
  return GetEasySortResult(port) == EASY_SORT_NO_RESULT ? SortButtonOutcome::NoResult : SortButtonOutcome::OpenDetail;
}
