/*
 * Runs vendor commands through the overridable Execute, then records each under a mutex in
 * counters and an optional bounded history. The query methods take the same mutex and return
 * copies.
 */
#include "sim/ControllerModel.h"

namespace sim {

bool ControllerModel::Handle(VendorCall& call) {
  // Runs before the lock is taken, so an override may query the counters without deadlock; they
  // don't include the current call yet. Failed calls are counted too.
  const bool ok = Execute(call);
  std::lock_guard lock(mutex_);
  ++calls_;
  ++counts_[call.opcode];
  // After opcodes 3, 7, 3 the entry for 3 holds 3 and its count is 2.
  lastCall_[call.opcode] = calls_;
  if (keep_ == 0) return ok;
  received_.push_back(call);
  // One call is added at a time, so one removal restores the limit.
  if (received_.size() > keep_) received_.pop_front();
  return ok;
}

std::string ControllerModel::IdentifyModel() const { return kLoaderIdentifyModel; }

std::string ControllerModel::InquiryText() const { return kLoaderInquiryText; }

void ControllerModel::KeepCalls(size_t last) {
  std::lock_guard lock(mutex_);
  keep_ = last;
  while (received_.size() > keep_) received_.pop_front();
}

std::vector<VendorCall> ControllerModel::Received() const {
  std::lock_guard lock(mutex_);
  return {received_.begin(), received_.end()};
}

// The keep limit survives, so recording continues and numbering restarts at 1.
void ControllerModel::ClearReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
  calls_ = 0;
  counts_.fill(0);
  lastCall_.fill(0);
}

uint64_t ControllerModel::CallCount() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

uint64_t ControllerModel::CallCount(uint8_t opcode) const {
  std::lock_guard lock(mutex_);
  return counts_[opcode];
}

uint64_t ControllerModel::LastCallNumber(uint8_t opcode) const {
  std::lock_guard lock(mutex_);
  return lastCall_[opcode];
}

bool ControllerModel::Execute(VendorCall& call) {
  constexpr uint8_t kGetReturn = 0x00;
  constexpr uint8_t kReplyMark = 0xE5;
  // Only the sector carrier gets the mark; on USB the reply data is left as it arrived.
  if (call.opcode == kGetReturn && call.dir == DataDir::In && !call.data.empty() && call.carrier == Carrier::Sector)
    call.data[0] = kReplyMark;  // status and second byte stay 0
  return true;
}

}  // namespace sim
