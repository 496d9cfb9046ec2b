#pragma once
// The two counters that number the drives, the serial counter
// ([DeviceSetting] SerialNum) and the UID counter ([DeviceSetting] UID), and
// every rule about them. The settings file is their one owner: START takes
// them from the file the settings path leads to at that moment, under that
// file's lock, by the load's own reading, fit and check; only START's save,
// a save of a value the operator set and a save to another file write the
// program's value into the file, every other save writes them as the file
// holds them then. Stations that share one file (through symbolic links)
// therefore never hand out a number twice, and no save sets the file's
// counters back. UI thread.
//
// A counter the file does not hold as written (a reader's rule changed it,
// it was cut to its places, its key is missing) would hand out the numbers
// of another station; one that stepped past its last number has wrapped
// round to numbers handed out before; one below the next number a START
// saved there (noted in the file's lock file, platform/FileLock, where every
// station and every restart reads it) was set back. None of them hands out
// a number until the operator sets the counter.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/FileLock.h"
#include "settings/ApIniState.h"
#include "settings/CounterLine.h"
#include "settings/SectionIo.h"
#include "settings/ToolSettings.h"

namespace settings {

enum class CounterId { Serial, Uid };

struct CounterOrigin {
  bool madeUp = false;         // the record does not hold what the file wrote
  bool wrapped = false;        // it stepped past its last number round to zeros
  bool setByOperator = false;  // typed on the Device Setting page and not saved yet
  // While made up: the file's text (nothing when the key was missing) and
  // what the counter became.
  std::optional<std::string> held;
  std::string became;
};

CounterOrigin& OriginOf(CounterId id);
// "[DeviceSetting] SerialNum" or "[DeviceSetting] UID".
std::string CounterName(CounterId id);
// The counter as the operator finds it: the Device Setting page's label
// beside the key, "\"Start SN\" ([DeviceSetting] SerialNum)".
std::string CounterShownName(CounterId id);
inline bool HandsOutNumbers(const CounterOrigin& origin) { return !origin.madeUp && !origin.wrapped; }

// The counter's places: the serial counter's are the serial length less the
// mask's fixed and time-stamp characters (at most 21; nothing when none is
// left, and the counter is kept as it is), the UID's 9.
std::optional<size_t> CounterPlaces(CounterId id, const AP_INIState_t& state);
// `text` fitted to `places`: zeros before it, or its last `places` characters.
std::string FitDigits(std::string_view text, size_t places);

// The load's reading of a counter's text in the file (nothing: the key is
// missing): the reader's cut to its field, the decimal rule and the fit to
// the places `state` gives. Read as written when the result is the same
// number (zeros before it aside).
struct CounterReading {
  std::string became;
  bool asWritten = false;
};
CounterReading ReadCounterText(CounterId id, const std::optional<std::string>& held, const AP_INIState_t& state);

// After a load of the tool text into the records: forgets what the last load
// noted and notes each counter that the file does not hold as written, also
// in `findings` for the load's box. A missing counter key is told there and
// not among the missing keys: no save fills it in. A settings file that is
// not there at all notes nothing.
void NoteLoadedCounters(LoadFindings& findings, bool fileMissing);

// A fit of the process record's counter to its places that changed more
// than the zeros before the number: the counter is made up from then on.
void NoteFittedCounter(CounterId id, std::string_view before, std::string_view after);

// The operator typed the counter: its numbers are handed out as it stands,
// and the next save writes it.
void CounterSetByOperator(CounterId id);
// The operator's edit is back at the text the window showed: the counter
// is the file's again, as it was before the typing.
void CounterTypingUndone(CounterId id);

// What a save writes for a counter's key, given the field's text (the key
// table's hook). START's save and a counter the operator set: the field's
// text; nothing while it is made up (the file keeps its own text); after a
// wrap the number it reached, one place more than it has ("1" and the
// zeros), which no load reads as written either. Every other save: the
// counter as the file holds it now.
std::optional<std::string> CounterTextToWrite(const KeyRow& row, std::string value);

// --- the program's counters over a file's ----------------------------------
//
// The program's counters were last taken from one file: the one loaded, or
// the one START held. A save to any other file (Save INI elsewhere) writes
// the program's counters, as a typed counter is written, until it is saved
// once; the saved file is then theirs. No save and no START writes a
// program's counter below the one the file holds without the operator's
// word: until it is given the file keeps its higher counter.

// `wasThere`: the counters were read from the file, not the defaults of a
// missing one; a file read once is not made anew from the program's counters.
// `line`: the line the file carried, which a save of the counters to
// another file carries too (such a file is a copy of the line's counters).
void NoteCountersTakenFrom(const std::filesystem::path& file, bool wasThere, const LineKeys& line);

// Where a number handed out from a file is kept: the file's own counter,
// the file's record (the next numbers a START saved there, in its lock
// file) and this station's record (settings/StationRecord).
enum class HandedOutBy { File, FileRecord, Station };

struct CounterBelowFile {
  CounterId id;
  bool typed = false;   // typed on the Device Setting page
  std::string written;  // the program's counter
  std::string inFile;   // the higher number handed out
  HandedOutBy by = HandedOutBy::File;
  bool fileOwn = false;  // `written` is the file's own counter, set back
  std::optional<std::string> fileHolds;  // the file's counter, when `inFile` is a record's
  std::optional<std::string> stationFile;  // Station: the other file this station handed it out from
};
struct CountersBelowFile {
  std::filesystem::path file;
  std::vector<CounterBelowFile> counters;
  std::string product;  // the serial mask
  // START's file or record is not the line's own (a copy, a record copied,
  // moved or restored), which only the operator's Yes takes on.
  std::optional<LineFinding> line{};
  bool empty() const { return counters.empty() && !line; }
};

// The counters a save to `file` would write from the program below the
// higher of those the file and its record hold now (the Save INI
// command's check before it saves).
CountersBelowFile CountersASaveSetsBack(const std::filesystem::path& file);
// The operator's word: the counters are written as they are while what
// they were shown against holds the same values, and only while the word
// lives. Kept for the one START's hold or the one save it was asked for: a
// later set-back to the same values (the same backup restored again) is
// asked about again. A new word replaces the one before.
class CountersConfirmed {
 public:
  CountersConfirmed() = default;
  explicit CountersConfirmed(unsigned word) : word_(word) {}
  ~CountersConfirmed();
  CountersConfirmed(CountersConfirmed&& other) noexcept;
  CountersConfirmed& operator=(CountersConfirmed&& other) noexcept;

