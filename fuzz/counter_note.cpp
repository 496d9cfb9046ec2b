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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const settings::CounterNoteReading reading = settings::ReadCounterNote(bytes);
  if (!reading.note) return 0;
  const std::string text = settings::CounterNoteText(*reading.note);
  const settings::CounterNoteReading again = settings::ReadCounterNote(text);
  Check(again.note && *again.note == *reading.note);
  Check(fuzzsupport::EveryOneByteChangeIsRefused(bytes, Refused));
  Check(fuzzsupport::EveryOneByteChangeIsRefused(text, Refused));
  return 0;
}
