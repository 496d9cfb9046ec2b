/*
 * Runs one scan over the connected drives. MultiGetSORTResult checks the drive count, launches
 * GetSORTResultThread on each port that takes part, waits for the started readers and counts how
 * they ended. A reader leaves its verdict in the shared SortScanStatus array and its return code
 * in bodyExit_, which ExitCode consults once the controller reports a finished worker.
 */
#include "run/sorting/SortResultScan.h"

#include <algorithm>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/ports/PartitionDetect.h"
#include "QVLib/ports/PortMerge.h"
#include "QVLib/procedures/EasySortResult.h"
#include "QVLib/procedures/ImageLoad.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/Clock.h"
#include "platform/DialogService.h"
#include "run/production/Dispatcher.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"
#include "settings/RDTParam.h"

namespace {

constexpr size_t kGdpWorkBytes = 128 * 1024;

// The clamp keeps the loop's port numbers inside the arrays of MAX_PORT_NUM entries.
int PortCount() { return std::clamp(g_TotalPortCount, 0, MAX_PORT_NUM); }

bool LoadGdp(uint8_t port, std::vector<uint8_t>& buffer) {
  // Every load of a scan starts the image afresh.
  if (VP_LoadGDP(port, buffer.data(), nullptr, 0, true)) return true;
  MptDbgPrint("Load GDP fail! \n");
  return false;
}

// Brings the drive into a state whose result blocks can be read.
bool MakeReadable(uint8_t port, const SortScanOptions& o) {
  std::vector<uint8_t> buffer(kGdpWorkBytes, 0);
  // On this board only the earlier edition accepts a drive already answering as RDT; otherwise GDP
  // is loaded whatever the drive runs.
  if (o.runSortingMode == kSortingBoardWithSpi) {
    if (o.earlierEdition && VP_IsRDTMode(port) != 0) return true;
    return LoadGdp(port, buffer);
  }
  // Here the load's own result decides; the last path below also asks the drive whether GDP is
  // running.
  if (o.gdpGetResult) return LoadGdp(port, buffer);
  if (VP_IsRDTMode(port) != 0) return true;
  return LoadGdp(port, buffer) && VP_IsGDPMode(port) != 0;
}

void StoreVerdict(PortWorker& w, uint8_t verdict) {
  // A reader ended by its watchdog leaves the port unjudged.
  w.Write([&](PortDevInfo_t&) { AP_RDT_Param.SortScanStatus[w.port()] = verdict; });
}

}  // namespace

SortScanOptions SortScanOptions::FromSettings() {
  SortScanOptions o;
  o.runSortingMode = AP_RDT_Param.RunSortingMode;
  o.gdpGetResult = AP_RDT_Param.GDPGetResult != 0;
  o.noCheckPartition = AP_INIState.EnNoCheckPartition != 0;
  o.earlierEdition = settings::CurrentEdition() == settings::Edition::Earlier;
  return o;
}

int32_t GetSORTResultThread(PortWorker& w, const SortScanOptions& options) {
  const auto port = static_cast<uint8_t>(w.port());
  w.ArmWatchdog();
  // Written before the partition check can refuse the drive, so a refused port does not keep the
  // verdict of an earlier scan.
  StoreVerdict(w, EASY_SORT_NOT_JUDGED);
  if (VP_IsSystemMode(port) != 0 && VP_FindNTFSPartition(port) != 0 && !options.noCheckPartition) {
    platform::Dialogs().ShowMessage(
        platform::MessageKind::Plain, "",
        FormatText("Please remove the #%d SSD's disk partition (NTFS) before auto detect the SSD.", port + 1));
    w.DisarmWatchdog();
    return THREAD_EXIT_KILLED;
  }
  // A drive that could not be made readable is stored as having no result, and the reader still
  // ends as finished.
  const int verdict = MakeReadable(port, options) ? GetEasySortResult(port) : EASY_SORT_NO_RESULT;
  StoreVerdict(w, static_cast<uint8_t>(verdict));
  w.DisarmWatchdog();
  return THREAD_EXIT_FINISHED;
}

int32_t SortResultScan::ExitCode(int port) const {
  // Ports outside the last scan give 0, which keeps a code left in bodyExit_ by an earlier scan
  // from being reported.
  if (port < 0 || port >= MAX_PORT_NUM || std::find(started_.begin(), started_.end(), port) == started_.end()) return 0;
  const int32_t code = control_.ExitCode(port);
  // A reader that ended on its own tells its own code.
  return code == THREAD_EXIT_FINISHED ? bodyExit_[static_cast<size_t>(port)].load() : code;
}

int SortResultScan::MultiGetSORTResult(const SortScanHost& host) {
  started_.clear();
  const bool anyController = g_nQVChipConnectedNum != 0;
  // The refresh starts before the count is checked, so the refusal below has to stop it again.
  if (anyController && host.startRefresh) host.startRefresh();
  const uint8_t wanted = AP_INIState.ConnectDevNum;
  // A wanted number of 0 accepts any count above zero; 4 wanted with 3 connected is refused.
  if (!anyController || (wanted != 0 && wanted != g_nQVChipConnectedNum)) {
    platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", "Please Make sure the Connection devices Number!!");
    if (anyController && host.stopRefresh) host.stopRefresh();
    return 0;
  }
  const SortScanOptions options = host.options;
  // Stops once as many readers have started as controllers are connected, even if later ports
  // would take part.
  for (int p = 0; p < PortCount() && static_cast<int32_t>(started_.size()) < g_nQVChipConnectedNum; ++p) {
    if (!host.takesPart(p)) continue;
    // Set before the launch, because the reader may end and store its code at once; setting it
    // afterwards could overwrite that code.
    bodyExit_[static_cast<size_t>(p)] = STILL_ACTIVE;
    auto& code = bodyExit_[static_cast<size_t>(p)];
    // The reader writes through a reference into bodyExit_, so this object must outlive it; the
    // options are copied into the lambda.
    if (!control_.Launch(p, WorkerRole::SortReader, [&code, options](PortWorker& w) {
          code = GetSORTResultThread(w, options);
        })) {
      MptDbgPrint("######### - Port(%d) still has a worker: not started\n", p + 1);
      // Left out of started_, so the join does not wait for the worker that already holds this
      // port.
      continue;
    }
    started_.push_back(p);
    if (host.pause) host.pause(host.startPauseMs);
    else platform::SleepMs(host.startPauseMs);
  }

  JoinStartedWorkers(control_, started_, host.join);
  int finished = 0, stopped = 0;
  for (int p : started_) {
    const int32_t code = ExitCode(p);
    if (code == THREAD_EXIT_FINISHED) ++finished;
    if (code == THREAD_EXIT_KILLED) {
      ++stopped;
      MptDbgPrint("######### - [Port %d]Stop Thread\n", p + 1);
    }
  }
  MptDbgPrint("######### - nExitThread is %d\n", finished);
  MptDbgPrint("######### - nStopThread is %d\n", stopped);
  if (host.stopRefresh) host.stopRefresh();
  return 1;
}
