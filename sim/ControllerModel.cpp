#include "sim/ControllerModel.h"

namespace sim {

bool ControllerModel::Handle(VendorCall& call) {
  const bool ok = Execute(call);
  std::lock_guard lock(mutex_);
  received_.push_back(call);
  return ok;
}

std::string ControllerModel::IdentifyModel() const { return kLoaderIdentifyModel; }

std::string ControllerModel::InquiryText() const { return kLoaderInquiryText; }

std::vector<VendorCall> ControllerModel::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void ControllerModel::ClearReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

bool ControllerModel::Execute(VendorCall& call) {
  constexpr uint8_t kGetReturn = 0x00;
  constexpr uint8_t kReplyMark = 0xE5;
  if (call.opcode == kGetReturn && call.dir == DataDir::In && !call.data.empty() && call.carrier == Carrier::Sector)
    call.data[0] = kReplyMark;  // status and second byte stay 0
  return true;
}

}  // namespace sim
