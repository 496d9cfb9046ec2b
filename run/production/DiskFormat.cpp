/*
 * Formats the disks of the ports that passed and fills them from the program's copy folder.
 * RunDiskFormat switches the ports to system mode, runs two scripts on each eligible disk, and
 * starts mounting and copying through CopyOnto only once that loop is over. Drive access, disk
 * checks and program starts go through the callbacks in DiskFormatOps, for which
 * DefaultDiskFormatOps supplies the real calls. Results travel back as exit codes, with 0 for
 * success.
 */
#include "run/production/DiskFormat.h"

#include <cctype>
#include <system_error>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/ports/PortScan.h"
#include "QVLib/ports/Volumes.h"
#include "base/Logger.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/TrustedPath.h"
#include "platform/Volumes.h"
#include "run/production/PanelArrays.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMount = "/bin/mount";
constexpr const char* kUmount = "/bin/umount";
constexpr const char* kCopy = "/bin/cp";

// The joined line is for the log only. The callback gets the arguments as a list, so a space in a
// path does not split it.
int Run(const DiskFormatOps& ops, const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
  MptDbgPrint("######### - %s\n", line.c_str());
  return ops.run(argv);
}

void LogResult(int result) { MptDbgPrint("######### - error code %d\n", result); }

// Mounts the drive's first partition on a folder made fresh for this mount
// (owner only: the copy runs as root), copies the copy folder onto it and
// unmounts it again, whatever the copy gave. The folder goes after the
// unmount; while the partition may still be mounted there it stays.
int CopyOnto(const DiskFormatOps& ops, const std::string& device) {
  // What is copied goes out on the drive: never a folder another user
  // could point elsewhere or fill.
  const fs::path source = ops.programFolder / "copy";
  if (const platform::TrustedPath walked = platform::WalkTrustedFolder(source); walked.Refused()) {
    MptDbgPrint("######### - %s is not copied onto %s: another local user could choose the folder it leads to, as "
                "%s.\n%s",
                platform::Quoted(source).c_str(), device.c_str(), walked.refusal.c_str(),
                platform::RemedyLines(walked).c_str());
    return 1;
  }
  std::string error;
  const fs::path folder = platform::MakePrivateFolder(ops.mountParent, "peltrix-diskformat.", &error);
  if (folder.empty()) {
    MptDbgPrint("######### - %s\n", error.c_str());
    return 1;
  }
  int result = Run(ops, {kMount, FirstPartition(device), folder.string()});
  if (result == 0) {
    // The trailing "/." makes cp copy what the folder holds, hidden files included, and not the
    // folder itself.
    result = Run(ops, {kCopy, "-r", source.string() + "/.", folder.string()});
    const int unmounted = Run(ops, {kUmount, folder.string()});
    // An error from the copy is kept; the unmount's code counts only when the copy succeeded.
    if (result == 0) result = unmounted;
    if (unmounted != 0) {
      MptDbgPrint("######### - %s is left in place: the partition may still be mounted there\n", folder.c_str());
      return result;
    }
  }
  std::error_code ec;
  fs::remove(folder, ec);  // an empty folder only: never what a partition holds
  return result;
}

}  // namespace

std::vector<std::string> DiskfCommand(const fs::path& programFolder, int deviceNumber, const std::string& device) {
  return {(programFolder / "diskf.sh").string(), std::to_string(deviceNumber), device};
}

// Takes the device before the number, the reverse of DiskfCommand, so the two argument lists are
// not interchangeable.
std::vector<std::string> DisksetCommand(const fs::path& programFolder, const std::string& device, int deviceNumber) {
  return {(programFolder / "diskset.sh").string(), device, std::to_string(deviceNumber)};
}

// Linux puts a "p" before the partition number when the disk name ends in a digit: /dev/sda gives
// /dev/sda1, /dev/nvme0n1 gives /dev/nvme0n1p1.
std::string FirstPartition(const std::string& device) {
  const bool endsInDigit = !device.empty() && std::isdigit(static_cast<unsigned char>(device.back()));
  return device + (endsInDigit ? "p1" : "1");
}

