#pragma once
// One worker's run of its port, shared by the worker's stages (the frame,
// the keep and inherit stage, the item sequence). Everything the worker
// books on its port goes through here: while the port's worker is killed,
// every write is dropped, so the state the killer left stays final.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "QVLib/ports/PortRunValues.h"
#include "run/production/ExecuteThread.h"

class WorkerRun {
 public:
  static constexpr size_t kBufferBytes = 0x20000;

  WorkerRun(PortWorker& worker, const RunSnapshot& run);

  const AP_INIState_t& S() const { return run_.settings; }
  const RunSnapshot& Run() const { return run_; }
  PortWorker& Worker() { return worker_; }
  uint8_t Port() const { return port_; }
  bool Stopped() const { return worker_.StopRequested(); }

  bool Sort() const { return S().bToolMode == 1; }
  bool Rir() const { return S().bToolMode == 0; }
  bool Enabled(int row) const;

  uint8_t* Buffer() { return buffer_.data(); }
  size_t BufferSize() const { return buffer_.size(); }
  void ClearBuffer(size_t bytes = kBufferBytes);

  // The port record and the panel, each write dropped once the port is killed.
  // The earlier edition's worker fills no panel entries: only its item names
  // reach the panel's caption (through the state text, which the refresher
  // carries to the caption on the UI thread); the gauge, the serial-number
  // and WWN edits and the "Pass" text are left to the redraw after the run.
  void Record(const std::function<void(PortDevInfo_t&)>& write);
  void SetItemState(int row, int32_t state);
  void SetStateText(std::string text);
  void SetPercent(int32_t percent);
  void SetPanelIdentity(const std::string& snText, const std::string& wwnText);
  bool FillsPanel() const { return !earlierEdition_; }
  // One item's share of the gauge: 100 / n (nothing when n is 0).
  void AdvancePercent();

  // A failure code: nErrorCode and nFailItem, the failure flag and, with
  // `keepSlot`, the first 2,048 bytes of the work buffer in the port's
  // error-log slot of that row (a code outside the table has no slot).
  void Fail(int32_t code, bool keepSlot);
  void KeepSlot(int32_t row, const uint8_t* bytes);

  // The port's serial number and WWN as this worker knows them.
  const std::string& Serial() const { return serial_; }
  const std::string& Wwn() const { return wwn_; }
  void SetSerial(std::string serial);
  void SetWwn(std::string wwn);
  std::string Psid() const { return psid_; }

  // Shows a message box to the operator and waits for it to close or for
  // the port's stop.
  void ShowMessage(const std::string& text);

  // After a failed step: true when a procedure of the port stopped on a
  // write of the station's own (noted in the port's run values). The run
  // then ends unjudged: the step and the items after it are marked not run.
  bool StoppedByStation();
  // The state of an item left after the run's end: failed, or not run after
  // a station fault.
  int32_t SkippedItemState() const { return stationFault ? 0 : -1; }

  // Failure flag and the reasons the end tests in order.
  bool failed = false;
  bool gpioReason = false, sataTimeoutReason = false, serialReason = false, wwnReason = false;
  bool stationFault = false;
  int itemCount = 0;

 private:
  PortWorker& worker_;
  const RunSnapshot& run_;
  const uint8_t port_;
  const bool earlierEdition_;
  std::vector<uint8_t> buffer_;
  int32_t percent_ = 0;
  std::string serial_, wwn_, psid_;
};

// The stages.
// False when the run fails (the worker goes to its end).
bool RunKeepInheritStage(WorkerRun& w);
void RunTestItems(WorkerRun& w);

// A box for the operator that gives way to the port's stop: shown through
// the dialog service on a thread of its own while the worker waits.
void ShowWorkerMessage(std::stop_token stop, const std::string& text);
