/*
 * Opens simulated drives and, for controllers with modes, wraps them in a gate that checks each
 * ATA command before and after the drive runs it. Before, the gate may answer in the drive's
 * place, with silence, a refusal or the erase check reply. After a good result it updates the
 * channel state and hands over commands that have no data phase. Commands that do not decode as
 * ATA pass straight through.
 */
#include "sim/ModeGate.h"

#include <cerrno>

#include "sim/PowerBoard.h"
#include "sim/SatCommand.h"
#include "sim/SimRegistry.h"

namespace sim {
namespace {


bool IsVendorCarrier(const AtaCommand& ata) {
  switch (ata.command) {
    case 0x20: case 0x30: case 0x8A: case 0x8F: case 0x86: case 0x88:
      // The low byte of the LBA is left out of the match because it selects the kind of sector
      // within the vendor window.
      return !ata.extend && (ata.lba & ~uint64_t{0xFF}) == kVendorLbaBase;
    default:
      return false;
  }
}

bool IsChannelSwitch(const AtaCommand& ata) {
  return ata.command == 0xEF && (ata.features & 0xFF) == kFeatureVendorChannel;
}

// A command without data that the controller refused: CHECK CONDITION,
// ABORTED COMMAND, as the drive ends an ATA command it aborted.
platform::PassThroughResult Refused(const platform::ScsiCommand& command) {
  platform::PassThroughResult r;
  r.status = platform::kStatusCheckCondition;
  r.driverStatus = platform::kDriverSense;
  // Fixed-format sense data: key 0x0B in byte 2, and 10 more bytes after byte 7, which makes 18.
  r.sense = {0x70, 0, 0x0B, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The residual is the full length, since no data moved.
  r.resid = static_cast<int32_t>(command.len);
  return r;
}

// A host error rather than a SCSI status: the caller sees a device that did not respond, not one
// that refused.
platform::PassThroughResult NoAnswer() {
  platform::PassThroughResult r;
  r.hostStatus = platform::kHostError;
  return r;
}

// modes_ is a plain reference to the drive's controller, so the gate also holds the drive itself.
class Gate final : public platform::PassThrough {
 public:
  Gate(std::shared_ptr<SimDrive> drive, ControllerModes& modes) : drive_(std::move(drive)), modes_(modes) {}

  platform::PassThroughResult execute(const platform::ScsiCommand& command, std::stop_token stop) override {
    const std::optional<AtaCommand> decoded =
        command.cdb && command.cdbLen > 0 ? DecodeAtaPassThrough(command.cdb, command.cdbLen) : std::nullopt;
    // A plain copy: GCC 12 cannot follow the optional through the checks below.
    const bool isAta = decoded.has_value();
    const AtaCommand ata = decoded.value_or(AtaCommand{});
    // Checked first, so that a booting controller answers neither the erase check nor a channel
    // switch.
    if (isAta && modes_.Booting()) {
      modes_.NoteUnanswered(command.cdb, size_t(command.cdbLen));
      return NoAnswer();
    }
    // Must come before the channel check, or a closed channel would leave this read unanswered.
    if (isAta && IsEraseCheckRead(ata, command)) return EraseCheck(command);
    if (isAta && IsVendorCarrier(ata) && modes_.ChannelRequired() && !modes_.ChannelOpen()) return NoAnswer();
    // Refused before the drive sees it, so the channel state stays as it was.
    if (isAta && IsChannelSwitch(ata) && modes_.RefusesChannelEnable()) return Refused(command);
    platform::PassThroughResult result = drive_->Execute(command, stop);
    // A command that failed must not change the channel state or trigger a handover.
    if (!isAta || result.hostStatus != platform::kHostOk || result.status != platform::kStatusGood) return result;
    if (IsChannelSwitch(ata)) {
      // Other counts leave the channel as it is.
      if (ata.count == 0x41) modes_.SetChannelOpen(true);
      if (ata.count == 0x46) modes_.SetChannelOpen(false);
    }
    const bool commandSector = IsVendorCarrier(ata) && !ata.fromDevice &&
                               static_cast<uint8_t>(ata.lba) == kCommandSectorLow;
    // Byte 2 decides whether a data phase follows; the length check makes sure that it exists.
    if (commandSector && command.data && command.len >= 3 && modes_.TakesNoData(command.data[2])) {
      // The result is dropped on purpose: a refusal left from an earlier command must not be
      // reported for this one.
      modes_.TakeRefused();
      drive_->HandOverPendingVendor();  // the command now, and its refusal to the tool
      if (modes_.TakeRefused()) return Refused(command);
    }
    return result;
  }

 private:
  // The erase check of the system firmware: a sector-carrier read of LBA
  // 0x1234FF with no command sector before it.
  static bool IsEraseCheckRead(const AtaCommand& ata, const platform::ScsiCommand& command) {
    // The read direction tells this from a command sector write, which uses the same low LBA byte.
    return IsVendorCarrier(ata) && ata.fromDevice && static_cast<uint8_t>(ata.lba) == kCommandSectorLow &&
           command.data && command.len > 0;
  }
  platform::PassThroughResult EraseCheck(const platform::ScsiCommand& command) {
    if (!modes_.EraseCheckReply(command.data, command.len)) return NoAnswer();
    return {};
  }

  std::shared_ptr<SimDrive> drive_;
  ControllerModes& modes_;
};

class Plain final : public platform::PassThrough {
 public:
  explicit Plain(std::shared_ptr<SimDrive> drive) : drive_(std::move(drive)) {}
  platform::PassThroughResult execute(const platform::ScsiCommand& command, std::stop_token stop) override {
    return drive_->Execute(command, stop);
  }

 private:
  std::shared_ptr<SimDrive> drive_;
};

platform::OpenResult OpenThroughGate(std::string_view path) {
  // The station's power board is a disk beside the drives, without a gate.
  if (auto board = FindSimPowerBoard(std::string(path))) return {board->Open(), 0, {}};
  std::shared_ptr<SimDrive> drive = FindSimDrive(std::string(path));
  // An unknown path and a drive that is not present give the same ENOENT.
  if (!drive || !drive->Present()) return {nullptr, ENOENT, std::string(path) + ": no simulated drive"};
  // The controller's type decides: one without modes gets the plain pass-through.
  if (auto* modes = dynamic_cast<ControllerModes*>(&drive->Controller()))
    return {std::make_unique<Gate>(drive, *modes), 0, {}};
  return {std::make_unique<Plain>(std::move(drive)), 0, {}};
}

}  // namespace

std::shared_ptr<SimDrive> AddModeDrive(const std::string& path, SimDriveConfig config,
                                       std::shared_ptr<ControllerModes> controller) {
  // The gate goes in after the drive is added, because adding a drive replaces the opener.
  auto drive = AddSimDrive(path, std::move(config), std::move(controller));
  InstallModeGate();
  return drive;
}

void InstallModeGate() { platform::SetSimulatedDeviceOpener(OpenThroughGate); }

platform::OpenResult OpenThroughModeGate(std::string_view path) { return OpenThroughGate(path); }

}  // namespace sim
