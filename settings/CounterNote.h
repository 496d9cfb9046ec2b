#pragma once
// The line's record, kept in its settings file's lock file: which line it
// is (the identity its settings file carries), where the line's file was
// when a START last saved there, the lock file it was written to, and the
// next numbers of the serial and UID counters that START saved. Every
// station and every restart reads it there, so a counter set back below it
// is seen whether or not a copy of the program ran when it was set.
//
//   # <what the file is>
//   line=3f0c9a1e5b7d42c8a6e01f9b2d4c7e53
//   file=/srv/line 3/ZARODU.ini
//   seat=1234567@1797379501324971469
//   SerialNum=0000000005
//   UID=000000005
//   check=0123ABCD
//
// `seat` is the lock file's inode number and birth time when it was
// written (platform/FileSeat): a record copied along with its lock file, or
// restored, or moved to another file system, sits elsewhere. A record left
// behind by a move of the line says where the line went (`movedto=`) and
// the seat of the lock file there then (`movedseat=`). A START's save that
// gives the settings file another line (a new line, a copy made a line of
// its own) first notes that line here (`to=`) with the seat of this lock
// file (`toseat=`), then writes the file, then the record: a save cut short
// between them is known by it, on this lock file only. An
// earlier version wrote `lockfile=<inode number>` and no line; it reads as
// a seat without a birth time. The check is a hash of the lines before it:
// a note cut short by a crash, or any other bytes, reads as no note.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileSeat.h"

namespace settings {

struct CounterNote {
  std::optional<std::string> serial, uid;
  std::optional<std::string> line;          // the line's identity
  std::optional<std::string> file;          // the line's settings file, as the station that wrote it reached it
  std::optional<platform::FileSeat> seat;   // the lock file it was written to
  std::optional<std::string> movedTo;       // the line moved to this file
  std::optional<platform::FileSeat> movedSeat;  // the lock file there when it moved
  std::optional<std::string> to;            // the line a START's save is giving the settings file
  std::optional<platform::FileSeat> toSeat;  // the lock file `to` was noted in
  bool operator==(const CounterNote&) const = default;
};

struct CounterNoteReading {
  std::optional<CounterNote> note;  // nothing: the lock file holds no note
  std::string problem;              // why bytes there are no note (empty when none were)
};
CounterNoteReading ReadCounterNote(std::string_view bytes);

// The note's text; a value that is not letters and digits, a line that is
// no line's identity and a file name with a line break are left out.
std::string CounterNoteText(const CounterNote& note);

// A text that ends with a check line of the lines before it (the note's,
// and other records kept the same way): the text with it, and those lines
// of bytes that end with their check (nothing: cut short, or not written so).
std::string WithCheckLine(std::string body);
std::optional<std::string_view> CheckedLines(std::string_view bytes, std::string& problem);
// A counter's value as the records keep it: 1 to 32 letters and digits.
bool IsCounterValue(std::string_view value);
// A counter's number below another's, decimal or hexadecimal alike (digits
// sort before letters): by length without the zeros before, then by place.
bool CounterBelow(std::string_view counter, std::string_view other);
// The higher of two counters; either may be missing.
const std::optional<std::string>& HigherCounter(const std::optional<std::string>& a, const std::optional<std::string>& b);
// A line's identity: 32 lower-case hexadecimal digits.
bool IsLineId(std::string_view value);
// A seat as the records write it ("<inode>" or "<inode>@<birth ns>"), and
// read back; nothing when it is none.
std::string SeatText(const platform::FileSeat& seat);
std::optional<platform::FileSeat> ReadSeat(std::string_view value);

}  // namespace settings