 private:
  unsigned word_ = 0;  // which word this is; 0: none
};
[[nodiscard]] CountersConfirmed ConfirmCountersBelowFile(const CountersBelowFile& below);

// The question before START numbers from counters below what was handed
// out (typed, or the file's set back), or from a file or record that is not
// the line's own, and the refusal where nobody can be asked.
std::string BelowHandedOutQuestion(const CountersBelowFile& below);
std::string BelowHandedOutRefusal(const CountersBelowFile& below);
// The question before Save INI writes counters below the file's.
std::string SaveSetsBackQuestion(const CountersBelowFile& below);

}  // namespace settings

// START's hold on the counters of the settings file `file` leads to now:
// its lock, with the file's counters taken into the record by the load's
// rules (a counter the operator set stays). Until the hold ends, the saves
// write the record's counters (START's save), and only while the settings
// path still leads to that file and it still holds the counters taken: a
// file another program changed meanwhile refuses the save. Refused (nothing
// taken, the text is START's whole box) when the lock is not had within the
// wait, the file cannot be read, it or its lock file has more than one hard
// link, the lock file may not be written, this station's record cannot be
// written, the file or record is not the line's own (settings/CounterLine),
// or a counter START would number from is below the highest handed out:
// the file's (for a typed one), the line's record's or this station's.
struct CounterHold {
  SettingsResult result;
  std::shared_ptr<void> held;  // the lock and START's save
  // Refused for counters below what was handed out: the operator may
  // confirm them and START hold again.
  settings::CountersBelowFile below{};
  // Held, and a record that was damaged: told once in a box.
  std::string notice{};
};
CounterHold HoldCountersOfFile(const std::filesystem::path& file);

// The first whole load of a settings file gives a file that carries no
// line its line, as START's save would, so a copy made before its first
// START is told as one (every save follows a load of the file it writes). A file START has to ask about, one not there, one with
// more than one hard link or on a way another user could point elsewhere
// (both refuse START, with their mend) are left as they are. Why, for the
// load's box, when the line could not be given.
std::optional<std::string> GiveFileItsLine(const std::filesystem::path& file);

// A save's hold on the counters of the file it writes: the file's lock and
// its counters as it holds them now, which the key table's hook writes.
// Refused when the lock is not had, the file cannot be read or has more
// than one hard link, and, inside START's hold, when the file is not as the
// hold took it. `Saved` notes in the lock file the counters a save that
// succeeded wrote from the record (START's, the operator's).
class CounterSave {
 public:
  static CounterSave Begin(const std::filesystem::path& file);
  ~CounterSave();
  CounterSave(CounterSave&&) noexcept;
  CounterSave& operator=(CounterSave&&) noexcept;
  const SettingsResult& Result() const { return result_; }
  // The file the lock guards, the end of the links when the save began: the
  // save writes this file, whatever the links lead to by then.
  const std::filesystem::path& File() const { return file_; }
  [[nodiscard]] std::optional<std::string> Saved(std::string_view written);
  // The save's last look before its rename: the file in place must still
  // hold what the save read under the lock. A program that takes no lock
  // (an editor saving by rename) may have replaced it meanwhile; its file
  // then stays, and the save is refused.
  platform::BeforeRename InPlaceCheck() const { return inPlace_; }
  // The text the save writes with the line's keys as the save writes them:
  // START's, the file's own, or, in a file of none saved from another, the
  // line of the program's counters. Nothing when they do not fit the text.
  std::optional<std::string> WithLineKeys(std::string_view text) const;

 private:
  CounterSave() = default;
  SettingsResult result_;
  settings::LineKeys lineKeys_;
  std::filesystem::path file_;
  std::shared_ptr<void> held_;
  platform::BeforeRename inPlace_;
};

// The counters as the settings file `file` holds them now (its key's text),
// for the window; the record's where the file or its key is not there.
struct CounterTexts {
  std::string serial, uid;
};
CounterTexts CountersOfFileNow(const std::filesystem::path& file);

// The notice of a load of a settings file that has more than one hard link
// (START and the saves refuse it); nothing otherwise.
std::optional<std::string> HardLinkNotice(const std::filesystem::path& file);

// Where the settings path `file` is a symbolic link that leads nowhere (a
// station restored from before the line moved): the line's file this
// station's record (peltrix.counters) says it numbered from last, or where
// the line moved on to from there, and the command that links the station
// to it alone on the last line. Nothing where the link leads somewhere or
// the record names no line's file that is there now.
std::optional<std::string> DanglingLinkMend(const std::filesystem::path& file);

// How long the holds wait for the lock and how they pass the time (the
// window keeps handling its events meanwhile). A few seconds of real
// time with plain sleeps until the window sets its own.
void SetCounterLockWait(platform::FileLockWait wait);

