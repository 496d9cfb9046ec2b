#include "QVLib/channel/DeviceContext.h"

#include <algorithm>
#include <cstring>

#include "QVLib/channel/PortInstance.h"
#include "settings/ApIniStateFields.h"

std::stop_token DeviceContext::Stop() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

void DeviceContext::SetStop(std::stop_token stop) {
  std::lock_guard lock(mutex_);
  stop_ = std::move(stop);
}

CommandResult DeviceContext::LastResult() const {
  std::lock_guard lock(mutex_);
  return last_;
}

void DeviceContext::SetLastResult(const CommandResult& result) {
  std::lock_guard lock(mutex_);
  last_ = result;
}

void DeviceContext::Forget() {
  std::lock_guard lock(mutex_);
  last_ = {};
}

DeviceContext& PortContext(int port) {
  static DeviceContext contexts[MAX_PORT_NUM];
  return contexts[port < 0 || port >= MAX_PORT_NUM ? 0 : port];
}

PortRunRecords::PortRunRecords(int port, const AP_INIState_t& settings, const AP_Flash_t& flash,
                               const AP_FwSet_t& fwSet) {
  DeviceContext& context = PortContext(port);
  // Only the port's worker touches its records while it runs.
  if (!context.records_) context.records_ = std::make_unique<PortRecords>();
  if (!context.seed_) context.seed_ = std::make_unique<AP_INIState_t>();
  PortRecords& records = *context.records_;
  std::memcpy(context.seed_.get(), &settings, sizeof settings);
  std::memcpy(&records.settings, &settings, sizeof settings);
  std::memcpy(&records.flash, &flash, sizeof flash);
  std::memcpy(&records.fwSet, &fwSet, sizeof fwSet);
  context.unmerged_ = true;
  binding_.emplace(records);
}

PortRunRecords::~PortRunRecords() = default;

void MergePortSettings(int port) {
  if (port < 0 || port >= MAX_PORT_NUM) return;
  DeviceContext& context = PortContext(port);
  if (!context.unmerged_ || !context.records_ || !context.seed_) return;
  context.unmerged_ = false;
  const auto* seed = reinterpret_cast<const uint8_t*>(context.seed_.get());
  const auto* mine = reinterpret_cast<const uint8_t*>(&context.records_->settings);
  auto* shared = reinterpret_cast<uint8_t*>(&ProcessSettingsRecord());
  for (const ApIniField& field : kApIniStateFields) {
    if (!field.In(settings::Edition::Current)) continue;
    // Element by element: a worker that changed one port's slice of a
    // per-port array leaves the other ports' slices alone. A text is one value.
    const bool whole = field.kind == ApIniKind::Text || field.kind == ApIniKind::Chars ||
                       field.kind == ApIniKind::PaddedFloat || field.elementBytes == 0;
    const uint32_t step = whole ? field.bytes : field.elementBytes;
    for (uint32_t at = field.offset; at < field.offset + field.bytes; at += step) {
      const uint32_t width = std::min(step, field.offset + field.bytes - at);
      if (std::memcmp(seed + at, mine + at, width) != 0) std::memcpy(shared + at, mine + at, width);
    }
  }
}
