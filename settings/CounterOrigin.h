#pragma once
// Where the two counters that number the drives got their values: the serial
// counter ([DeviceSetting] SerialNum) and the UID counter ([DeviceSetting]
// UID). A counter the settings load did not read as the file wrote it (a
// reader's rule changed it, it was cut to its places, its key was missing)
// would hand out the same numbers on every station whose file was damaged;
// one that stepped past its last number has wrapped round to numbers handed
// out before. Neither hands out a number until the operator sets it or a
// load reads a good one. Process-wide, UI thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "settings/ApIniState.h"
#include "settings/SectionIo.h"

namespace settings {

enum class CounterId { Serial, Uid };

struct CounterOrigin {
  bool madeUp = false;   // the record does not hold what the file wrote
  bool wrapped = false;  // it stepped past its last number round to zeros
  // While made up: the file's text (nothing when the key was missing) and
  // what the counter became.
  std::optional<std::string> held;
  std::string became;
};

CounterOrigin& OriginOf(CounterId id);
// "[DeviceSetting] SerialNum" or "[DeviceSetting] UID".
std::string CounterName(CounterId id);
inline bool HandsOutNumbers(const CounterOrigin& origin) { return !origin.madeUp && !origin.wrapped; }

// The counter's places: the serial counter's are the serial length less the
// mask's fixed and time-stamp characters (at most 21; nothing when none is
// left, and the counter is kept as it is), the UID's 9.
std::optional<size_t> CounterPlaces(CounterId id, const AP_INIState_t& state);
// `text` fitted to `places`: zeros before it, or its last `places` characters.
std::string FitDigits(std::string_view text, size_t places);

// After a load of the tool text into the records: forgets what the last load
// noted and notes each counter that the record, fitted to its places as
// applying the flash part fits it, does not hold as the file wrote it (zeros
// before the number aside), also in `findings` for the load's box. A missing
// counter key is told there and not among the missing keys: no save fills
// it in. A settings file that is not there at all notes nothing.
void NoteLoadedCounters(LoadFindings& findings, bool fileMissing);

// A fit of the process record's counter to its places that changed more
// than the zeros before the number: the counter is made up from then on.
void NoteFittedCounter(CounterId id, std::string_view before, std::string_view after);

// The operator typed the counter: its numbers are handed out as it stands.
void CounterSetByOperator(CounterId id);

// What a save writes for a counter's key, given the field's text: nothing
// while the counter is made up (the file keeps its own text, so the next
// load finds it again); after a wrap the number it reached, one place more
// than it has ("1" and the zeros), which no load reads as written either.
std::optional<std::string> CounterTextToWrite(const KeyRow& row, std::string value);

}  // namespace settings
