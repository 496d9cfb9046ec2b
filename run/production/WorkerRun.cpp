/*
 * Keeps the working state of one port's run and books its results on the port record and the
 * panel. Setters pass a callback to Record, which hands it to the worker's Write; the object's own
 * copies of percent, serial number and WWN change outside that callback, so they move on even when
 * a write is dropped. The last function shows a box on a separate thread and waits for it or for
 * the stop.
 */
#include "run/production/WorkerRun.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "QVLib/ports/PortScan.h"
#include "base/Logger.h"
#include "platform/DialogService.h"
#include "run/production/PanelArrays.h"
#include "run/production/TestItems.h"
#include "settings/Edition.h"

// The run snapshot is held by reference and must outlive this object. The percent starts from what
// the panel shows now.
WorkerRun::WorkerRun(PortWorker& worker, const RunSnapshot& run)
    : worker_(worker),
      run_(run),
      port_(static_cast<uint8_t>(worker.port())),
      earlierEdition_(settings::CurrentEdition() == settings::Edition::Earlier),
      buffer_(kBufferBytes, 0) {
  const PortDevInfo_t& rec = PortDevInfo[port_];  // only this worker writes these texts while it runs
  serial_ = std::string(FieldText(rec.sSN));
  wwn_ = std::string(FieldText(rec.sWWN));
  psid_ = std::string(FieldText(rec.sPSID));
  percent_ = PanelSnapshot(port_).percent;
}

// A row beyond the enable bytes counts as off.
bool WorkerRun::Enabled(int row) const {
  return row >= 0 && row < static_cast<int>(sizeof S().enTestItemIndex) && S().enTestItemIndex[row] != 0;
}

void WorkerRun::ClearBuffer(size_t bytes) { std::memset(buffer_.data(), 0, std::min(bytes, buffer_.size())); }

void WorkerRun::Record(const std::function<void(PortDevInfo_t&)>& write) { worker_.Write(write); }

void WorkerRun::SetItemState(int row, int32_t state) {
  if (row < 0 || row >= ITEM_STATUS_COUNT) return;
  Record([row, state](PortDevInfo_t& p) { p.anItemStatus[row] = state; });
}

// The callback captures the local text by reference, so it may be used only while this call lasts.
void WorkerRun::SetStateText(std::string text) {
  Record([&](PortDevInfo_t&) { SetPanelStateText(port_, std::move(text)); });
}

void WorkerRun::SetPercent(int32_t percent) {
  // Kept even when the panel is not filled, because AdvancePercent adds to it.
  percent_ = percent;
  if (FillsPanel()) Record([&](PortDevInfo_t&) { SetPanelPercent(port_, percent); });
}

void WorkerRun::SetPanelIdentity(const std::string& snText, const std::string& wwnText) {
  if (!FillsPanel()) return;
  Record([&](PortDevInfo_t&) {
    SetPanelSNText(port_, snText);
    SetPanelWWNText(port_, wwnText);
  });
}

void WorkerRun::AdvancePercent() {
  // Integer division: 7 items add 14 each and end at 98, not 100.
  if (itemCount > 0) SetPercent(percent_ + 100 / itemCount);
}

// `bytes` must have ITEM_LOG_SLOT_SIZE readable bytes; a port without a slot for the row is
// skipped.
void WorkerRun::KeepSlot(int32_t row, const uint8_t* bytes) {
  if (!IsTestItemCode(row)) return;
  Record([&](PortDevInfo_t&) {
    uint8_t* slot = gItemLogSlot[0][port_][row];
    if (slot) std::memcpy(slot, bytes, ITEM_LOG_SLOT_SIZE);
  });
}

// The flag is set outside Record, so the run counts as failed even if the write is dropped. A
// later call replaces the earlier code.
void WorkerRun::Fail(int32_t code, bool keepSlot) {
  failed = true;
  Record([code](PortDevInfo_t& p) { p.nErrorCode = p.nFailItem = code; });
  if (keepSlot) KeepSlot(code, buffer_.data());
}

void WorkerRun::SetSerial(std::string serial) {
  serial_ = std::move(serial);
  Record([&](PortDevInfo_t& p) { CopyTextField(p.sSN, serial_, "sSN"); });
}

void WorkerRun::SetWwn(std::string wwn) {
  wwn_ = std::move(wwn);
  Record([&](PortDevInfo_t& p) { CopyTextField(p.sWWN, wwn_, "sWWN"); });
}

void WorkerRun::ShowMessage(const std::string& text) { ShowWorkerMessage(worker_.stop(), text); }

bool WorkerRun::StoppedByStation() {
  const std::string why = PortRunValuesOf(port_).stationFault;
  if (why.empty()) return false;
  MptDbgPrint("######### - Port(%d) stopped by the station: %s\n", port_ + 1, why.c_str());
  // From here on SkippedItemState answers 0 instead of -1.
  failed = stationFault = true;
  return true;
}

void ShowWorkerMessage(std::stop_token stop, const std::string& text) {
  if (stop.stop_requested()) return;
  struct Shared {
    std::mutex mutex;
    std::condition_variable_any closed;
    bool done = false;
  };
  // Shared ownership, because the detached thread may still use the mutex and flag after this
  // function has returned on a stop.
  auto shared = std::make_shared<Shared>();
  // The box blocks its own thread until the operator closes it; a stopped
  // worker leaves that thread to end with the box.
  std::thread([shared, text] {
    platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", text);
    std::lock_guard lock(shared->mutex);
    shared->done = true;
    shared->closed.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  // The predicate covers a box closed before the wait begins; the stop token ends the wait while
  // the box is still open.
  shared->closed.wait(lock, stop, [&] { return shared->done; });
}
