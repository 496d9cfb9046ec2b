#include "run/production/Dispatcher.h"

#include <algorithm>
#include <cstring>

#include "QVLib/ports/PortMerge.h"
#include "QVLib/ports/PortRunValues.h"
#include "base/Logger.h"
#include "base/Secrets.h"
#include "platform/Clock.h"
#include "platform/DialogService.h"
#include "platform/TestStops.h"
#include "run/production/PanelArrays.h"
#include "run/production/RunExitStatus.h"
#include "settings/SerialCounters.h"
#include "settings/Edition.h"
#include "settings/RecordView.h"

namespace {

template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(FieldText(field));
}

// Writes a counter back into its fixed field, never past it.
template <size_t N>
void Store(char (&field)[N], const std::string& text) {
  CopyTextField(field, text, "counter");
}

CounterRules RulesFromSettings() {
  const AP_INIState_t& s = AP_INIState;
  CounterRules r;
  r.download = s.enTestItemIndex[kDownloadRow] != 0;
  r.snAutoInc = s.bSNAutoInc != 0;
  r.snDecimal = s.bSNDecimal != 0;
  r.snInherit = s.bSNInherit != 0;
  r.uidAutoInc = s.bUIDAutoInc != 0;
  r.uidDecimal = s.bUIDDecimal != 0;
  r.barCode = s.EnBarCode != 0;
  r.wwnBarCode = s.EnBarCodeWWN != 0;
  return r;
}

int PortCount() { return std::clamp(g_TotalPortCount, 0, MAX_PORT_NUM); }

// What planning a run changes, kept so a refused run leaves no trace: the
// counters, the reuse list and the records of the ports it planned.
struct RunUndo {
  std::string serial, uid;
  settings::CounterOrigin serialOrigin, uidOrigin;
  SerialReuseList reuse;
  std::vector<PortDevInfo_t> records;
};

RunUndo TakeRunUndo(const SerialReuseList& reuse) {
  using settings::CounterId;
  std::lock_guard lock(PortTableLock());
  return {Text(AP_INIState.SerialNum), Text(AP_INIState.UID), settings::OriginOf(CounterId::Serial),
          settings::OriginOf(CounterId::Uid), reuse,
          std::vector<PortDevInfo_t>(std::begin(PortDevInfo), std::end(PortDevInfo))};
}

void RestoreRunUndo(const RunUndo& undo, const std::vector<RunStart>& planned, SerialReuseList& reuse) {
  Store(AP_INIState.SerialNum, undo.serial);
  Store(AP_INIState.UID, undo.uid);
  settings::OriginOf(settings::CounterId::Serial) = undo.serialOrigin;
  settings::OriginOf(settings::CounterId::Uid) = undo.uidOrigin;
  reuse = undo.reuse;
  std::lock_guard lock(PortTableLock());
  for (const RunStart& start : planned) PortDevInfo[start.port] = undo.records[static_cast<size_t>(start.port)];
}

// A refusal before any drive started: the box, the run's refused status.
// The panels still show the last run: the refresh starts with the drives.
int RefuseStart(const std::string& text) {
  MptDbgPrint("######### - %s\n", text.c_str());
  NoteRunRefused();
  platform::ShowError(text);
  return 0;
}

// The operator answered START's question with no: refused, without a
// second box.
int DeclinedStart(const std::string& text) {
  MptDbgPrint("######### - %s\n", text.c_str());
  NoteRunRefused();
  return 0;
}

// The panels of the run: its state text, percentage, serial number and
// WWN reset, then refreshed from the workers' entries. Only once nothing
// refuses the run any more, so a refused START leaves the last run's
// results on the screen.
void ShowRunStarting(RunHost& host) {
  // The earlier edition's panels keep what they showed until its workers write.
  if (settings::CurrentEdition() != settings::Edition::Earlier)
    for (int p = 0; p < MAX_PORT_NUM; ++p)
      if (PortDevInfo[p].bActive) SetPanelEntry(p, PanelEntry{"Init Value", 0, "", ""});
  if (host.startRefresh) host.startRefresh();
}

