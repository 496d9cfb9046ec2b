// The drives a run numbered, read back from peltrix.run at the next start
// (run/production/RunJournal), against a daily log the input makes in a
// scratch log folder. Besides memory errors it checks what the start
// relies on: a journal read back is written again as the same drives (a
// value a row could not hold written empty), so a run kept is the run
// read; and a drive is named as having no row exactly when no row of the
// log has its port and START and, unless its identity may have changed,
// its serial number or WWN, as the row's own fields say.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/support/Scratch.h"
#include "run/production/RunJournal.h"

namespace {

namespace fs = std::filesystem;
using fuzzsupport::Check;

const fs::path& Folder() {
  static const fs::path folder = fuzzsupport::ScratchFolder("run-journal");
  return folder;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream row(line);
  for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
  return fields;
}

// Whether a line of the daily log, read as the rule reads rows, is the drive's.
bool HasRow(const std::string& log, const NumberedRun& run, const NumberedDrive& d) {
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> f = Split(line);
    if (f.size() < 5 || f[2] != run.start || std::atoi(f[1].c_str()) != d.port + 1) continue;
    const std::string wwn = f.size() > 5 ? f[5] : std::string();
    if (d.identityMayChange || (d.serial.empty() && d.wwn.empty())) return true;
    if ((!d.serial.empty() && f[4] == d.serial) || (!d.wwn.empty() && wwn == d.wwn)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string journal = in.ConsumeRandomLengthString(2048);
  const std::string log = in.ConsumeRemainingBytesAsString();
  std::optional<NumberedRun> run = ReadNumberedRun(journal);
  if (!run) return 0;
  const std::optional<NumberedRun> again = ReadNumberedRun(NumberedRunText(*run));
  Check(again.has_value());
  Check(again->start == run->start && again->drives.size() == run->drives.size());
  for (size_t i = 0; i < run->drives.size(); ++i) {
    const NumberedDrive &was = run->drives[i], &now = again->drives[i];
    Check(now.port == was.port && now.identityMayChange == was.identityMayChange);
    Check(now.serial == was.serial || now.serial.empty());
    Check(now.wwn == was.wwn || now.wwn.empty());
  }
  const fs::path& folder = Folder();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
  fuzzsupport::WriteBytes(folder / "20261218_000.txt", log);
  run->logFolder = folder;
  const std::vector<NumberedDrive> lacking = DrivesWithoutRows(*run, fs::file_time_type::min());
  size_t at = 0;
  for (const NumberedDrive& d : run->drives) {
    const bool named = at < lacking.size() && lacking[at].port == d.port && lacking[at].serial == d.serial &&
                       lacking[at].wwn == d.wwn && lacking[at].identityMayChange == d.identityMayChange;
    Check(named == !HasRow(log, *run, d));
    if (named) ++at;
  }
  Check(at == lacking.size());
  return 0;
}
