/*
 * Runs a one-off script against a single port's disk and deletes the script once it has succeeded.
 * RunPartitionScript passes through its gates in order: script location, device lookup, run,
 * deletion. The first gate that fails ends the call through Failed, which logs the text and hands
 * the same text back as the result. The device lookups, the run and the deletion go through
 * PartitionScriptOps, so a caller can replace them.
 */
#include "run/production/PartitionScript.h"

#include <unistd.h>

#include <system_error>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "run/production/DiskFormat.h"

namespace fs = std::filesystem;

namespace {

PartitionScriptResult Failed(const std::string& message) {
  MptDbgPrint("######### - %s\n", message.c_str());
  return {false, message};
}

// A script the operator put into the program folder, and nothing else: no
// path from elsewhere, no folder level climbed.
bool IsScriptOfProgramFolder(const fs::path& script, const fs::path& programFolder) {
  // Both paths are resolved through links and ".." before they are compared, so a link in the
  // folder that points elsewhere is refused. The parent must equal the folder itself: for /opt/a,
  // the file /opt/a/x.sh passes and /opt/a/sub/x.sh does not.
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(programFolder, ec);
  if (ec) return false;
  const fs::path file = fs::weakly_canonical(script, ec);
  if (ec || file.parent_path() != folder || !fs::is_regular_file(file, ec)) return false;
  return access(file.c_str(), X_OK) == 0;
}

// The tests go from the earliest obstacle to the latest; the exit code is reported only when none
// of the others applies.
std::string OutcomeText(const platform::ProgramOutcome& outcome) {
  if (!outcome.refused.empty()) return outcome.refused;
  if (!outcome.started) return "it could not be started";
  if (outcome.timedOut) return "it did not end in time and was stopped";
  return FormatText("it ended with %d", outcome.exitCode);
}

}  // namespace

PartitionScriptResult RunPartitionScript(const fs::path& script, int port, const PartitionScriptOps& ops) {
  if (script.empty() || !IsScriptOfProgramFolder(script, ops.programFolder))
    return Failed(FormatText("Delete Partition: \"%s\" is no executable script of the program folder.",
                             script.string().c_str()));
  const std::string device = ops.blockDevice ? ops.blockDevice(port) : std::string();
  // An unknown device and a protected one both end here, before anything is started.
  if (device.empty() || (ops.isProtected && ops.isProtected(device)))
    return Failed(FormatText("Delete Partition: port %d has no disk of its own; the script was not run.", port + 1));

  const std::vector<std::string> argv = {script.string(), device};
  MptDbgPrint("######### - %s %s\n", argv[0].c_str(), argv[1].c_str());
  const platform::ProgramOutcome outcome = ops.run(argv, ops.timeoutMs);
  MptDbgPrint("######### - partition script on %s: %s\n", device.c_str(), OutcomeText(outcome).c_str());
  // Returning before the removal keeps the script in the folder after a failed run, so it can be
  // tried again.
  if (!outcome.Succeeded())
    return Failed(FormatText("Delete Partition: running \"%s\" on %s failed: %s.", script.filename().string().c_str(),
                             device.c_str(), OutcomeText(outcome).c_str()));

  std::string error;
  // The script has already succeeded here, so a false result from this step does not mean the disk
  // was left untouched.
  if (!ops.remove(script, error))
    return Failed(FormatText("Delete Partition: deleting \"%s\" failed: %s.", script.filename().string().c_str(),
                             error.c_str()));
  MptDbgPrint("######### - %s deleted\n", script.string().c_str());
  return {true, {}};
}

PartitionScriptOps DefaultPartitionScriptOps(const fs::path& programFolder) {
  const DiskFormatOps disk = DefaultDiskFormatOps(programFolder);
  PartitionScriptOps ops;
  ops.programFolder = programFolder;
  ops.blockDevice = disk.blockDevice;
  ops.isProtected = disk.isProtected;
  ops.run = [](const std::vector<std::string>& argv, uint32_t timeoutMs) { return platform::RunProgramFor(argv, timeoutMs); };
  ops.remove = [](const fs::path& file, std::string& error) {
    std::error_code ec;
    // With no such file, remove returns false and leaves ec clear, hence the separate text.
    if (fs::remove(file, ec)) return true;
    error = ec ? ec.message() : "it was no longer there";
    return false;
  };
  return ops;
}
