#pragma once
// The production run's dispatcher: fixes the start order of the taking-part
// drives in the 16 slots, gives each its serial number, WWN, PPID and PSID,
// steps the serial counters from drive to drive, saves them, then writes
// what START's check found to write to the drives, and only then starts
// one worker per drive under the run controller (a save that fails refuses
// the run: no drive is touched, no number is used), waits for the
// workers to end, then runs the closing order: disk format,
// "Free Thread", panel refresh stop, serial edits, booking, result files,
// reuse list. UI thread only; the window supplies what it owns as functions.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/LocalTime.h"
#include "run/production/RunController.h"
#include "run/production/SerialMask.h"
#include "settings/ApIniState.h"
#include "settings/SerialCounters.h"
#include "settings/ToolSettings.h"

// What one started worker receives: its port, the settings record as it
// stood when the worker started (the worker never reads the live one) and
// the test-item rows of the test list, taken on the UI thread.
struct RunStart {
  int port = 0;
  std::shared_ptr<const AP_INIState_t> settings;
  std::vector<int> listRows;
};
using RunWorkerFn = std::function<void(PortWorker&, const RunStart&)>;

// Waits until every worker of a run has ended, woken by the controller's
// phase changes: no polling. The window's form runs its event loop instead.
class RunJoin {
 public:
  void Notify();
  void Wait(const std::function<bool()>& allEnded);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  uint64_t generation_ = 0;
};

// Waits until every port of `started` has ended: through `join` when given
// (the window's event loop), else a RunJoin fed by the controller.
void JoinStartedWorkers(RunController& control, const std::vector<int>& started,
                        const std::function<void(const std::function<bool()>& allEnded)>& join);

struct RunHost {
  std::function<bool(int port)> takesPart;  // active and its panel ticked
  std::vector<int> listRows;                // rows 1-44 named by the test list, in list order
  // The join: returns once `allEnded` holds, re-checking it whenever a
  // worker ends. Empty: a RunJoin fed by the controller.
  std::function<void(const std::function<bool()>& allEnded)> join;
  std::function<void()> joined;                     // every worker has ended
  std::function<void()> startRefresh, stopRefresh;  // the panel refresh
  std::function<void()> redraw;                     // the port panels
  // The settings file with the counters as the run leaves them, before any
  // drive starts; a failure refuses the run with its message.
  std::function<SettingsResult()> saveCounters;
  // Held from before the numbers are planned until their save has ended:
  // the settings file's lock, with the file's counters taken first. A
  // failure refuses the run with its message as the box.
  std::function<CounterHold()> holdCounters;
  // Asks the operator whether START numbers from counters below what was
  // handed out (the text is the question; no is the default). Empty where
  // nobody may be asked (AutoExecuteQuit): START is refused.
  std::function<bool(const std::string& question)> confirmTypedCounters;
  // What START's check found to write to the drives (their data partitions
  // removed), done once the counters are saved and before any worker
  // starts; a refusal's text ends the run there.
  std::function<std::string()> prepareDrives;
  // Shows the counters as the settings file holds them: after START's save
  // and at the end of the run.
  std::function<void()> showCounters;
  // The ports about to start, their numbers given: kept until the daily
  // log holds their rows (run/production/RunJournal). A refusal's text
  // (they could not be kept) ends the run there, before any drive starts,
  // its numbers given back.
  std::function<std::string(const std::vector<int>& ports)> launching;
  std::function<void()> bookResults;  // the redraw's booking, before the lines are numbered
  std::function<void(const std::vector<int>& passed)> diskFormat;
  // Writes the result files of the taking-part ports; false when the daily
  // log could not be written (the reuse list then stays as it was).
  std::function<bool(const std::vector<int>& ports, const platform::LocalTime& end)> writeResults;
  std::function<std::string(int port)> barcodePPID, barcodePSID;
  uint32_t recordPauseMs = 200;  // per parameter record, on the scaled clock
};

inline constexpr int kDiskFormatRow = 19;
inline constexpr int kDownloadRow = 10;

class RunDispatcher {
 public:
  RunDispatcher(RunController& control, RunWorkerFn worker) : control_(control), worker_(std::move(worker)) {}

  // One run. 1 after a run, 0 when the drive count, a counter the settings
  // load made up or a failed save of the counters refused it.
  int MultiExecuteDevice(RunHost& host);

  // The 16 start-order slots: the taking-part ports (1-based) in ascending
  // order, the first 16 only.
  static void FillStartSlots(int32_t totalPorts, const std::function<bool(int)>& takesPart,
                             uint8_t (&slots)[DEVICE_SLOT_COUNT]);

  SerialReuseList& ReuseList() { return reuse_; }
  const std::vector<int>& Started() const { return started_; }

 private:
  void PrepareDrive(int port, const RunHost& host);
  std::optional<settings::CounterId> MadeUpCounterOf(int port) const;
  std::vector<RunStart> PlanStarts(RunHost& host);
  void LaunchAll(const std::vector<RunStart>& starts);
  void Join(RunHost& host);

  RunController& control_;
  RunWorkerFn worker_;
  SerialReuseList reuse_;
  std::vector<int> started_;
  std::string pendingSerial_, pendingUid_;  // the counters for the next drive
  std::optional<settings::CounterId> madeUpCounter_;  // what refused the last planning
  std::vector<std::string> portRefusals_;  // the planning's port boxes, shown after its save
};