bool EarlierEdition() { return settings::CurrentEdition() == settings::Edition::Earlier; }

// The port's serial number is its scanned code: always with barcodes, in
// the earlier edition only when one was scanned (or the mode takes any).
bool ScannedSnTaken(int port) {
  const AP_INIState_t& s = AP_INIState;
  if (!EarlierEdition()) return s.EnBarCode != 0;
  return s.EnBarCode && (!FieldText(tbl_PortSN[port]).empty() || s.EnUpdateFirmwareMode || s.BarCodeInputMode == 2);
}

// The port's WWN is its scanned code rather than the UID.
bool ScannedWwnTaken(int port) {
  const AP_INIState_t& s = AP_INIState;
  if (!EarlierEdition()) return s.EnBarCodeWWN != 0;
  return !FieldText(tbl_PortWWN[port]).empty() && (s.EnBarCodeWWN || s.EnOndrelWWN);
}

// A port's serial-number refusal, logged now and kept for its box, which
// shows once the shared settings file is let go: a box left open must not
// hold another station's START.
bool TellPortRefused(std::vector<std::string>& boxes, const std::string& refusal) {
  MptDbgPrint("%s \n", refusal.c_str());
  boxes.push_back(refusal);
  return true;
}

// A port refused with the serial-number failure when the counter it would
// be numbered from wrapped round: the box names the counter.
bool RefuseWrapped(std::vector<std::string>& boxes, settings::CounterId id, int port, std::string_view counter) {
  if (!settings::OriginOf(id).wrapped) return false;
  return TellPortRefused(boxes, CounterWrapRefusal(settings::CounterShownName(id), port + 1, counter));
}

// The end serial number check; its boxes are the end check's own.
bool RefuseAtEndSerial(std::vector<std::string>& boxes, int port, const std::string& counter) {
  const EndSerialCheck check = CheckEndSerial(counter, Text(AP_INIState.EndSerialNum));
  if (check == EndSerialCheck::Below) {
    MptDbgPrint("######### - SN  diff\n");
    MptDbgPrint("######### - SN not get to End SN \n");
    return false;
  }
  if (check == EndSerialCheck::Above) MptDbgPrint("######### - SN  diff\n");
  return TellPortRefused(boxes, EndSerialRefusal(check, port + 1, counter));
}

// START's hold on the counters, once the operator has confirmed any
// counter below what was handed out (the lock is not held while the box waits; the
// file may move on meanwhile, and is asked about again). `declined`: the
// operator said no. The Yes ends with this hold: a later START is asked again.
CounterHold HoldConfirmedCounters(RunHost& host, bool& declined) {
  settings::CountersConfirmed yes;
  for (;;) {
    CounterHold hold = host.holdCounters();
    if (hold.result || hold.below.empty() || !host.confirmTypedCounters) return hold;
    const settings::CountersBelowFile asked = std::move(hold.below);
    hold = {};
    if (!host.confirmTypedCounters(settings::BelowHandedOutQuestion(asked))) {
      declined = true;
      return {{false, settings::BelowHandedOutRefusal(asked)}, nullptr, {}};
    }
    yes = settings::ConfirmCountersBelowFile(asked);
  }
}

