/*
 * Collects the settings text and firmware image from the given ports, one drive at a time. Run
 * skips a drive in the wrong mode with a message, folds each other answer into one PresetRecovery
 * through TakeDrivePreset, and ends early on a failed page.
 */
#include "run/sorting/PresetRecovery.h"

#include "QVLib/channel/DeviceContext.h"
#include "QVLib/channel/DriveMode.h"
#include "base/Logger.h"
#include "platform/Clock.h"

namespace {

constexpr char kNotSortingFirmware[] = "Please transform to RDT mode !!";
constexpr char kNotSystemFirmware[] = "Please transform to SYS mode !!";

// Takes one drive's answer; false when the walk must end.
bool TakeDrivePreset(DrivePreset&& read, PresetRecovery& out) {
  // An earlier drive's text and image stay in `out`, so `found` has to be cleared here to mark
  // them as not usable.
  if (read.outcome == DrivePreset::Outcome::Failed) {
    out.found = false;
    out.failure = std::move(read.problem);
    return false;
  }
  if (read.outcome == DrivePreset::Outcome::Found) {
    out.found = true;
    out.settingsText = std::move(read.settingsText);
    out.image = std::move(read.image);
  }
  return true;
}

}  // namespace

PresetRecoveryWalk::PresetRecoveryWalk(PresetSource source, std::vector<int> ports)
    : source_(source), ports_(std::move(ports)) {
  // records_[i] belongs to ports_[i]; Run indexes both with the same i.
  for (int port : ports_) records_.push_back(std::make_unique<PortDeviceWork>(port));
}

// Defined here because the header only forward-declares PortDeviceWork, and unique_ptr needs the
// complete type to delete it.
PresetRecoveryWalk::~PresetRecoveryWalk() = default;

PresetRecovery PresetRecoveryWalk::Run() {
  PresetRecovery out;
  const bool sorting = source_ == PresetSource::SortingFirmware;
  for (size_t i = 0; i < ports_.size(); ++i) {
    const auto port = static_cast<uint8_t>(ports_[i]);
    const PortRecordsBinding bound = records_[i]->Bind();
    // 1 is a firmware's answer; 2 (no IDENTIFY) is no answer at all.
    const bool inMode = (sorting ? VP_IsRDTMode(port) : VP_IsSystemMode(port)) == 1;
    // Tested before `found`, so later drives in the wrong mode still get their message.
    if (!inMode) {
      out.portMessages.emplace_back(sorting ? kNotSortingFirmware : kNotSystemFirmware);
      continue;
    }
    // The first sorting-firmware drive that carries them gives both.
    if (sorting && out.found) continue;
    VP_EnableVendorCmd(port, 1);
    DrivePreset read = sorting ? ReadSortingFirmwarePreset(port) : ReadSystemFirmwarePreset(port);
    if (!TakeDrivePreset(std::move(read), out)) break;
  }
  platform::SleepMs(kPresetSettleMs);
  return out;
}
