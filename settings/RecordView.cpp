#include "settings/RecordView.h"

namespace {

// Zero at start: a field that no key, file or operation sets keeps 0.
AP_INIState_t gSettings{};
AP_Flash_t gFlash{};
AP_FwSet_t gFwSet{};

thread_local PortRecords* tBound = nullptr;

}  // namespace

AP_INIState_t& ProcessSettingsRecord() { return gSettings; }
AP_Flash_t& ProcessFlashRecord() { return gFlash; }
AP_FwSet_t& ProcessFwSetRecord() { return gFwSet; }

AP_INIState_t& ThreadSettingsRecord() { return tBound ? tBound->settings : gSettings; }
AP_Flash_t& ThreadFlashRecord() { return tBound ? tBound->flash : gFlash; }
AP_FwSet_t& ThreadFwSetRecord() { return tBound ? tBound->fwSet : gFwSet; }

PortRecordsBinding::PortRecordsBinding(PortRecords& records) : previous_(tBound) { tBound = &records; }
PortRecordsBinding::~PortRecordsBinding() { tBound = previous_; }

bool ThreadHasPortRecords() { return tBound != nullptr; }