// A run refused after its counters were saved gives its numbers back: the
// counters as they were, saved again. Where that save fails the numbers
// stay counted (skipped, never handed out twice); the text says so.
// The numbers go back only while the file still holds what the run saved:
// another station may have numbered from it since.
std::string UndoSavedCounters(RunHost& host, const RunUndo& undo, const std::vector<RunStart>& planned,
                              SerialReuseList& reuse) {
  const std::string savedSerial = Text(AP_INIState.SerialNum), savedUid = Text(AP_INIState.UID);
  CounterHold again;
  if (!planned.empty() && host.holdCounters) again = host.holdCounters();
  const bool untouched =
      again.result && Text(AP_INIState.SerialNum) == savedSerial && Text(AP_INIState.UID) == savedUid;
  RestoreRunUndo(undo, planned, reuse);
  if (planned.empty() || !host.saveCounters) return {};
  constexpr const char* kSkipped = "\nThe serial counters stay where the run's save left them; its numbers are skipped.\n";
  if (!again.result) return kSkipped + again.result.message;
  if (!untouched) return std::string(kSkipped) + "Another program numbered from the settings file since.";
  const SettingsResult saved = host.saveCounters();
  if (saved) return {};
  return kSkipped + saved.message;
}

// The drives the station stopped unjudged, with why, as one box for the
// operator; empty when none was.
std::string StationFaultText(const std::vector<int>& ports) {
  std::string lines;
  for (int p : ports) {
    if (PortDevInfo[p].nExecuteStatus != STATUS_STATION_FAULT) continue;
    const std::string sn = Text(PortDevInfo[p].sSN);
    lines += "\nPort " + std::to_string(p + 1) + (sn.empty() ? "" : " (" + sn + ")") + ": " +
             PortRunValuesOf(p).stationFault;
  }
  if (lines.empty()) return {};
  return "The station could not write its own files, so it stopped these drives before judging them. They are "
         "not counted as failed; the serial numbers they were given stay used." + lines +
         "\nMend what each line names (make room on the disk: File > Clear Log Files removes the log folder's .txt "
         "logs; move away what stands at a file's name; make a folder that is missing) and run these drives again.";
}

// The ports' serial-number boxes, each until the operator closes it.
void ShowPortRefusals(std::vector<std::string>& boxes) {
  for (const std::string& box : boxes) platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", box);
  boxes.clear();
}

}  // namespace

void RunJoin::Notify() {
  {
    std::lock_guard lock(lock_);
    ++generation_;
  }
  changed_.notify_all();
}

void RunJoin::Wait(const std::function<bool()>& allEnded) {
  std::unique_lock lock(lock_);
  changed_.wait(lock, [&] { return allEnded(); });
}

void RunDispatcher::FillStartSlots(int32_t totalPorts, const std::function<bool(int)>& takesPart,
                                   uint8_t (&slots)[DEVICE_SLOT_COUNT]) {
  std::memset(slots, 0, sizeof slots);
  int next = 0;
  for (int p = 0; p < std::clamp(totalPorts, 0, MAX_PORT_NUM) && next < DEVICE_SLOT_COUNT; ++p)
    if (takesPart(p)) slots[next++] = static_cast<uint8_t>(p + 1);
}

