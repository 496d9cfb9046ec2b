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

#include "settings/CounterNote.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Every place of an accepted note changed once to its other case (or the
// byte 32 away) and once to a value that moves with the place and the
// note, so that different notes try different values at each place.
void CheckEveryOneByteChangeIsRefused(std::string_view note) {
  uint8_t spread = 0;
  for (char c : note) spread = static_cast<uint8_t>(spread * 31 + static_cast<uint8_t>(c));
  std::string changed(note);
  for (size_t at = 0; at < changed.size(); ++at) {
    const char kept = changed[at];
    const uint8_t moved = static_cast<uint8_t>(spread + at * 7);
    for (const uint8_t flip : {uint8_t{0x20}, static_cast<uint8_t>(moved == 0 ? 1 : moved)}) {
      changed[at] = static_cast<char>(static_cast<uint8_t>(kept) ^ flip);
      const settings::CounterNoteReading reading = settings::ReadCounterNote(changed);
      Check(!reading.note && !reading.problem.empty());
    }
    changed[at] = kept;
  }
}

// A note read from `bytes` is written back whole: every line it holds
// (file=, lockfile=, the counters) reads back the same.
void CheckNote(std::string_view bytes) {
  const settings::CounterNoteReading reading = settings::ReadCounterNote(bytes);
  if (!reading.note) return;
  const std::string text = settings::CounterNoteText(*reading.note);
  const settings::CounterNoteReading again = settings::ReadCounterNote(text);
  Check(again.note && *again.note == *reading.note);
  CheckEveryOneByteChangeIsRefused(bytes);
  CheckEveryOneByteChangeIsRefused(text);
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
