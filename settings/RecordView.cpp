#include "settings/RecordView.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Zero at start: a field that no key, file or operation sets keeps 0.
AP_INIState_t gSettings{};
AP_Flash_t gFlash{};
AP_FwSet_t gFwSet{};

thread_local PortRecords* tBound = nullptr;
thread_local bool tRunWorker = false;

// A run's worker reached a process-wide record without its port's copies
// (checked in debug builds only).
[[noreturn, maybe_unused]] void UnboundRecordUse(const char* record) {
  std::fprintf(stderr, "%s used on a run's worker without the port's records bound\n", record);
  std::abort();
}

template <class Record>
Record& ProcessRecordFor(Record& record, [[maybe_unused]] const char* name) {
#ifndef NDEBUG
  if (tRunWorker) UnboundRecordUse(name);
#endif
  return record;
}

}  // namespace

AP_INIState_t& ProcessSettingsRecord() { return gSettings; }
AP_Flash_t& ProcessFlashRecord() { return gFlash; }
AP_FwSet_t& ProcessFwSetRecord() { return gFwSet; }

AP_INIState_t& ThreadSettingsRecord() { return tBound ? tBound->settings : ProcessRecordFor(gSettings, "AP_INIState"); }
AP_Flash_t& ThreadFlashRecord() { return tBound ? tBound->flash : ProcessRecordFor(gFlash, "AP_Flash"); }
AP_FwSet_t& ThreadFwSetRecord() { return tBound ? tBound->fwSet : ProcessRecordFor(gFwSet, "AP_FwSet"); }

PortRecordsBinding::PortRecordsBinding(PortRecords& records) : previous_(tBound) { tBound = &records; }
PortRecordsBinding::~PortRecordsBinding() { tBound = previous_; }

bool ThreadHasPortRecords() { return tBound != nullptr; }

RunWorkerThread::RunWorkerThread() : previous_(tRunWorker) { tRunWorker = true; }
RunWorkerThread::~RunWorkerThread() { tRunWorker = previous_; }