// Serial number, WWN, PPID and PSID of a drive about to start. A port
// refused by its serial number (the end serial number reached, a counter
// wrapped round) fails at once and leaves the counters where they are, so
// the next port and the next START are refused too; it keeps no serial
// number or WWN the counters gave it.
void RunDispatcher::PrepareDrive(int port, const RunHost& host) {
  using settings::CounterId;
  AP_INIState_t& s = AP_INIState;
  PortDevInfo_t& rec = PortDevInfo[port];
  for (int row : host.listRows)
    if (row >= 1 && row < ITEM_STATUS_COUNT) rec.anItemStatus[row] = 0;

  // The earlier edition applies the mask with barcodes too, takes a scanned
  // code only when one was scanned and logs no SN/WWN line.
  const bool earlier = EarlierEdition();
  bool reused = false, refused = false, snGiven = false;
  if (!s.bSNInherit && (!s.EnBarCode || earlier)) {
    snGiven = true;
    std::string sn;
    if (s.bSNErrReuse && reuse_.Take(sn)) {
      reused = true;
      MptDbgPrint("######### - reuse SN = %s\n", sn.c_str());
    } else {
      const std::string mask = Text(s.SerialNum_String);
      MptDbgPrint("######### - SerialNum Mask = %s \n", mask.c_str());
      sn = ApplySerialMask(mask, Text(s.SerialNum), Text(s.sMPTimebitmap), s.iSNLength);
      MptDbgPrint("######### - SN_temp = %s \n", sn.c_str());
    }
    CopyTextField(rec.sSN, sn, "sSN");
    MptDbgPrint("######### - load SN = %s\n", sn.c_str());
    if (!reused) {
      const std::string counter = Text(s.SerialNum);
      refused = (s.bEndSN && RefuseAtEndSerial(portRefusals_, port, counter)) ||
                RefuseWrapped(portRefusals_, CounterId::Serial, port, counter);
    }
  }
  if (ScannedSnTaken(port)) {
    CopyTextField(rec.sSN, FieldText(tbl_PortSN[port]), "sSN");
    snGiven = false;
  }
  const bool wwnFromUid = !ScannedWwnTaken(port);
  CopyTextField(rec.sWWN, wwnFromUid ? FieldText(s.UID) : FieldText(tbl_PortWWN[port]), "sWWN");
  if (!earlier) MptDbgPrint("######### - SN  = %s,WWN  = %s \n", Text(rec.sSN).c_str(), Text(rec.sWWN).c_str());
  if (!refused && wwnFromUid) refused = RefuseWrapped(portRefusals_, CounterId::Uid, port, Text(s.UID));
  if (s.EnPPID && host.barcodePPID) {
    if (const std::string ppid = host.barcodePPID(port); !ppid.empty()) CopyTextField(rec.sPPID, ppid, "sPPID");
  }
  if (s.EnPSID && host.barcodePSID) {
    if (const std::string psid = host.barcodePSID(port); !psid.empty()) {
      RegisterSecret(psid);
      CopyTextField(rec.sPSID, psid, "sPSID");
      MptDbgPrint("pPortDevInfo->sPSID : %s\n", MaskedSecret(psid).c_str());
    }
  }

  std::string serial = Text(s.SerialNum), uid = Text(s.UID);
  if (refused) {
    rec.nExecuteStatus = STATUS_SN_FAIL;
    // The counters stay for the next drives: the port's rows and files must
    // not name a number one of them will carry.
    if (snGiven) CopyTextField(rec.sSN, "", "sSN");
    if (wwnFromUid) CopyTextField(rec.sWWN, "", "sWWN");
  } else {
    // A reused serial number leaves the serial counter where it is.
    CounterRules rules = RulesFromSettings();
    if (reused) rules.snAutoInc = false;
    const CounterWraps wraps = AdvanceCounters(rules, serial, uid);
    if (wraps.serial) settings::OriginOf(CounterId::Serial).wrapped = true;
    if (wraps.uid) settings::OriginOf(CounterId::Uid).wrapped = true;
  }
  pendingSerial_ = serial;
  pendingUid_ = uid;
}

// A counter this port would be numbered from that is not what it was set
// to (the settings load made it up): START hands out none of its numbers.
std::optional<settings::CounterId> RunDispatcher::MadeUpCounterOf(int port) const {
  using settings::CounterId;
  const AP_INIState_t& s = AP_INIState;
  const bool reuses = s.bSNErrReuse && reuse_.Index() < reuse_.Count();
  if (!s.bSNInherit && !ScannedSnTaken(port) && !reuses && settings::OriginOf(CounterId::Serial).madeUp)
    return CounterId::Serial;
  if (!ScannedWwnTaken(port) && settings::OriginOf(CounterId::Uid).madeUp) return CounterId::Uid;
  return std::nullopt;
}

