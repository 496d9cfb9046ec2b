// A settings file's lock file, which any program or person may have
// written: any bytes read as a note or as none, a note read back from its
// own text is the same note, and a note with any one byte changed (a case,
// a digit of its check, its last line end) reads as no note and says why:
// the check is what keeps a damaged note from setting the counters' floor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support/OneByteChanges.h"
#include "settings/CounterNote.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Refused(std::string_view bytes) {
  const settings::CounterNoteReading reading = settings::ReadCounterNote(bytes);
  return !reading.note && !reading.problem.empty();
}

// A note read from `bytes` is written back whole: every line it holds
// (file=, lockfile=, the counters) reads back the same.
void CheckNote(std::string_view bytes) {
  const settings::CounterNoteReading reading = settings::ReadCounterNote(bytes);
  if (!reading.note) return;
  const std::string text = settings::CounterNoteText(*reading.note);
  const settings::CounterNoteReading again = settings::ReadCounterNote(text);
  Check(again.note && *again.note == *reading.note);
  Check(fuzzsupport::EveryOneByteChangeIsRefused(bytes, Refused));
  Check(fuzzsupport::EveryOneByteChangeIsRefused(text, Refused));
}

}  // namespace

// The input as the lock file's bytes, and as the lines of a note that end
// with their own check line: a change the fuzzer makes to a line then still
// passes the check, so the note's lines are read whatever they hold.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckNote(bytes);
  CheckNote(settings::WithCheckLine(std::string(bytes)));
  return 0;
}
