#pragma once
// A program folder's own record of the next numbers its STARTs saved, per
// product: "peltrix.counters" in the program folder. The settings file's
// lock file keeps what any station saved to that file; this one keeps what
// this station handed out whatever file it numbered from, so a file whose
// counter went back with its lock file (removed, or restored from a
// backup), or another copy of the settings (Save INI to another name), is
// still compared with what went on this station's drives.
//
//   # <what the file is>
//   [YJ##########]
//   SerialNum=0000000058
//   UID=000000058
//   check=0123ABCD
//
// A product is its serial mask ([DeviceSetting] SerialString): a file for
// another product numbers other serial numbers and is not compared.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace settings {

struct StationCounters {
  std::optional<std::string> serial, uid;
  bool operator==(const StationCounters&) const = default;
};
using StationRecord = std::map<std::string, StationCounters>;  // by product

struct StationRecordReading {
  StationRecord record;
  std::string problem;  // why bytes there are no record (empty when none were)
};
StationRecordReading ReadStationRecord(std::string_view bytes);
std::string StationRecordText(const StationRecord& record);

// "<program folder>/peltrix.counters".
std::filesystem::path StationRecordFile();
// The record as the file holds it (no file: none).
StationRecordReading ReadStationRecordFile();
// Written as a new file renamed over the old one; false with `error` set.
bool WriteStationRecordFile(const StationRecord& record, std::string* error);

}  // namespace settings
