#pragma once
// Whose records a thread works on. AP_INIState, AP_Flash and AP_FwSet name the
// calling thread's records, as errno names the thread's error number: the
// process-wide records, filled on the UI thread, unless the thread bound a
// port's own copies. A run's worker binds its port's copies at its start
// (seeded from the run's snapshot), so the procedures it calls read the run's
// settings, and what it learns from its drive (the geometry and switches of
// the drive's system info page, its MP lists, ...) stays with that drive:
// no worker writes a record another thread reads.
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"

// One port's copies of the three records.
struct PortRecords {
  AP_INIState_t settings{};
  AP_Flash_t flash{};
  AP_FwSet_t fwSet{};
};

// The process-wide records, whatever the calling thread bound. Only the UI
// thread writes them, and not while a run's workers are running (except the
// run's own counters, which the workers do not read).
AP_INIState_t& ProcessSettingsRecord();
AP_Flash_t& ProcessFlashRecord();
AP_FwSet_t& ProcessFwSetRecord();

// Binds `records` to the calling thread for the binding's life: the three
// record names then mean these copies. Bindings nest; the last one wins.
class PortRecordsBinding {
 public:
  explicit PortRecordsBinding(PortRecords& records);
  ~PortRecordsBinding();
  PortRecordsBinding(const PortRecordsBinding&) = delete;
  PortRecordsBinding& operator=(const PortRecordsBinding&) = delete;

 private:
  PortRecords* previous_;
};

// True while the calling thread works on a port's copies.
bool ThreadHasPortRecords();

// Marks the calling thread, for the marker's life, as a run's worker: it
// reaches the records only through its port's bound copies. In a debug build
// a record name used on such a thread without a binding ends the program
// with the record's name (the worker would read the live records the window
// changes meanwhile, or write ones other workers read).
class RunWorkerThread {
 public:
  RunWorkerThread();
  ~RunWorkerThread();
  RunWorkerThread(const RunWorkerThread&) = delete;
  RunWorkerThread& operator=(const RunWorkerThread&) = delete;

 private:
  bool previous_;
};
