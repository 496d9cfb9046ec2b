// A program folder's own record of what it handed out, which any program
// or person may have written: any bytes read as a record or as none, a
// record read back from its own text is the same record (every product's
// look and every file's name, whatever bytes they hold), and a record with
// any one byte changed reads as none and says why. The first byte chooses
// how the rest is taken: as the file's bytes, or as the lines before a check
// line written here, so the mutator reaches the lines behind the check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support/OneByteChanges.h"
#include "settings/CounterNote.h"
#include "settings/StationRecord.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Refused(std::string_view bytes) {
  const settings::StationRecordReading reading = settings::ReadStationRecord(bytes);
  return reading.record.empty() && !reading.problem.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string bytes = (data[0] & 1) ? settings::WithCheckLine(std::string(rest)) : std::string(rest);
  const settings::StationRecordReading reading = settings::ReadStationRecord(bytes);
  Check(reading.record.empty() || reading.problem.empty());
  if (!reading.problem.empty() || bytes.empty()) return 0;
  const std::string text = settings::StationRecordText(reading.record);
  const settings::StationRecordReading again = settings::ReadStationRecord(text);
  Check(again.problem.empty() && again.record == reading.record);
  Check(fuzzsupport::EveryOneByteChangeIsRefused(bytes, Refused));
  Check(fuzzsupport::EveryOneByteChangeIsRefused(text, Refused));
  return 0;
}
