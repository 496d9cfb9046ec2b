#pragma once
// What the program holds about the drive on one port, beside the port's
// device record (AP_Instance): how its commands reach the drive (the
// channel), the records a worker on the port works on (the run's settings
// and the facts learned from this drive), the stop of the port's worker and
// the outcome of the port's last command.
//
// During a run each worker binds its port's records (PortRunRecords) at its
// start: AP_INIState, AP_Flash and AP_FwSet then name the port's copies on
// that thread, seeded from the run's snapshot, so the procedures read the
// run's settings and a drive's system info page or MP lists change only that
// drive's copies. The process-wide records stay the UI thread's: after the
// join, MergePortSettings copies the settings fields a worker changed into
// the process-wide record (its port's slices, the MP lists its download
// rebuilt), and what QVLib/ports/PortRunValues keeps is merged beside them.
// The flash record and firmware set are never merged back: they hold what
// one drive said about itself.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "QVLib/channel/CommandResult.h"
#include "QVLib/channel/PortChannel.h"
#include "settings/RecordView.h"

class DeviceContext {
 public:
  // The records of the port's running worker, or null outside a run.
  PortRecords* Records() { return records_.get(); }

  // How the port's commands reach its drive.
  PortChannel& Channel() { return channel_; }

  // The stop of the port's worker: its waits and the command waiting on the
  // device end early when it is requested. Never requested without a worker.
  std::stop_token Stop() const;
  void SetStop(std::stop_token stop);

  CommandResult LastResult() const;
  void SetLastResult(const CommandResult& result);

  // A new drive on the port: what was learned from the one before is gone.
  void Forget();

 private:
  friend class PortRunRecords;
  friend class PortDeviceWork;
  friend void MergePortSettings(int port);
  // The port's records, seeded with these (only the port's worker uses them
  // until the merge).
  PortRecords& Seed(const AP_INIState_t& settings, const AP_Flash_t& flash, const AP_FwSet_t& fwSet);
  PortChannel channel_;
  mutable std::mutex mutex_;
  std::stop_token stop_;
  CommandResult last_;
  std::unique_ptr<PortRecords> records_;
  std::unique_ptr<PortRecords> seed_;  // what the port's worker started with
  bool unmerged_ = false;
};

// The context of `port` (0-127). The object lives as long as the program.
DeviceContext& PortContext(int port);

// A run's worker on `port` works on its port's own records from here to the
// end of the scope, seeded with the run's settings and records.
class PortRunRecords {
 public:
  PortRunRecords(int port, const AP_INIState_t& settings, const AP_Flash_t& flash, const AP_FwSet_t& fwSet);
  ~PortRunRecords();
  PortRunRecords(const PortRunRecords&) = delete;
  PortRunRecords& operator=(const PortRunRecords&) = delete;

 private:
  std::optional<PortRecordsBinding> binding_;
};

// Device work on `port` outside a run (a manual engineering command, one port
// at a time while the window waits): made on the window's thread, it seeds
// the port's records from the process-wide ones; Bind() binds them on the
// thread that does the work; Publish(), back on the window's thread after the
// work ended, copies what the work changed into the process-wide records
// (the settings field by field, as after a run; the flash record and the
// firmware set byte by byte), as if the window's thread had done the work.
class PortDeviceWork {
 public:
  explicit PortDeviceWork(int port);
  PortRecordsBinding Bind();
  void Publish();

 private:
  int port_;
};

// After every worker of a run has ended (on the UI thread): each field of
// the settings record that the port's worker changed in its copy goes into
// the process-wide record, once. Called port by port in order, a field that
// several workers changed ends with the last port's value, as a sequential
// run would have left it.
void MergePortSettings(int port);