// The drives of this run in start order, each given its numbers; the
// counters move on from drive to drive as they did for the one before.
// Nothing starts here, so a refused run can still be undone.
std::vector<RunStart> RunDispatcher::PlanStarts(RunHost& host) {
  std::vector<RunStart> starts;
  madeUpCounter_.reset();
  const int ports = PortCount();
  for (int n = 0; n < DEVICE_SLOT_COUNT; ++n) {
    for (int p = 0; p < ports; ++p) {
      if (AP_INIState.DevicePortNum[n] != p + 1 || !host.takesPart(p)) continue;
      if (control_.Phase(p) == PortPhase::Running) {
        MptDbgPrint("######### - Port(%d) still has a worker: not started\n", p + 1);
        continue;
      }
      if ((madeUpCounter_ = MadeUpCounterOf(p))) return starts;
      RunStart start;
      start.port = p;
      start.listRows = host.listRows;
      auto settings = std::make_shared<AP_INIState_t>();
      std::memcpy(settings.get(), &AP_INIState, sizeof AP_INIState);
      start.settings = std::move(settings);
      PrepareDrive(p, host);
      Store(AP_INIState.SerialNum, pendingSerial_);
      Store(AP_INIState.UID, pendingUid_);
      starts.push_back(std::move(start));
      if (static_cast<int32_t>(starts.size()) >= g_nQVChipConnectedNum) return starts;
    }
  }
  return starts;
}

void RunDispatcher::LaunchAll(const std::vector<RunStart>& starts) {
  for (const RunStart& start : starts) {
    RunWorkerFn worker = worker_;
    auto body = [worker, start](PortWorker& w) {
      const RunWorkerThread onlyPortRecords;  // the worker reads its port's copies, never the live records
      worker(w, start);
    };
    if (control_.Launch(start.port, WorkerRole::Production, std::move(body)))
      started_.push_back(start.port);
    else
      MptDbgPrint("######### - Port(%d) still has a worker: not started\n", start.port + 1);
  }
}

void JoinStartedWorkers(RunController& control, const std::vector<int>& started,
                        const std::function<void(const std::function<bool()>& allEnded)>& join) {
  auto allEnded = [&control, &started] {
    return std::none_of(started.begin(), started.end(), [&control](int p) { return control.ExitCode(p) == STILL_ACTIVE; });
  };
  if (join) {
    join(allEnded);
  } else {
    // Shared: a worker may still be telling its end after the wait is over.
    auto runJoin = std::make_shared<RunJoin>();
    control.SetPhaseListener([runJoin](int, PortPhase) { runJoin->Notify(); });
    runJoin->Wait(allEnded);
    control.SetPhaseListener(nullptr);
  }
}

void RunDispatcher::Join(RunHost& host) {
  JoinStartedWorkers(control_, started_, host.join);
  int finished = 0, killed = 0;
  for (int p : started_) {
    const int32_t code = control_.ExitCode(p);
    if (code == THREAD_EXIT_FINISHED) ++finished;
    if (code == THREAD_EXIT_KILLED) ++killed;
  }
  MptDbgPrint("######### - nExitThread is %d\n", finished);
  MptDbgPrint("######### - nStopThread is %d\n", killed);
}