int RunFormatStep(const std::vector<std::string>& argv, uint32_t timeoutMs) {
  const platform::ProgramOutcome outcome = platform::RunProgramFor(argv, timeoutMs);
  if (!outcome.refused.empty())
    MptDbgPrint("######### - %s\n", outcome.refused.c_str());
  else if (!outcome.started)
    MptDbgPrint("######### - %s could not be started\n", argv.empty() ? "" : argv[0].c_str());
  else if (outcome.timedOut)
    MptDbgPrint("######### - %s was still running after %u s and was stopped\n", argv[0].c_str(), timeoutMs / 1000);
  // A program that was refused, did not start or ran out of time gives -1, which callers treat
  // like any other nonzero exit code.
  return outcome.started && !outcome.timedOut ? outcome.exitCode : -1;
}

int RunDiskFormat(const std::vector<int>& passedPorts, const DiskFormatOps& ops) {
  // Every port is switched before the first format begins; the loop below then skips those that do
  // not report system mode.
  for (int p : passedPorts)
    if (ops.jumpToSystem) ops.jumpToSystem(p);

  // Starts as a failure, so a run in which no port gets as far as a format does not return
  // success.
  int result = 1;
  std::vector<std::string> formatted;
  for (int p : passedPorts) {
    if (ops.isSystemMode && !ops.isSystemMode(p)) continue;
    // Without a blockDevice callback the name stays empty and the port is skipped, so nothing is
    // formatted on a guess.
    const std::string device = ops.blockDevice ? ops.blockDevice(p) : std::string();
    if (device.empty() || (ops.isProtected && ops.isProtected(device))) {
      MptDbgPrint("######### - Port(%d) has no disk of its own to format\n", p + 1);
      continue;
    }
    const int number = p + 1;
    MptDbgPrint("######### - DeviceNumber is %d\n", number);
    result = Run(ops, DiskfCommand(ops.programFolder, number, device));
    if (result != 0)
      LogResult(result);
    else
      result = Run(ops, DisksetCommand(ops.programFolder, device, number));
    if (result != 0) LogResult(result);
    // Only disks on which both scripts returned 0 are queued for the copy.
    if (result == 0) formatted.push_back(device);
  }
  for (const std::string& device : formatted) {
    // Once a copy fails, the remaining disks are not mounted; the same code is logged for each of
    // them and returned.
    if (result != 0) {
      LogResult(result);
      continue;
    }
    result = CopyOnto(ops, device);
  }
  if (formatted.empty()) LogResult(result);
  return result;
}

DiskFormatOps DefaultDiskFormatOps(const fs::path& programFolder) {
  DiskFormatOps ops;
  ops.programFolder = programFolder;
  std::error_code ec;
  ops.mountParent = fs::temp_directory_path(ec);
  // The error_code overload does not throw, so a missing temporary folder ends in this fallback.
  if (ec) ops.mountParent = "/tmp";
  ops.jumpToSystem = [](int p) {
    // A work buffer of 131072 bytes that lives only for this one call.
    std::vector<uint8_t> work(128 * 1024);
    VP_JumpToSystem(static_cast<uint8_t>(p), work.data());
  };
  ops.isSystemMode = [](int p) { return VP_IsSystemMode(static_cast<uint8_t>(p)) != 0; };
  // Only a path whose storage device number names a whole disk is formatted.
  ops.blockDevice = [](int p) {
    const std::string path(FieldText(PortDevInfo[p].sDevicePath));
    STORAGE_DEVICE_NUMBER number{};
    // A nonzero partition number means the path names a partition, and the empty string returned
    // here makes RunDiskFormat skip the port.
    if (!GetStorageDeviceNumber(path.c_str(), &number) || number.PartitionNumber != 0) return std::string();
    // Splits the number into its upper 12 and lower 20 bits: 8388624 is logged as 8:16.
    MptDbgPrint("######### - Port(%d) disk %u:%u\n", p + 1, number.DeviceNumber >> 20, number.DeviceNumber & 0xFFFFF);
    const std::string disk = platform::DiskNameOfPath(path, platform::CurrentDiscoverySource());
    return disk.empty() ? std::string() : "/dev/" + disk;
  };
  ops.isProtected = [](const std::string& device) {
    return platform::IsProtectedDisk(device, platform::CurrentDiscoverySource());
  };
  // The time limit applies to each command separately, including mount, copy and unmount, and not
  // to the whole run.
  ops.run = [](const std::vector<std::string>& argv) { return RunFormatStep(argv, kDiskFormatStepMs); };
  return ops;
}
