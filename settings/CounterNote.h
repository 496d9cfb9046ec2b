#pragma once
// The note kept in a settings file's lock file: the next numbers of the
// serial and UID counters that a START saved to that file last. Every
// station and every restart reads it there, so a counter set back below it
// is seen whether or not a copy of the program ran when it was set.
//
//   # <what the file is>
//   file=/srv/line 3/ZARODU.ini
//   lockfile=1234567
//   SerialNum=0000000005
//   UID=000000005
//   check=0123ABCD
//
// `file` and `lockfile` (the lock file's inode number) say whose note it
// is: a lock file copied from another folder names another file and is
// another inode; one reached by another path (a folder renamed, a share
// mounted elsewhere) is the same inode. A note written before they were
// kept has neither. The check is a hash of the lines before it: a note cut
// short by a crash, or any other bytes, reads as no note.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace settings {

struct CounterNote {
  std::optional<std::string> serial, uid;
  std::optional<std::string> file;    // the settings file it was written for
  std::optional<uint64_t> lockFile;  // the inode number of the lock file it was written to
  bool operator==(const CounterNote&) const = default;
};

struct CounterNoteReading {
  std::optional<CounterNote> note;  // nothing: the lock file holds no note
  std::string problem;              // why bytes there are no note (empty when none were)
};
CounterNoteReading ReadCounterNote(std::string_view bytes);

// The note's text; a value that is not letters and digits, and a file
// name with a line break, is left out.
std::string CounterNoteText(const CounterNote& note);

// A text that ends with a check line of the lines before it (the note's,
// and other records kept the same way): the text with it, and those lines
// of bytes that end with their check (nothing: cut short, or not written so).
std::string WithCheckLine(std::string body);
// A counter's value as the records keep it: 1 to 32 letters and digits.
bool IsCounterValue(std::string_view value);
// A counter's number below another's, decimal or hexadecimal alike (digits
// sort before letters): by length without the zeros before, then by place.
bool CounterBelow(std::string_view counter, std::string_view other);
// An inode number as the records write it; nothing when it is none.
std::optional<uint64_t> InodeNumber(std::string_view value);
std::optional<std::string_view> CheckedLines(std::string_view bytes, std::string& problem);

}  // namespace settings
