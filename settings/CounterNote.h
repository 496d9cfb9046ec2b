#pragma once
// The note kept in a settings file's lock file: the next numbers of the
// serial and UID counters that a START saved to that file last. Every
// station and every restart reads it there, so a counter set back below it
// is seen whether or not a copy of the program ran when it was set.
//
//   # <what the file is>
//   SerialNum=0000000005
//   UID=000000005
//   check=0123ABCD
//
// The check is a hash of the lines before it: a note cut short by a crash,
// or any other bytes, reads as no note.
#include <optional>
#include <string>
#include <string_view>

namespace settings {

struct CounterNote {
  std::optional<std::string> serial, uid;
  bool operator==(const CounterNote&) const = default;
};

struct CounterNoteReading {
  std::optional<CounterNote> note;  // nothing: the lock file holds no note
  std::string problem;              // why bytes there are no note (empty when none were)
};
CounterNoteReading ReadCounterNote(std::string_view bytes);

// The note's text; a value that is not letters and digits is left out.
std::string CounterNoteText(const CounterNote& note);

}  // namespace settings
