#pragma once
// A program folder's own record of the next numbers its STARTs saved, per
// product, and the settings file it numbered them from: "peltrix.counters"
// in the program folder. The settings file's lock file keeps what any
// station saved to that file; this one keeps what this station handed out
// whatever file it numbered from, so a file whose counter went back with
// its lock file (removed, or restored from a backup), another copy of the
// settings (Save INI to another name, a link that became a file, a station
// folder copied whole), is still compared with what went on this station's
// drives.
//
//   # <what the file is>
//   format=2
//   [YJ##########]
//   file=/srv/line 3/ZARODU.ini
//   lockfile=1234567
//   SerialNum=0000000058
//   UID=000000058
//   check=0123ABCD
//
// A product is what its serial numbers look like (`SerialNumberLook`), not
// how the mask is spelled: YJ0######### with a counter of nine places and
// YJ########## with ten number the same serial numbers. `file` is the end
// of the settings path's links and `lockfile` the inode number of its lock
// file, so one file reached by another path (a folder renamed, a share
// mounted elsewhere) is still that file. Bytes that are not letters or
// printable (a key's "[" or "]", a line break in a name) are written as
// \xHH. A record without the format line was written by the earlier
// version, whose products are masks as spelled; it is read into looks.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace settings {

struct StationCounters {
  std::optional<std::string> serial, uid;
  std::optional<std::string> file;   // the settings file they were numbered from
  std::optional<uint64_t> lockFile;  // the inode number of that file's lock file
  bool operator==(const StationCounters&) const = default;
};
using StationRecord = std::map<std::string, StationCounters>;  // by what the serial numbers look like

struct StationRecordReading {
  StationRecord record;
  std::string problem;  // why bytes there are no record (empty when none were)
};
StationRecordReading ReadStationRecord(std::string_view bytes);
std::string StationRecordText(const StationRecord& record);

// What the serial numbers of `mask` with a counter of `places` places look
// like, cut to `length` characters: its fixed characters at their places,
// '#' for the counter's and '%' for the time stamp's. Fixed zeros just
// before the counter are the counter's own leading zeros and are taken
// into it; `zerosTaken` says how many.
std::string SerialNumberLook(std::string_view mask, size_t places, size_t length, size_t* zerosTaken = nullptr);

// "<program folder>/peltrix.counters".
std::filesystem::path StationRecordFile();
// The record as the file holds it (no file: none). A file larger than any
// record is damaged, not read.
StationRecordReading ReadStationRecordFile();
// Why START could not write the record (not a regular file, a link that
// leads nowhere, a folder this user may not write): nothing when it can.
std::optional<std::string> StationRecordUnwritable();
// Written as a new file renamed over the old one; false with `error` set.
bool WriteStationRecordFile(const StationRecord& record, std::string* error);

}  // namespace settings