int RunDispatcher::MultiExecuteDevice(RunHost& host) {
  started_.clear();
  const int ports = PortCount();
  const uint8_t wanted = AP_INIState.ConnectDevNum;
  if (g_nQVChipConnectedNum == 0 || (wanted != 0 && wanted != g_nQVChipConnectedNum)) {
    platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", "Please Make sure the Connection devices Number!!");
    return 0;
  }
  for (int k = 0; k < g_nQVChipConnectedNum; ++k) {
    MptDbgPrint("Create threadParam[%d]\n", k);
    platform::SleepMs(host.recordPauseMs);
  }
  if (!AP_INIState.EnAutoAlignmentByPortMapping) {
    uint8_t slots[DEVICE_SLOT_COUNT];
    FillStartSlots(ports, host.takesPart, slots);
    std::memcpy(AP_INIState.DevicePortNum, slots, sizeof slots);
  }

  // The counters reach the disk before any drive gets a number: a run whose
  // save fails would hand the same numbers out again next time.
  CounterHold shared;
  bool declined = false;
  if (host.holdCounters) shared = HoldConfirmedCounters(host, declined);
  if (declined) return DeclinedStart(shared.result.message);
  if (!shared.result) return RefuseStart(shared.result.message);
  const RunUndo undo = TakeRunUndo(reuse_);
  const std::vector<RunStart> starts = PlanStarts(host);
  if (madeUpCounter_) {
    const settings::CounterOrigin& origin = settings::OriginOf(*madeUpCounter_);
    const std::string now = *madeUpCounter_ == settings::CounterId::Serial ? Text(AP_INIState.SerialNum) : Text(AP_INIState.UID);
    RestoreRunUndo(undo, starts, reuse_);
    shared = {};
    ShowPortRefusals(portRefusals_);
    return RefuseStart(MadeUpCounterRefusal(settings::CounterShownName(*madeUpCounter_), now, origin.held));
  }
  if (!starts.empty() && host.saveCounters) {
    if (const SettingsResult saved = host.saveCounters(); !saved) {
      RestoreRunUndo(undo, starts, reuse_);
      shared = {};  // not held while the boxes wait
      ShowPortRefusals(portRefusals_);
      return RefuseStart("START refused: the serial numbers could not be saved, so no drive was started and "
                               "no number was used.\n" + saved.message);
    }
  }
  const std::string notice = std::move(shared.notice);
  shared = {};  // the next station may number now
  platform::StopHereForTests("counters-let-go");
  if (!notice.empty()) platform::Dialogs().ShowMessage(platform::MessageKind::Warning, "", notice);
  if (!starts.empty() && host.showCounters) host.showCounters();
  ShowPortRefusals(portRefusals_);
  if (const std::string refusal = host.prepareDrives ? host.prepareDrives() : std::string(); !refusal.empty())
    return RefuseStart(refusal + UndoSavedCounters(host, undo, starts, reuse_));
  if (host.launching && !starts.empty()) {
    std::vector<int> launched;
    for (const RunStart& start : starts) launched.push_back(start.port);
    if (const std::string refusal = host.launching(launched); !refusal.empty())
      return RefuseStart(refusal + UndoSavedCounters(host, undo, starts, reuse_));
  }
  ShowRunStarting(host);
  LaunchAll(starts);
  if (host.redraw) host.redraw();

  Join(host);
  const platform::LocalTime end = platform::GetLocalTime();
  if (host.joined) host.joined();

  std::vector<int> takingPart, passed;
  for (int p = 0; p < ports; ++p) {
    if (!host.takesPart(p)) continue;
    takingPart.push_back(p);
    if (PortDevInfo[p].nExecuteStatus == STATUS_PASS) passed.push_back(p);
  }
  if (AP_INIState.enTestItemIndex[kDiskFormatRow] && host.diskFormat) host.diskFormat(passed);

  MptDbgPrint("Free Thread\n");
  if (host.stopRefresh) host.stopRefresh();
  if (host.showCounters) host.showCounters();
  MptDbgPrint("Count SN,(%s) \n", Text(AP_INIState.SerialNum).c_str());

  if (host.bookResults) host.bookResults();
  const std::string stationFaults = StationFaultText(takingPart);
  const bool written = !host.writeResults || host.writeResults(takingPart, end);
  // Told once the result files are written: the box holds nothing up.
  if (!stationFaults.empty()) {
    MptDbgPrint("######### - %s\n", stationFaults.c_str());
    NoteRunRefused();
    platform::ShowError(stationFaults);
  }
  if (!written) return 1;

  if (AP_INIState.bSNErrReuse) {
    std::vector<std::string> failed;
    for (int p : takingPart)
      if (PortDevInfo[p].anItemStatus[kDownloadRow] == -1) failed.push_back(Text(PortDevInfo[p].sSN));
    reuse_.Rebuild(failed);
  }
  return 1;
}
