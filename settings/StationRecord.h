#pragma once
// A program folder's own record of the next numbers its STARTs saved, per
// product and line, and the settings file it numbered them from last:
// "peltrix.counters" in the program folder. The line's record (in its
// settings file's lock file) keeps what any station saved on the line;
// this one keeps what this station handed out, so a line's file whose
// counter went back with its record (the lock file removed, both restored
// from a backup) is still compared with what went on this station's drives.
//
//   # <what the file is>
//   format=3
//   [YJ##########]
//   line=3f0c9a1e5b7d42c8a6e01f9b2d4c7e53
//   file=/srv/line 3/ZARODU.ini
//   SerialNum=0000000058
//   UID=000000058
//   check=0123ABCD
//
// A product is what its serial numbers look like (`SerialNumberLook`), not
// how the mask is spelled: YJ0######### with a counter of nine places and
// YJ########## with ten number the same serial numbers. A line is the
// identity its settings file carries; `file` only helps a remedy name where
// the line's file was. Bytes that are not letters or printable (a key's "["
// or "]", a line break in a name) are written as \xHH. Records of earlier
// versions name no line: "format=2" (products by look, with the file's path
// and its lock file's inode number) and none at all (products by the mask
// as spelled, read into looks). Their products are kept under no line.
// START compares with the product's numbers of every line and of none.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace settings {

struct StationCounters {
  std::optional<std::string> serial, uid;
  std::optional<std::string> file;  // the settings file they were numbered from last
  bool operator==(const StationCounters&) const = default;
};
struct StationKey {
  std::string look;  // what the serial numbers look like
  std::string line;  // the line's identity; empty: an earlier version's, of no known line
  auto operator<=>(const StationKey&) const = default;
};
using StationRecord = std::map<StationKey, StationCounters>;

struct StationRecordReading {
  StationRecord record;
  std::string problem;  // why bytes there are no record (empty when none were)
  // Why the file at the record's name is not taken as this station's (it
  // belongs to another user, or has a second name), with the mend alone on
  // the last line; empty when it is taken or missing.
  std::string notOurs;
};
StationRecordReading ReadStationRecord(std::string_view bytes);
std::string StationRecordText(const StationRecord& record);

// What the serial numbers of `mask` with a counter of `places` places look
// like, cut to `length` characters: its fixed characters at their places,
// '#' for the counter's and '%' for the time stamp's. Fixed zeros just
// before the counter are the counter's own leading zeros and are taken
// into it; `zerosTaken` says how many.
std::string SerialNumberLook(std::string_view mask, size_t places, size_t length, size_t* zerosTaken = nullptr);
// Whether serial numbers of the two looks may be the same: unless a place
// fixed in both holds another character, whatever the counters reach.
bool LooksMayMeet(std::string_view a, std::string_view b);

// The highest numbers this station handed out for the product `look`, on
// any line or of none (a number it handed out is not handed out again
// without the operator's word, whatever line the file carries), and the
// file the highest serial number was handed out from.
StationCounters StationNumbersOf(const StationRecord& record, const std::string& look);
// START's save: the product's entries folded into the line's one, which
// names `file` and is returned for its next numbers.
StationCounters& TakenForTheLine(StationRecord& record, const std::string& look, const std::string& line,
                                 const std::string& file);

// "<program folder>/peltrix.counters".
std::filesystem::path StationRecordFile();
// The record as the file holds it (no file: none). A file larger than any
// record is damaged, not read. It is opened without following a link, and
// a file that is not the station's own is not read but told in `notOurs`.
StationRecordReading ReadStationRecordFile();
// Why START could not write the record (not a regular file, a link that
// leads nowhere, a folder this user may not write): nothing when it can.
std::optional<std::string> StationRecordUnwritable();
// Written as a new file renamed over the old one; false with `error` set.
bool WriteStationRecordFile(const StationRecord& record, std::string* error);

}  // namespace settings
