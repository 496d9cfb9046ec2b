/*
 * Keeps one context per port and carries a worker's record changes back to the process-wide
 * records. Seed makes two equal copies, one to work on and one to compare against; a merge copies
 * only what differs between them. The mutex covers just the stop token and the last result, so the
 * records depend on call order: seed, bind, work, end of work, then merge.
 */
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
  // A port out of range gets the context of port 0, so the returned reference is always valid.
  return contexts[port < 0 || port >= MAX_PORT_NUM ? 0 : port];
}

PortRecords& DeviceContext::Seed(const AP_INIState_t& settings, const AP_Flash_t& flash, const AP_FwSet_t& fwSet) {
  // Allocated once and refilled by later seeds, so the records keep their address between runs.
  if (!records_) records_ = std::make_unique<PortRecords>();
  if (!seed_) seed_ = std::make_unique<PortRecords>();
  // Raw byte copies keep both sets identical, padding included, so any later difference is a
  // change made by the worker.
  for (PortRecords* copy : {seed_.get(), records_.get()}) {
    std::memcpy(&copy->settings, &settings, sizeof settings);
    std::memcpy(&copy->flash, &flash, sizeof flash);
    std::memcpy(&copy->fwSet, &fwSet, sizeof fwSet);
  }
  unmerged_ = true;
  return *records_;
}

PortRunRecords::PortRunRecords(int port, const AP_INIState_t& settings, const AP_Flash_t& flash,
                               const AP_FwSet_t& fwSet) {
  // Only the port's worker touches its records while it runs.
  binding_.emplace(PortContext(port).Seed(settings, flash, fwSet));
}

PortRunRecords::~PortRunRecords() = default;

void MergePortSettings(int port) {
  if (port < 0 || port >= MAX_PORT_NUM) return;
  DeviceContext& context = PortContext(port);
  // Without a fresh seed there is nothing to compare, and a second call must not write the old
  // changes again.
  if (!context.unmerged_ || !context.records_ || !context.seed_) return;
  context.unmerged_ = false;
  const auto* seed = reinterpret_cast<const uint8_t*>(&context.seed_->settings);
  const auto* mine = reinterpret_cast<const uint8_t*>(&context.records_->settings);
  auto* shared = reinterpret_cast<uint8_t*>(&ProcessSettingsRecord());
  for (const ApIniField& field : kApIniStateFields) {
    if (!field.In(settings::Edition::Current)) continue;
    // Element by element: a worker that changed one port's slice of a
    // per-port array leaves the other ports' slices alone. A text is one value.
    const bool whole = field.kind == ApIniKind::Text || field.kind == ApIniKind::Chars ||
                       field.kind == ApIniKind::PaddedFloat || field.elementBytes == 0;
    // Steps by element, so with 4-byte elements a change to element 3 copies bytes 12 to 15 only.
    // The whole-field case also covers an element size of 0, which would never advance the loop.
    const uint32_t step = whole ? field.bytes : field.elementBytes;
    for (uint32_t at = field.offset; at < field.offset + field.bytes; at += step) {
      // Trims the last step to the field's end: 10 bytes in steps of 4 end with a width of 2.
      const uint32_t width = std::min(step, field.offset + field.bytes - at);
      if (std::memcmp(seed + at, mine + at, width) != 0) std::memcpy(shared + at, mine + at, width);
    }
  }
}

namespace {

// The bytes of `mine` that differ from `seed` go into `shared`.
template <class Record>
void CopyChangedBytes(const Record& seed, const Record& mine, Record& shared) {
  const auto* from = reinterpret_cast<const uint8_t*>(&seed);
  const auto* to = reinterpret_cast<const uint8_t*>(&mine);
  auto* out = reinterpret_cast<uint8_t*>(&shared);
  // Bytes the work left at their seeded value are skipped, so what the shared record holds there
  // stays.
  for (size_t at = 0; at < sizeof(Record); ++at)
    if (from[at] != to[at]) out[at] = to[at];
}

}  // namespace

PortDeviceWork::PortDeviceWork(int port) : port_(port < 0 || port >= MAX_PORT_NUM ? 0 : port) {
  PortContext(port_).Seed(ProcessSettingsRecord(), ProcessFlashRecord(), ProcessFwSetRecord());
}

// The constructor has already seeded the port, so records_ is not null here.
PortRecordsBinding PortDeviceWork::Bind() { return PortRecordsBinding(*PortContext(port_).records_); }

void PortDeviceWork::Publish() {
  DeviceContext& context = PortContext(port_);
  // Tested before the settings merge, which clears the flag; a repeated Publish therefore copies
  // nothing.
  if (!context.unmerged_) return;
  MergePortSettings(port_);
  CopyChangedBytes(context.seed_->flash, context.records_->flash, ProcessFlashRecord());
  CopyChangedBytes(context.seed_->fwSet, context.records_->fwSet, ProcessFwSetRecord());
}
