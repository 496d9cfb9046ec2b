// A settings file's lock file, which any program or person may have
// written: any bytes read as a note or as none, and a note read back from
// its own text is the same note.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/CounterNote.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const settings::CounterNoteReading reading =
      settings::ReadCounterNote(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!reading.note) return 0;
  const settings::CounterNoteReading again = settings::ReadCounterNote(settings::CounterNoteText(*reading.note));
  if (!again.note || !(*again.note == *reading.note)) std::abort();
  return 0;
}
