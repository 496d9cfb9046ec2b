/*
 * Tracks whether the serial and UID counters in the process record still match what the settings
 * file wrote. NoteLoadedCounters must run after a load: it resets both origins and compares the
 * file's text with the fitted record. NoteFittedCounter may mark a counter later, and
 * CounterSetByOperator clears the marks. CounterTextToWrite reads them at save time to decide what
 * reaches the file. All of them share gOrigins without a lock.
 */
#include "settings/CounterOrigin.h"

#include <algorithm>
#include <cstring>

#include "base/Logger.h"
#include "settings/IniEngine.h"
#include "settings/RecordView.h"

namespace settings {
namespace {

constexpr const char* kCounterSection = "DeviceSetting";
constexpr size_t kUidPlaces = 9;

CounterOrigin gOrigins[2];

const char* CounterKey(CounterId id) { return id == CounterId::Serial ? "SerialNum" : "UID"; }

template <size_t N>
std::string_view CounterFieldText(const char (&field)[N]) {
  // A field filled to its last byte has no terminator, so the length is bounded by the array.
  return {field, strnlen(field, N)};
}

std::string_view RecordText(CounterId id, const AP_INIState_t& state) {
  return id == CounterId::Serial ? CounterFieldText(state.SerialNum) : CounterFieldText(state.UID);
}

std::string_view WithoutLeadingZeros(std::string_view text) {
  const size_t first = text.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// The file wrote this number: the same digits, zeros before them aside. An
// empty text holds no number.
bool SameNumber(std::string_view held, std::string_view now) {
  // "5" equals "000000005", and "0" equals "000" since both strip to nothing. An empty `held` must
  // be refused first, or it would match a counter of zeros.
  return !held.empty() && WithoutLeadingZeros(held) == WithoutLeadingZeros(now);
}

std::string FittedCounter(CounterId id, const AP_INIState_t& state) {
  const std::string_view text = RecordText(id, state);
  const std::optional<size_t> places = CounterPlaces(id, state);
  return places ? FitDigits(text, *places) : std::string(text);
}

std::string CounterFinding(CounterId id, const CounterOrigin& origin) {
  const std::string held = !origin.held ? "had no such key" : origin.held->empty() ? "held an empty value" : "held " + *origin.held;
  return CounterName(id) + ": the file " + held + ", it became " + origin.became;
}

void NoteMadeUp(CounterId id, std::optional<std::string> held, std::string became) {
  CounterOrigin& origin = OriginOf(id);
  origin.madeUp = true;
  origin.held = std::move(held);
  origin.became = std::move(became);
  MptDbgPrint("%s is not as the settings file wrote it: no number is handed out from it until it is set\n",
              CounterFinding(id, origin).c_str());
}

}  // namespace

CounterOrigin& OriginOf(CounterId id) { return gOrigins[id == CounterId::Serial ? 0 : 1]; }

std::string CounterName(CounterId id) { return std::string("[") + kCounterSection + "] " + CounterKey(id); }

std::optional<size_t> CounterPlaces(CounterId id, const AP_INIState_t& state) {
  if (id == CounterId::Uid) return kUidPlaces;
  const std::string_view mask = CounterFieldText(state.SerialNum_String);
  const auto stamps = static_cast<int>(std::count(mask.begin(), mask.end(), '%'));
  const auto places = static_cast<int>(std::count(mask.begin(), mask.end(), '#'));
  // Only the # characters leave the sum. With a length of 20 and the mask "AB%%####", 2 are fixed
  // and 2 are stamps, so the counter has 16 places, not 4.
  const int fixed = static_cast<int>(mask.size()) - places - stamps;
  const int counter = state.iSNLength - fixed - stamps;
  if (counter < 1) return std::nullopt;
  // The cap leaves room for the terminator in SerialNum.
  return static_cast<size_t>(std::min(counter, static_cast<int>(sizeof state.SerialNum) - 1));
}

// With 3 places "7" becomes "007" and "12345" becomes "345"; the cut drops the leading digits,
// which changes the number.
std::string FitDigits(std::string_view text, size_t places) {
  if (text.size() < places) return std::string(places - text.size(), '0') + std::string(text);
  return std::string(text.substr(text.size() - places));
}

void NoteLoadedCounters(LoadFindings& findings, bool fileMissing) {
  for (CounterId id : {CounterId::Serial, CounterId::Uid}) {
    // The reset comes before the missing-file test, so marks of an earlier load do not survive it.
    OriginOf(id) = {};
    if (fileMissing) continue;
    std::optional<std::string> held = IniGetValueText(kCounterSection, CounterKey(id));
    std::string became = FittedCounter(id, ProcessSettingsRecord());
    if (held && SameNumber(*held, became)) continue;
    const std::string key = CounterName(id);
    std::erase(findings.missingKeys, key);
    // This moves both texts into the origin, so the finding below is built from there.
    NoteMadeUp(id, std::move(held), std::move(became));
    findings.madeUpCounters.push_back(CounterFinding(id, OriginOf(id)));
  }
}

void NoteFittedCounter(CounterId id, std::string_view before, std::string_view after) {
  // A counter already made up keeps its first `held` text, the one that came from the file.
  if (SameNumber(before, after) || OriginOf(id).madeUp) return;
  NoteMadeUp(id, std::string(before), std::string(after));
}

void CounterSetByOperator(CounterId id) {
  CounterOrigin& origin = OriginOf(id);
  if (HandsOutNumbers(origin)) return;
  MptDbgPrint("%s set by the operator\n", CounterName(id).c_str());
  origin = {};
}

std::optional<std::string> CounterTextToWrite(const KeyRow& row, std::string value) {
  // Every key other than SerialNum is taken as the UID, so only the two counter rows may be
  // passed.
  const CounterOrigin& origin = OriginOf(row.key == CounterKey(CounterId::Serial) ? CounterId::Serial : CounterId::Uid);
  if (origin.madeUp) return std::nullopt;
  // A UID of nine zeros is written as "1000000000". The next load fits that back to nine zeros,
  // sees a different number and marks the counter made up.
  if (origin.wrapped) return "1" + value;
  return value;
}

}  // namespace settings
