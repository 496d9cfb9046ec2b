#include "settings/SerialCounters.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "base/Logger.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/TestStops.h"
#include "settings/CounterNote.h"
#include "settings/IniEngine.h"
#include "settings/RecordView.h"
#include "settings/ZaroduKeys.h"

namespace settings {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCounterSection = "DeviceSetting";
constexpr size_t kUidPlaces = 9;
constexpr CounterId kCounters[] = {CounterId::Serial, CounterId::Uid};

CounterOrigin gOrigins[2];
CounterOrigin gBeforeTyping[2];  // what each counter was before the operator typed it

size_t IndexOf(CounterId id) { return id == CounterId::Serial ? 0 : 1; }
const char* CounterKey(CounterId id) { return id == CounterId::Serial ? "SerialNum" : "UID"; }

template <size_t N>
std::string_view CounterFieldText(const char (&field)[N]) {
  return {field, strnlen(field, N)};
}

std::string_view RecordText(CounterId id, const AP_INIState_t& state) {
  return id == CounterId::Serial ? CounterFieldText(state.SerialNum) : CounterFieldText(state.UID);
}

template <size_t N>
void StoreText(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

void StoreRecordText(CounterId id, std::string_view text) {
  AP_INIState_t& s = ProcessSettingsRecord();
  if (id == CounterId::Serial) StoreText(s.SerialNum, text);
  else StoreText(s.UID, text);
}

std::string_view WithoutLeadingZeros(std::string_view text) {
  const size_t first = text.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// The file wrote this number: the same digits, zeros before them aside. An
// empty text holds no number.
bool SameNumber(std::string_view held, std::string_view now) {
  return !held.empty() && WithoutLeadingZeros(held) == WithoutLeadingZeros(now);
}

// A counter's number below another's, decimal or hexadecimal alike (digits
// sort before letters): by length without the zeros before, then by place.
bool Below(std::string_view counter, std::string_view other) {
  auto upper = [](std::string_view text) {
    std::string u(WithoutLeadingZeros(text));
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  };
  const std::string a = upper(counter), b = upper(other);
  return a.size() != b.size() ? a.size() < b.size() : a < b;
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

// --- the files' counters ---------------------------------------------------

using CounterTextPair = std::array<std::optional<std::string>, 2>;

CounterTextPair CountersIn(std::string_view text) {
  return {IniValueInText(text, kCounterSection, CounterKey(CounterId::Serial)),
          IniValueInText(text, kCounterSection, CounterKey(CounterId::Uid))};
}

// One name a file: the end of its links, made absolute.
std::string FileKey(const fs::path& file) {
  std::error_code ec;
  const fs::path key = fs::weakly_canonical(file, ec);
  return (ec ? file : key).string();
}

platform::FileLockWait& LockWait() {
  static platform::FileLockWait wait;
  return wait;
}

// While START holds the counters its save writes the record's.
int gStartHolds = 0;

// The save in progress: the file it writes (the end of the links when it
// began) and its lock, its counters as it holds them (nothing there: the
// record's are written) and which keys it wrote from the record.
struct SaveInProgress {
  bool fileThere = false;
  fs::path file;
  fs::path named;          // the path it was given
  bool otherFile = false;  // not the file the program's counters came from
  std::shared_ptr<platform::FileLock> lock;
  CounterTextPair inFile;
  bool fromRecord[2] = {false, false};
};
SaveInProgress* gSave = nullptr;

bool WritesRecordValue(CounterId id) {
  return gStartHolds > 0 || OriginOf(id).setByOperator || !gSave || !gSave->fileThere || gSave->otherFile;
}

// Names of the file in place but one: a settings file shared through a
// hard link loses its link at the first save, which replaces the file. A
// backup that is a second name of the file (a save killed at its last
// rename) does not count.
std::optional<std::string> HardLinkRefusal(const fs::path& inPlace, const fs::path& named) {
  struct stat st {};
  if (::stat(inPlace.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink < 2) return std::nullopt;
  nlink_t names = st.st_nlink;
  struct stat backup {};
  const fs::path bak = named.string() + ".bak";
  if (::stat(bak.c_str(), &backup) == 0 && backup.st_dev == st.st_dev && backup.st_ino == st.st_ino) --names;
  if (names < 2) return std::nullopt;
  return "the settings file " + platform::Quoted(inPlace) + " has " + std::to_string(names) +
         " hard links (names of one file): a save replaces the file and would part them without a word, and each "
         "name would then hand out the same serial numbers.\nShare one settings file between stations through a "
         "symbolic link (ln -s) instead";
}

struct LockedFile {
  std::shared_ptr<platform::FileLock> lock;
  bool fileThere = false;
  std::string bytes;
  std::string refusal;  // why nothing can be taken; empty when taken
  bool hardLinked = false;
};

// The lock of the file `file` leads to now (its links followed once, here),
// and the file's bytes under it.
LockedFile LockAndRead(const fs::path& file) {
  // The wait says once in the log that another station holds the lock.
  platform::FileLockWait wait = LockWait();
  wait.pause = [file, told = false, pause = LockWait().pause](uint32_t ms) mutable {
    if (!std::exchange(told, true))
      MptDbgPrint("Waiting for the lock of %s: another program holds it\n",
                  platform::FileBehindLinks(file, nullptr).value_or(file).c_str());
    return pause ? pause(ms) : platform::SleepMs(ms);
  };
  LockedFile locked;
  locked.lock = std::make_shared<platform::FileLock>(platform::FileLock::Take(file, wait));
  bool held = false;
  switch (locked.lock->GetState()) {
    case platform::FileLock::State::NothingToLock: break;  // no folder yet: nobody shares it
    case platform::FileLock::State::Busy:
      locked.refusal = platform::Quoted(locked.lock->File()) + " is held by another program (a station sharing the file saves "
                       "it; its lock file " + platform::Quoted(locked.lock->LockFile()) + ") and was not free within " +
                       std::to_string(wait.limitMs / 1000) + " s";
      return locked;
    case platform::FileLock::State::Failed: locked.refusal = locked.lock->Error(); return locked;
    case platform::FileLock::State::Held: held = true; break;
  }
  if (std::optional<std::string> linked = HardLinkRefusal(locked.lock->File(), file)) {
    locked.refusal = *linked;
    locked.hardLinked = true;
    return locked;
  }
  std::string error;
  const platform::ReadStatus read = platform::ReadWholeFile(locked.lock->File(), locked.bytes, &error);
  if (read == platform::ReadStatus::Missing) return locked;  // a new file
  if (read != platform::ReadStatus::Ok) {
    locked.refusal = "Cannot read the serial counters from " + platform::Quoted(locked.lock->File()) + ": " + error;
    return locked;
  }
  locked.fileThere = held;
  return locked;
}

// The next numbers a START saved to the file, as its lock file notes them;
// bytes there that are no note are told in the log and count as none.
std::optional<CounterNote> NoteOf(const platform::FileLock& lock) {
  std::string bytes, error;
  if (lock.GetState() != platform::FileLock::State::Held) return std::nullopt;
  if (!lock.ReadNote(bytes, &error)) {
    MptDbgPrint("%s; no set-back of its counters can be seen until a START saves them\n", error.c_str());
    return std::nullopt;
  }
  CounterNoteReading reading = ReadCounterNote(bytes);
  if (!reading.problem.empty())
    MptDbgPrint("The lock file %s holds no note of the next numbers: %s; it counts as none until a START saves the "
                "counters\n", lock.LockFile().c_str(), reading.problem.c_str());
  return std::move(reading.note);
}

CounterTextPair PairOf(const CounterNote& note) { return {note.serial, note.uid}; }

// Takes the file's counter into the record by the load's rules; a refusal's
// text when it is below what this program last saved there.
std::optional<std::string> TakeFileCounter(CounterId id, const std::optional<std::string>& held, const fs::path& file,
                                           const CounterTextPair* saved) {
  CounterOrigin& origin = OriginOf(id);
  const CounterReading reading = ReadCounterText(id, held, ProcessSettingsRecord());
  origin = {};
  // The record changes only where the file holds another number: its own
  // text stays as the load and the part left it.
  if (!SameNumber(RecordText(id, ProcessSettingsRecord()), reading.became)) StoreRecordText(id, reading.became);
  if (!reading.asWritten) {
    NoteMadeUp(id, held, reading.became);
    return std::nullopt;
  }
  const std::optional<std::string>& last = saved ? (*saved)[IndexOf(id)] : std::nullopt;
  if (!last || !Below(reading.became, *last)) return std::nullopt;
  return "START refused: " + CounterName(id) + " in " + platform::Quoted(file) + " holds " + reading.became +
         ", below " + *last + ", the next number this program saved there, so no drive was started and no number was "
         "used.\nSomething set the counter back. To number from " + reading.became + " all the same, type " +
         reading.became + " into " + (id == CounterId::Serial ? "Start SN" : "UID") +
         " on the Device Setting page; START then numbers from it.";
}

// --- the program's counters over a file's -----------------------------------

// The file the program's counters were last taken from: as named, and the
// file behind its links then.
struct CountersSource {
  fs::path named;
  std::string behind;
  bool wasThere = false;  // read from a file there, not the defaults of a missing one
};
std::optional<CountersSource> gSource;

fs::path Normal(const fs::path& file) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec);
  return (ec ? file : absolute).lexically_normal();
}

// A save to `file` writes where the program's counters came from: the same
// name, or the same file behind the links.
bool IsCountersSource(const fs::path& file) {
  if (!gSource) return true;
  return Normal(file) == gSource->named || FileKey(file) == gSource->behind;
}

// The operator's word for a counter written below a file's: that file,
// the value written and the file's value it was shown against.
struct Confirmation {
  std::string fileKey, written, inFile;
};
std::optional<Confirmation> gConfirmed[2];

bool Confirmed(CounterId id, const std::string& fileKey, std::string_view written, std::string_view inFile) {
  const std::optional<Confirmation>& c = gConfirmed[IndexOf(id)];
  return c && c->fileKey == fileKey && SameNumber(c->written, written) && SameNumber(c->inFile, inFile);
}

// `written` below the counter the file's text `held` holds as written, and
// the operator has not confirmed it.
std::optional<CounterBelowFile> BelowFile(CounterId id, std::string_view written, const std::optional<std::string>& held,
                                          const std::string& fileKey) {
  const CounterReading reading = ReadCounterText(id, held, ProcessSettingsRecord());
  if (!reading.asWritten || !Below(written, reading.became)) return std::nullopt;
  if (Confirmed(id, fileKey, written, reading.became)) return std::nullopt;
  return CounterBelowFile{id, OriginOf(id).setByOperator, std::string(written), reading.became};
}

// A save other than START's never writes a program's counter below the
// file's without the operator's word: the file keeps its own.
bool KeepsFilesHigherCounter(CounterId id, std::string_view value) {
  if (gStartHolds > 0 || !gSave || !gSave->fileThere) return false;
  const CounterOrigin& origin = OriginOf(id);
  if (origin.madeUp || origin.wrapped) return false;
  const std::optional<CounterBelowFile> below = BelowFile(id, value, gSave->inFile[IndexOf(id)], FileKey(gSave->file));
  if (!below) return false;
  MptDbgPrint("%s: %s keeps %s, above %s, which the save would have written\n", CounterName(id).c_str(),
              gSave->file.string().c_str(), below->inFile.c_str(), below->written.c_str());
  return true;
}

// The number before `text`, in its counter's base, keeping its places.
std::string NumberBefore(CounterId id, std::string text) {
  const AP_INIState_t& s = ProcessSettingsRecord();
  const bool decimal = (id == CounterId::Serial ? s.bSNDecimal : s.bUIDDecimal) != 0;
  for (auto at = text.rbegin(); at != text.rend(); ++at) {
    char& c = *at;
    if (c == '0') {
      c = decimal ? '9' : 'F';
      continue;
    }
    c = c == 'A' || c == 'a' ? '9' : static_cast<char>(c - 1);
    break;
  }
  return text;
}

std::string BelowFileLines(const CountersBelowFile& below) {
  std::string lines;
  for (const CounterBelowFile& c : below.counters)
    lines += CounterName(c.id) + (c.typed ? " typed on the Device Setting page is " : " in this window is ") +
             c.written + ", below " + c.inFile + ", which " + platform::Quoted(below.file) + " holds now: the numbers " +
             c.written + " to " + NumberBefore(c.id, c.inFile) + " may already be on drives.\n";
  return lines;
}

// START's hold: the file whose counters it took and what they were there.
// Its save writes only while that file is in place with those counters.
struct StartHold;
std::vector<StartHold*> gStarts;  // the last one's save is START's
struct StartHold {
  std::shared_ptr<platform::FileLock> lock;
  fs::path file;
  CounterTextPair taken;
  StartHold() {
    ++gStartHolds;
    gStarts.push_back(this);
  }
  ~StartHold() {
    --gStartHolds;
    std::erase(gStarts, this);
  }
  StartHold(const StartHold&) = delete;
  StartHold& operator=(const StartHold&) = delete;
};

std::string Described(const CounterTextPair& pair) {
  std::string text;
  for (CounterId id : kCounters) {
    const std::optional<std::string>& value = pair[IndexOf(id)];
    text += (text.empty() ? "" : ", ") + std::string(CounterKey(id)) + (value ? "=" + *value : " missing");
  }
  return text;
}

// START's save refused: the file in place is not the one whose counters
// START took, or no longer holds them (another program replaced it).
std::optional<std::string> StartSaveRefusal(const StartHold& start, const LockedFile& now) {
  if (now.lock->File() != start.file)
    return "the settings path leads to " + platform::Quoted(now.lock->File()) + " now, not to " + platform::Quoted(start.file) +
           ", whose counters START took";
  const CounterTextPair inFile = CountersIn(now.bytes);
  if (inFile == start.taken) return std::nullopt;
  return platform::Quoted(start.file) + " was changed by another program after START took its counters (" +
         Described(start.taken) + " then, " + Described(inFile) + " now)";
}

// The file in place at a save's last step against the one the save read
// under the lock (`bytes`, or nothing there): a refusal's text when another
// program replaced, changed or removed it meanwhile.
std::optional<std::string> ReplacedDuringSave(const fs::path& file, bool there, const std::string& bytes) {
  platform::StopHereForTests("save-written");
  std::string now;
  const platform::ReadStatus read = platform::ReadWholeFile(file, now);
  const bool thereNow = read != platform::ReadStatus::Missing;
  if (thereNow == there && (!there || (read == platform::ReadStatus::Ok && now == bytes))) return std::nullopt;
  const std::string then = there ? Described(CountersIn(bytes)) : "not there";
  const std::string held = !thereNow ? "not there" : read == platform::ReadStatus::Ok ? Described(CountersIn(now)) : "unreadable";
  std::string refusal = platform::Quoted(file) + " was changed by another program while this save was writing it (" +
                        then + " when the save began, " + held + " now); that program's file is left in place";
  MptDbgPrint("Save refused at its rename: %s\n", refusal.c_str());
  return refusal;
}

// A settings file that is not there, though this program read its counters
// from it or its lock file notes the numbers a START saved there: it was
// moved away, and numbering from the program's own counters, or making a
// new file of them, would hand those numbers out again.
std::optional<std::string> MissingFileRefusal(const LockedFile& locked, const fs::path& named) {
  if (locked.fileThere || !locked.refusal.empty()) return std::nullopt;
  const fs::path file = locked.lock->File().empty() ? named : locked.lock->File();
  std::string why;
  if (gSource && gSource->wasThere && IsCountersSource(named)) {
    why = "this program read its counters from it";
  } else if (const std::optional<CounterNote> note = NoteOf(*locked.lock); note && (note->serial || note->uid)) {
    why = "its lock file " + platform::Quoted(locked.lock->LockFile()) + " notes the next numbers a START saved there (" +
          Described(PairOf(*note)) + ")";
  } else {
    return std::nullopt;  // a new file
  }
  return "the settings file " + platform::Quoted(file) + " is not there, though " + why +
         ": another program moved or removed it, and no settings file is made from this program's counters.\nPut the "
         "file back and try again. To start it anew instead, stop every station that shares it, remove its lock file " +
         platform::Quoted(platform::FileLock::LockFileOf(file)) + " as well, and start the program again";
}

}  // namespace

CounterOrigin& OriginOf(CounterId id) { return gOrigins[IndexOf(id)]; }

std::string CounterName(CounterId id) { return std::string("[") + kCounterSection + "] " + CounterKey(id); }

std::optional<size_t> CounterPlaces(CounterId id, const AP_INIState_t& state) {
  if (id == CounterId::Uid) return kUidPlaces;
  const std::string_view mask = CounterFieldText(state.SerialNum_String);
  const auto stamps = static_cast<int>(std::count(mask.begin(), mask.end(), '%'));
  const auto places = static_cast<int>(std::count(mask.begin(), mask.end(), '#'));
  const int fixed = static_cast<int>(mask.size()) - places - stamps;
  const int counter = state.iSNLength - fixed - stamps;
  if (counter < 1) return std::nullopt;
  return static_cast<size_t>(std::min(counter, static_cast<int>(sizeof state.SerialNum) - 1));
}

std::string FitDigits(std::string_view text, size_t places) {
  if (text.size() < places) return std::string(places - text.size(), '0') + std::string(text);
  return std::string(text.substr(text.size() - places));
}

CounterReading ReadCounterText(CounterId id, const std::optional<std::string>& held, const AP_INIState_t& state) {
  const KeyRow* row = KeyTable(Section::DeviceSetting).Find(CounterKey(id));
  // As the reader fills the field: its room less the terminator, or the default.
  std::string text = held ? held->substr(0, std::max<size_t>(row->readSize, 1) - 1) : row->defText;
  const bool decimal = (id == CounterId::Serial ? state.bSNDecimal : state.bUIDDecimal) != 0;
  if (decimal && text.find_first_not_of("0123456789") != std::string::npos) text.assign(text.size(), '0');
  const std::optional<size_t> places = CounterPlaces(id, state);
  CounterReading reading;
  reading.became = places ? FitDigits(text, *places) : text;
  reading.asWritten = held && SameNumber(*held, reading.became);
  return reading;
}

void NoteLoadedCounters(LoadFindings& findings, bool fileMissing) {
  for (CounterId id : kCounters) {
    OriginOf(id) = {};
    if (fileMissing) continue;
    std::optional<std::string> held = IniGetValueText(kCounterSection, CounterKey(id));
    CounterReading reading = ReadCounterText(id, held, ProcessSettingsRecord());
    if (reading.asWritten) continue;
    std::erase(findings.missingKeys, CounterName(id));
    NoteMadeUp(id, std::move(held), std::move(reading.became));
    findings.madeUpCounters.push_back(CounterFinding(id, OriginOf(id)));
  }
}

void NoteFittedCounter(CounterId id, std::string_view before, std::string_view after) {
  if (SameNumber(before, after) || OriginOf(id).madeUp) return;
  NoteMadeUp(id, std::string(before), std::string(after));
}

void CounterSetByOperator(CounterId id) {
  CounterOrigin& origin = OriginOf(id);
  if (!origin.setByOperator) {
    MptDbgPrint("%s set by the operator\n", CounterName(id).c_str());
    gBeforeTyping[IndexOf(id)] = origin;
  }
  origin = {};
  origin.setByOperator = true;
}

void CounterTypingUndone(CounterId id) {
  CounterOrigin& origin = OriginOf(id);
  if (!origin.setByOperator) return;
  MptDbgPrint("%s back as the window showed it: the file's again\n", CounterName(id).c_str());
  origin = gBeforeTyping[IndexOf(id)];
}

std::optional<std::string> CounterTextToWrite(const KeyRow& row, std::string value) {
  const CounterId id = row.key == CounterKey(CounterId::Serial) ? CounterId::Serial : CounterId::Uid;
  if (!WritesRecordValue(id) || KeepsFilesHigherCounter(id, value)) {
    const std::optional<std::string>& inFile = gSave->inFile[IndexOf(id)];
    // The text already holds the file's value: its line stays byte for byte.
    if (inFile && inFile == IniGetValueText(kCounterSection, CounterKey(id))) return std::nullopt;
    return inFile;
  }
  const CounterOrigin& origin = OriginOf(id);
  if (origin.madeUp) return std::nullopt;
  if (gSave) gSave->fromRecord[IndexOf(id)] = true;
  if (origin.wrapped) return "1" + value;
  return value;
}

void NoteCountersTakenFrom(const fs::path& file, bool wasThere) {
  gSource = CountersSource{Normal(file), FileKey(file), wasThere};
}

CountersBelowFile TypedCountersBelow(const fs::path& file, std::string_view bytes) {
  CountersBelowFile below{file, {}};
  const CounterTextPair inFile = CountersIn(bytes);
  for (CounterId id : kCounters) {
    if (!OriginOf(id).setByOperator) continue;
    const std::string written(RecordText(id, ProcessSettingsRecord()));
    if (auto c = BelowFile(id, written, inFile[IndexOf(id)], FileKey(file))) below.counters.push_back(*c);
  }
  return below;
}

CountersBelowFile CountersASaveSetsBack(const fs::path& file) {
  CountersBelowFile below{file, {}};
  std::string bytes;
  if (platform::ReadWholeFile(file, bytes) != platform::ReadStatus::Ok) return below;  // a new file
  const bool otherFile = !IsCountersSource(file);
  const CounterTextPair inFile = CountersIn(bytes);
  for (CounterId id : kCounters) {
    const CounterOrigin& origin = OriginOf(id);
    if (origin.madeUp || origin.wrapped || (!origin.setByOperator && !otherFile)) continue;
    const std::string written(RecordText(id, ProcessSettingsRecord()));
    if (auto c = BelowFile(id, written, inFile[IndexOf(id)], FileKey(file))) below.counters.push_back(*c);
  }
  return below;
}

void ConfirmCountersBelowFile(const CountersBelowFile& below) {
  for (const CounterBelowFile& c : below.counters) {
    MptDbgPrint("%s: the operator confirmed %s below %s in %s\n", CounterName(c.id).c_str(), c.written.c_str(),
                c.inFile.c_str(), below.file.string().c_str());
    gConfirmed[IndexOf(c.id)] = Confirmation{FileKey(below.file), c.written, c.inFile};
  }
}

std::string TypedCountersQuestion(const CountersBelowFile& below) {
  return BelowFileLines(below) +
         "Numbered from the typed value, those numbers would go on a second drive.\nNumber the drives from the "
         "typed value all the same?";
}

std::string TypedCountersRefusal(const CountersBelowFile& below) {
  return "START refused, so no drive was started and no number was used:\n" + BelowFileLines(below) +
         "A typed counter below the file's is numbered from only when the operator confirms it at the window.";
}

std::string SaveSetsBackQuestion(const CountersBelowFile& below) {
  return BelowFileLines(below) +
         "Saved, the file's counter goes back and START would hand those numbers out again.\nSave all the same?";
}

}  // namespace settings

using settings::CounterId;
using settings::OriginOf;

namespace {

constexpr const char* kNotTaken =
    "START refused: the serial counters of the shared settings file could not be taken, so no drive was started and "
    "no number was used.\n";

}  // namespace

void SetCounterLockWait(platform::FileLockWait wait) { settings::LockWait() = std::move(wait); }

CounterHold HoldCountersOfFile(const std::filesystem::path& file) {
  CounterHold hold;
  settings::LockedFile locked = settings::LockAndRead(file);
  if (!locked.refusal.empty()) {
    hold.result = {false, locked.hardLinked ? "START refused, so no drive was started and no number was used: " + locked.refusal + "."
                                   : kNotTaken + locked.refusal};
    return hold;
  }
  if (std::optional<std::string> missing = settings::MissingFileRefusal(locked, file)) {
    MptDbgPrint("START refused: %s\n", missing->c_str());
    hold.result = {false, "START refused, so no drive was started and no number was used: " + *missing + "."};
    return hold;
  }
  auto start = std::make_shared<settings::StartHold>();
  start->file = locked.lock->File();
  start->taken = settings::CountersIn(locked.bytes);
  if (locked.fileThere) {
    const std::optional<settings::CounterNote> note = settings::NoteOf(*locked.lock);
    const settings::CounterTextPair saved = note ? settings::PairOf(*note) : settings::CounterTextPair{};
    const settings::CounterTextPair* last = note ? &saved : nullptr;
    const settings::CounterTextPair& inFile = start->taken;
    std::string refusal;
    for (CounterId id : settings::kCounters) {
      if (OriginOf(id).setByOperator) continue;  // the operator's to set
      if (auto below = settings::TakeFileCounter(id, inFile[settings::IndexOf(id)], locked.lock->File(), last);
          below && refusal.empty())
        refusal = *below;
    }
    if (!refusal.empty()) {
      hold.result = {false, refusal};
      return hold;
    }
    if (settings::CountersBelowFile below = settings::TypedCountersBelow(locked.lock->File(), locked.bytes);
        !below.empty()) {
      hold.result = {false, settings::TypedCountersRefusal(below)};
      hold.typedBelow = std::move(below);
      return hold;
    }
  }
  settings::NoteCountersTakenFrom(file, locked.fileThere);
  start->lock = std::move(locked.lock);
  hold.held = std::move(start);
  platform::StopHereForTests("counters-taken");
  return hold;
}

CounterSave CounterSave::Begin(const std::filesystem::path& file) {
  CounterSave save;
  settings::LockedFile locked = settings::LockAndRead(file);
  if (!locked.refusal.empty()) {
    save.result_ = {false, locked.refusal};
    return save;
  }
  if (std::optional<std::string> missing = settings::MissingFileRefusal(locked, file)) {
    MptDbgPrint("Save refused: %s\n", missing->c_str());
    save.result_ = {false, *missing};
    return save;
  }
  if (!settings::gStarts.empty()) {
    if (std::optional<std::string> changed = settings::StartSaveRefusal(*settings::gStarts.back(), locked)) {
      MptDbgPrint("START's save refused: %s\n", changed->c_str());
      save.result_ = {false, *changed};
      return save;
    }
  }
  struct Held : settings::SaveInProgress {
    settings::SaveInProgress* outer = nullptr;
    ~Held() { settings::gSave = outer; }
  };
  auto held = std::make_shared<Held>();
  held->fileThere = locked.fileThere;
  held->file = locked.lock->File().empty() ? file : locked.lock->File();
  held->named = file;
  held->otherFile = !settings::IsCountersSource(file);
  save.file_ = held->file;
  held->inFile = settings::CountersIn(locked.bytes);
  save.inPlace_ = [file = held->file, there = held->fileThere, bytes = std::move(locked.bytes)] {
    return settings::ReplacedDuringSave(file, there, bytes);
  };
  held->lock = std::move(locked.lock);
  held->outer = settings::gSave;
  settings::gSave = held.get();
  save.held_ = std::move(held);
  platform::StopHereForTests("save-locked");
  return save;
}

CounterSave::~CounterSave() = default;
CounterSave::CounterSave(CounterSave&&) noexcept = default;
CounterSave& CounterSave::operator=(CounterSave&&) noexcept = default;

void CounterSave::Saved(std::string_view written) {
  settings::SaveInProgress* save = settings::gSave;
  if (!save || !(save->fromRecord[0] || save->fromRecord[1])) return;
  const settings::CounterTextPair now = settings::CountersIn(written);
  // Kept in the lock file, where every station and every restart sees them.
  settings::CounterNote note = settings::NoteOf(*save->lock).value_or(settings::CounterNote{});
  for (CounterId id : settings::kCounters) {
    const size_t i = settings::IndexOf(id);
    if (!save->fromRecord[i]) continue;
    (id == CounterId::Serial ? note.serial : note.uid) = now[i];
    OriginOf(id).setByOperator = false;
  }
  std::string error;
  if (save->lock->GetState() == platform::FileLock::State::Held &&
      !save->lock->WriteNote(settings::CounterNoteText(note), &error))
    MptDbgPrint("The next numbers saved to %s are not noted: %s\n", save->file.c_str(), error.c_str());
  if (save->otherFile) settings::NoteCountersTakenFrom(save->named, true);  // the saved file's counters now
}

CounterTexts CountersOfFileNow(const std::filesystem::path& file) {
  const AP_INIState_t& s = ProcessSettingsRecord();
  CounterTexts texts{std::string(settings::RecordText(CounterId::Serial, s)), std::string(settings::RecordText(CounterId::Uid, s))};
  std::string bytes;
  if (platform::ReadWholeFile(file, bytes) != platform::ReadStatus::Ok) return texts;
  const settings::CounterTextPair inFile = settings::CountersIn(bytes);
  if (inFile[0]) texts.serial = *inFile[0];
  if (inFile[1]) texts.uid = *inFile[1];
  return texts;
}

std::optional<std::string> HardLinkNotice(const std::filesystem::path& file) {
  const std::optional<std::filesystem::path> behind = platform::FileBehindLinks(file, nullptr);
  std::optional<std::string> refusal = settings::HardLinkRefusal(behind.value_or(file), file);
  if (!refusal) return std::nullopt;
  refusal->front() = 'T';
  return *refusal + ". Until then START and the saves of the file are refused.\n";
}
