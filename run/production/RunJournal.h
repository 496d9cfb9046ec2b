#pragma once
// The drives a run numbered are kept in the program folder (peltrix.run)
// from before the first of them starts until the run's daily log holds
// their rows. A run ended in between (killed, the machine stopped, its
// daily log not written) leaves the file: the next start looks for each
// drive's row in the daily logs of its log folder and names, by serial
// number, every drive that has none. Their numbers were handed out all the
// same; only their results are not known.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Notice.h"

struct NumberedDrive {
  int port = 0;  // 0-based, as the runs count them
  std::string serial, wwn;
  // The run may give the drive the serial number or WWN it kept (the keep
  // and inherit settings): its row is then told by its port alone. Else a
  // row is its own only where it carries its serial number or WWN, so a row
  // of another station's in a shared log folder, on the same port and of
  // the same second, is not taken for its.
  bool identityMayChange = false;
};

struct NumberedRun {
  std::string start;  // the START stamp the daily log's rows carry, "YYYY/MM/DD hh:mm:ss"
  std::filesystem::path logFolder;
  std::vector<NumberedDrive> drives;
  // The program folder the run was kept in (KeepNumberedRun notes it): a
  // log folder inside it moves with it, so the next start of a station
  // moved or copied since looks in its own.
  std::filesystem::path programFolder{};
};
// The log folder the run's rows are in now: inside the program folder it
// was kept in, the same place in this program folder.
std::filesystem::path LogFolderNow(const NumberedRun& run);

std::filesystem::path NumberedRunFile();
// Written whole before the drives start (atomically: a failed write leaves
// the file before as it was); removed once the daily log holds them.
platform::WriteResult KeepNumberedRun(const NumberedRun& run);
// The same, said as START's refusal where the file could not be written:
// no drive is to start unkept. Empty when kept.
std::string KeepNumberedRunForStart(const NumberedRun& run);
void ForgetNumberedRun();

std::string NumberedRunText(const NumberedRun& run);
std::optional<NumberedRun> ReadNumberedRun(const std::string& text);
// The drives of `run` with no row in the daily logs of its log folder
// written since `since` (kept leftovers of killed saves counted).
std::vector<NumberedDrive> DrivesWithoutRows(const NumberedRun& run, std::filesystem::file_time_type since);

// At start: the box that names the drives a run ended before its daily log
// left without a row; the file is removed once read. Nothing when there is
// none, or every drive has its row.
std::optional<platform::Notice> TellDrivesWithoutRows();
