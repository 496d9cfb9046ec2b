#pragma once
// The line test's operator at a station's window (peltrix-lineoperator,
// tools/LineOperator.cpp), started as the program starts in a station's
// job folder: the program's windows offscreen on the job's simulated bench,
// START clicked once the drives are found, the program's boxes read and
// answered as the words say:
//   --answer yes|no   the answer to the first question box (No without it)
//   --expect <text>   a text the first question must hold (repeatable)
// Its output (standard output and error) holds a line "== operator: ..."
// for each step and each box's text between "==== box" and "==== end of box".
#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "ChildProgram.h"

namespace station_operator {

// How the operator ends.
enum Ending : int {
  kRunEnded = 0,            // a run began and ended, its result files written
  kNoRun = 2,               // START refused (a box told why, or No answered), or result files not written
  kUnexpectedQuestion = 3,  // the first question lacked an expected text (answered No), or none came
  kNothingHappened = 4,     // no step for three minutes (more when loaded): the operator ended, the program too
};

// The operator's start in `station`, placed in its job folder beside the
// program (only one of them runs on a folder at a time).
inline child_program::Start OperatorStart(const child_program::Folders& station, const std::vector<std::string>& words,
                                          const std::filesystem::path& output) {
  child_program::Start start;
  start.program = child_program::PlaceProgram(station.job, PELTRIX_LINE_OPERATOR);
  start.words = words;
  start.folders = station;
  start.env = {std::string("PELTRIX_SIM_WORLD=") + PELTRIX_JOB_WORLD, "PELTRIX_SIM_SPEEDUP=20"};
  start.output = output;
  return start;
}

// The serial numbers of the drives that passed, sorted, from the names of
// their result files in `logFolder`.
inline std::vector<std::string> SortedPassedSerials(const std::filesystem::path& logFolder) {
  std::vector<std::string> serials;
  const std::regex name(R"(MP_(.*)_\d{8}_\d{6}_PASS(\(\d+\))?\.log)");
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(logFolder, ec)) {
    std::smatch m;
    const std::string file = entry.path().filename().string();
    if (std::regex_match(file, m, name)) serials.push_back(m[1].str());
  }
  std::sort(serials.begin(), serials.end());
  return serials;
}

}  // namespace station_operator
