#include "settings/SerialCounters.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "base/Logger.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/HardLinks.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "platform/TestStops.h"
#include "platform/TrustedPath.h"
#include "settings/CounterLine.h"
#include "settings/CounterNote.h"
#include "settings/IniEngine.h"
#include "settings/RecordView.h"
#include "settings/StationRecord.h"
#include "settings/ZaroduKeys.h"

namespace settings {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCounterSection = "DeviceSetting";
constexpr size_t kUidPlaces = 9;
constexpr CounterId kCounters[] = {CounterId::Serial, CounterId::Uid};
constexpr std::string_view kCountersNotTaken =
    "START refused: the serial counters of the shared settings file could not be taken, so no drive was started and "
    "no number was used.\n";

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

std::string Described(const CounterTextPair& pair) {
  std::string text;
  for (CounterId id : kCounters) {
    const std::optional<std::string>& value = pair[IndexOf(id)];
    text += (text.empty() ? "" : ", ") + std::string(CounterKey(id)) + (value ? "=" + *value : " missing");
  }
  return text;
}

platform::FileLockWait& LockWait() {
  static platform::FileLockWait wait;
  return wait;
}

// A lock file replaced as it was taken (another user could have opened the
// old one): the record's seats of the old lock file become the new one's,
// so it stays the record written to this lock file.
std::string NoteOfRenewedLockFile(std::string_view bytes, const platform::FileSeat& from, const platform::FileSeat& to) {
  CounterNoteReading reading = ReadCounterNote(bytes);
  if (!reading.note || !reading.problem.empty()) return std::string(bytes);
  bool moved = false;
  for (std::optional<platform::FileSeat>* seat : {&reading.note->seat, &reading.note->toSeat})
    if (*seat && platform::SameSeat(**seat, from)) {
      *seat = to;
      moved = true;
    }
  return moved ? CounterNoteText(*reading.note) : std::string(bytes);
}

// The wait of every lock of a settings file.
platform::FileLockWait CounterLockWait() {
  platform::FileLockWait wait = LockWait();
  wait.renewNote = NoteOfRenewedLockFile;
  return wait;
}

// START's holds (settings::StartHold): while one lives its save writes the
// record's counters; the last one's save is START's.
struct StartHold;
std::vector<StartHold*> gStarts;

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
  CounterTextPair record;  // the file's record in its lock file
  LineKeys lineKeys;       // the file's line, as it holds it
  bool fromRecord[2] = {false, false};
};
SaveInProgress* gSave = nullptr;

bool WritesRecordValue(CounterId id) {
  return !gStarts.empty() || OriginOf(id).setByOperator || !gSave || !gSave->fileThere || gSave->otherFile;
}

// Where the file's other names are: those near it (its folder, the folders
// beside it, the program folder, the folders directly inside them; the
// program folder's log/ last), else the command that finds them on its
// file system.
std::string OtherNamesText(const fs::path& file, const fs::path& bak, nlink_t others) {
  std::vector<fs::path> found =
      platform::OtherNamesOf(file, {platform::ProgramFolder()}, {platform::ProgramFolder() / "log"});
  // The backup a killed save left as a name of the file is no other name.
  std::erase_if(found, [&bak](const fs::path& name) {
    std::error_code ec;
    return name.filename() == bak.filename() && fs::equivalent(name.parent_path(), bak.parent_path(), ec);
  });
  std::string text;
  for (const fs::path& name : found) text += (text.empty() ? "" : ", ") + platform::Quoted(name);
  const std::string command = "find " + platform::ShellQuoted(platform::MountPointOf(file)) + " -xdev -samefile " +
                              platform::ShellQuoted(file);
  // The command stands on a line of its own, so it is copied and pasted whole.
  if (found.empty()) return "Find its other names with:\n" + command;
  text = (found.size() == 1 ? "Its other name: " : "Its other names: ") + text + ".";
  if (found.size() < others) text += "\nFind the rest with:\n" + command;
  return text;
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
         "name would then hand out the same serial numbers.\n" + OtherNamesText(inPlace, bak, names - 1) +
         "\nShare one settings file between stations through a symbolic link (ln -s) instead";
}

// What follows a lock file removed where the settings file carries a line:
// the line's record went with it.
constexpr const char* kAskedOnce =
    " (where the settings file carries a line, that START asks once, at the window, whether it is the line's own file: "
    "answer Yes at one station)";

CounterNoteReading NoteOf(const platform::FileLock& lock);

// Whether a record names `file` as the line's: the name, not the file (a
// hard link's other name is another station's).
bool NoteNamesFile(const CounterNoteReading& reading, const fs::path& file) {
  if (!reading.note || !reading.note->file) return false;
  const fs::path& named = *reading.note->file;
  std::error_code ec;
  return named.filename() == file.filename() && fs::equivalent(named.parent_path(), file.parent_path(), ec);
}

// Which name of a lock file is the line's. A lock file is known by its
// record, never by how many names it has: the name beside the file the
// record names is the line's; a name whose record names a file beside
// another name of this very lock file is that one's second (a hard-link
// snapshot, cp -al, or ln); where the file the record names is gone or
// has another lock file (the line's folder renamed or moved since, a copy),
// the record written to this lock file vouches for it all the same.
enum class LockName {
  Line,    // the record's: the line numbers on
  Second,  // the record is another name's: this one is refused, named for removal
  Untold,  // no record says: a second name of the file or lock file is refused
};
LockName NameOfLockFile(const fs::path& file, const fs::path& lockFile, const CounterNoteReading& reading) {
  if (NoteNamesFile(reading, file)) return LockName::Line;
  if (!reading.note || !reading.note->file) return LockName::Untold;
  if (RecordNamesAnotherName(reading.note->file, file, lockFile)) return LockName::Second;
  return WhereWritten(reading.note->seat, platform::SeatOfPath(lockFile)) == WrittenTo::ThisLockFile ? LockName::Line
                                                                                                   : LockName::Untold;
}

// A lock file with another name, whose record names the file beside that
// name: the lock and record of another settings file too (hard-linked from
// another line's folder, or a snapshot of the line's share). The name the
// record names goes on; the mend removes this one, never that.
std::optional<std::string> LockFileLinkRefusal(const platform::FileLock& lock, const CounterNoteReading& reading,
                                               LockName name) {
  const uint64_t names = lock.LockFileNames();
  // Only a name the record shows to be the second is named for removal:
  // where no record tells, the one this START holds may be the line's.
  if (names < 2 || name != LockName::Second) return std::nullopt;
  std::string text = "the lock file " + platform::Quoted(lock.LockFile()) + " has " + std::to_string(names) +
                     " hard links (names of one file): it is the lock and the record of another settings file too, "
                     "whose stations would wait for this file's lock and whose numbers START would take for this "
                     "file's.\n";
  text += "Its record is the line's of " + platform::Quoted(fs::path(*reading.note->file)) +
          ", which numbers on: this name is a second one (a hard-link snapshot, cp -al, or ln).";
  return text + " Remove this name of it while no station uses " + platform::Quoted(lock.File()) +
         ", and the next START makes the lock file anew" + kAskedOnce + ":\n" +
         platform::RemoveCommand(lock.LockFile(), S_IFREG) + "\n";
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
  platform::FileLockWait wait = CounterLockWait();
  wait.pause = [file, told = false, pause = LockWait().pause](uint32_t ms) mutable {
    if (!std::exchange(told, true))
      MptDbgPrint("Waiting for the lock of %s: another program holds it\n",
                  platform::FileBehindLinks(file, nullptr).value_or(file).c_str());
    return pause ? pause(ms) : platform::SleepMs(ms);
  };
  LockedFile locked;
  // The file START numbers from is held to the rule itself: another user's,
  // or one they may write, would number the drives as they chose.
  if (std::optional<std::string> refused =
          platform::TrustedFileRefusal(file, "the settings file", "choose the numbers START hands out")) {
    locked.refusal = *refused;
    return locked;
  }
  // Neither the lock nor a save lands where another user pointed them: the
  // lock refuses such a way.
  locked.lock = std::make_shared<platform::FileLock>(platform::FileLock::Take(file, wait));
  bool held = false;
  switch (locked.lock->GetState()) {
    case platform::FileLock::State::NothingToLock: break;  // no folder yet: nobody shares it
    case platform::FileLock::State::Busy:
      locked.refusal = platform::Quoted(locked.lock->File()) + " is held by another program: " +
                       locked.lock->HeldText({"a station sharing the file, as it saves it", "the next START or save",
                                              wait.limitMs});
      return locked;
    case platform::FileLock::State::Failed:
      locked.refusal = locked.lock->Error();
      if (std::optional<std::string> mend = DanglingLinkMend(file)) locked.refusal += ".\n" + *mend;
      return locked;
    case platform::FileLock::State::Held: held = true; break;
  }
  // A hard-link snapshot (cp -al) of the share or of the station whose file
  // the record names never stops it: the snapshot's names are the
  // snapshot's, and a START from the snapshot is what is told.
  const CounterNoteReading note = held ? NoteOf(*locked.lock) : CounterNoteReading{};
  const LockName name =
      held ? NameOfLockFile(locked.lock->File(), locked.lock->LockFile(), note) : LockName::Untold;
  if (std::optional<std::string> linked = held ? LockFileLinkRefusal(*locked.lock, note, name) : std::nullopt) {
    locked.refusal = *linked;
    locked.hardLinked = true;
    return locked;
  }
  if (std::optional<std::string> linked =
          name == LockName::Line ? std::nullopt : HardLinkRefusal(locked.lock->File(), file)) {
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

// The lock file's note, the line's record, or none (bytes there that are
// no note say why).
CounterNoteReading NoteOf(const platform::FileLock& lock) {
  std::string bytes, error;
  if (lock.GetState() != platform::FileLock::State::Held) return {};
  if (!lock.ReadNote(bytes, &error)) return {std::nullopt, error};
  CounterNoteReading reading = ReadCounterNote(bytes);
  if (!reading.problem.empty())
    reading.problem = "The lock file " + platform::Quoted(lock.LockFile()) + " holds bytes that are no record: " + reading.problem;
  return reading;
}

// A damaged record is told in a box once a run: START goes on and writes it
// anew.
std::optional<std::string> DamagedRecordNotice(const std::string& problem) {
  static std::set<std::string> told;
  if (problem.empty()) return std::nullopt;
  MptDbgPrint("%s\n", problem.c_str());
  if (!told.insert(problem).second) return std::nullopt;
  return problem + ".\nNo counter was compared with the next numbers it kept, so a counter set back before this "
         "START could not be seen; START goes on and writes the record anew.\n";
}

CounterTextPair PairOf(const std::optional<CounterNote>& note) {
  return note ? CounterTextPair{note->serial, note->uid} : CounterTextPair{};
}

// The record of the file `file` leads to, taken under its lock (none when
// it cannot be had).
CounterTextPair RecordOfFile(const fs::path& file) {
  const platform::FileLock lock = platform::FileLock::Take(file, CounterLockWait());
  return PairOf(NoteOf(lock).note);
}

// The serial mask, as the texts name the product.
std::string ProductOf(const AP_INIState_t& state) { return std::string(CounterFieldText(state.SerialNum_String)); }

// The product as this station's record keeps it: what its serial numbers
// look like, whatever the mask's spelling, and the fixed zeros the look
// takes into the counter.
struct ProductKey {
  std::string look;
  size_t zeros = 0;
};
ProductKey ProductKeyOf(const AP_INIState_t& state) {
  const std::optional<size_t> places = CounterPlaces(CounterId::Serial, state);
  ProductKey key;
  key.look = SerialNumberLook(CounterFieldText(state.SerialNum_String), places.value_or(RecordText(CounterId::Serial, state).size()),
                              state.iSNLength > 0 ? static_cast<size_t>(state.iSNLength) : std::string::npos, &key.zeros);
  return key;
}

// A serial counter of the record as this mask's counter writes it: without
// the zeros its look took in.
std::optional<std::string> WithoutZerosTaken(const std::optional<std::string>& serial, size_t zeros) {
  if (!serial || serial->size() <= zeros || serial->find_first_not_of('0') < zeros) return serial;
  return serial->substr(zeros);
}

// A lock file that cannot keep the record: START would hand out numbers no
// later START compares with.
std::optional<std::string> UnwritableLockFile(const platform::FileLock& lock) {
  if (lock.GetState() != platform::FileLock::State::Held || lock.MayWriteNote()) return std::nullopt;
  return "The lock file " + platform::Quoted(lock.LockFile()) +
         " may be read but not written by this user (another user's, or read-only): START keeps there the next "
         "numbers it saved to " + platform::Quoted(lock.File()) +
         ", and without them a counter set back would go unseen.\nLet this user write the lock file (chown or chmod "
         "it as the settings file is), or remove it while no station uses the settings file: the next START makes it "
         "anew" + kAskedOnce + ".";
}

// Takes the file's counter into the record by the load's rules.
void TakeFileCounter(CounterId id, const std::optional<std::string>& held) {
  CounterOrigin& origin = OriginOf(id);
  const CounterReading reading = ReadCounterText(id, held, ProcessSettingsRecord());
  origin = {};
  // The record changes only where the file holds another number: its own
  // text stays as the load and the part left it.
  if (!SameNumber(RecordText(id, ProcessSettingsRecord()), reading.became)) StoreRecordText(id, reading.became);
  if (!reading.asWritten) NoteMadeUp(id, held, reading.became);
}

// --- the program's counters over a file's -----------------------------------

// The file the program's counters were last taken from: as named, and the
// file behind its links then.
struct CountersSource {
  fs::path named;
  std::string behind;
  bool wasThere = false;  // read from a file there, not the defaults of a missing one
  LineKeys line;          // the line it carried: a copy of its counters carries it too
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

// START's hold: the file whose counters it took and what they were there.
// Its save writes only while that file is in place with those counters.
struct StartHold {
  std::shared_ptr<platform::FileLock> lock;
  fs::path file;
  CounterTextPair taken;
  std::string line;  // the line START numbers, its identity made when the file had none
  LineKeys keys;     // what its save writes of the line into the settings file
  StartHold() { gStarts.push_back(this); }
  ~StartHold() { std::erase(gStarts, this); }
  StartHold(const StartHold&) = delete;
  StartHold& operator=(const StartHold&) = delete;
};

// What a save writes of the line into the file: START's decision in
// START's save; as the file holds it in any other; where the file holds
// none, a save to another file carries the line the program's counters
// came from, as any copy of them does.
LineKeys LineKeysToWrite(const SaveInProgress& save) {
  if (!gStarts.empty()) return gStarts.back()->keys;
  if (save.lineKeys.id || !save.otherFile || !gSource) return save.lineKeys;
  return gSource->line;
}

// The operator's word for a counter written below a file's: that file,
// the value written and the file's value it was shown against.
struct Confirmation {
  std::string fileKey, written, inFile;
};
std::optional<Confirmation> gConfirmed[2];
unsigned gConfirmedWord = 0;  // the word that gave them; 0: none

// The operator's word on what START found of the line at a file: for the
// one START it was asked for.
std::optional<LineFinding> gLineConfirmed;

// The word ends with the START or save it was asked for.
void Withdraw(unsigned word) {
  if (word == 0 || word != gConfirmedWord) return;  // replaced by a later word
  for (std::optional<Confirmation>& c : gConfirmed) c.reset();
  gLineConfirmed.reset();
  gConfirmedWord = 0;
}

bool Confirmed(CounterId id, const std::string& fileKey, std::string_view written, std::string_view inFile) {
  const std::optional<Confirmation>& c = gConfirmed[IndexOf(id)];
  return c && c->fileKey == fileKey && SameNumber(c->written, written) && SameNumber(c->inFile, inFile);
}

// The numbers handed out that a counter is compared with: the file's own
// (nothing: not compared), its record's and this station's.
struct HandedOut {
  std::optional<std::string> file, record, station;
};

// `written` below the highest number handed out, and the operator has not
// confirmed it.
std::optional<CounterBelowFile> BelowHandedOut(CounterId id, std::string_view written, const HandedOut& out,
                                               const std::string& fileKey) {
  std::optional<std::string> inFile;
  if (out.file) {
    const CounterReading reading = ReadCounterText(id, out.file, ProcessSettingsRecord());
    if (reading.asWritten) inFile = reading.became;
  }
  CounterBelowFile below{id, OriginOf(id).setByOperator, std::string(written), {}, HandedOutBy::File, false, {}, {}};
  bool found = false;
  using Candidate = std::pair<const std::optional<std::string>*, HandedOutBy>;
  for (auto [value, by] : {Candidate{&inFile, HandedOutBy::File}, Candidate{&out.record, HandedOutBy::FileRecord},
                           Candidate{&out.station, HandedOutBy::Station}}) {
    if (!*value || !CounterBelow(written, **value) || (found && !CounterBelow(below.inFile, **value))) continue;
    found = true;
    below.inFile = **value;
    below.by = by;
  }
  if (!found || Confirmed(id, fileKey, written, below.inFile)) return std::nullopt;
  if (below.by != HandedOutBy::File) below.fileHolds = inFile;
  return below;
}

// A save other than START's never writes a program's counter below the
// file's without the operator's word: the file keeps its own.
bool KeepsFilesHigherCounter(CounterId id, std::string_view value) {
  if (!gStarts.empty() || !gSave || !gSave->fileThere) return false;
  const CounterOrigin& origin = OriginOf(id);
  if (origin.madeUp || origin.wrapped) return false;
  const HandedOut out{gSave->inFile[IndexOf(id)], gSave->record[IndexOf(id)], std::nullopt};
  const std::optional<CounterBelowFile> below = BelowHandedOut(id, value, out, FileKey(gSave->file));
  if (!below) return false;
  MptDbgPrint("%s: %s keeps its own, since %s, which the save would have written, is below %s handed out from it\n",
              CounterName(id).c_str(), gSave->file.string().c_str(), below->written.c_str(), below->inFile.c_str());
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

// Where the higher number was handed out, and what became of the file's
// own counter, for the texts.
std::string HandedOutWhere(const CountersBelowFile& below, const CounterBelowFile& c) {
  const std::string file = platform::Quoted(below.file);
  if (c.by == HandedOutBy::File) return "which " + file + " holds now";
  const bool fileRecord = c.by == HandedOutBy::FileRecord;
  std::string where =
      fileRecord ? "the next number a START saved to " + file + " (its record in " +
                       platform::Quoted(platform::FileLock::LockFileOf(below.file)) + ")"
                 : "the next number a START on this station saved for the serial mask \"" + below.product +
                       "\" (its record in " + platform::Quoted(StationRecordFile()) + ")";
  // Handed out from another file: nothing says this one went back.
  if (c.stationFile) where += ", numbered from " + platform::Quoted(fs::path(*c.stationFile));
  else if (c.fileOwn)
    return where + (fileRecord ? "; something set the file's counter back"
                               : "; the file's counter went back (its lock file removed, or both restored from a "
                                 "backup)");
  return where + (c.fileHolds ? "; the file holds " + *c.fileHolds : std::string());
}

std::string BelowFileLines(const CountersBelowFile& below) {
  std::string lines;
  for (const CounterBelowFile& c : below.counters) {
    const std::string is = c.typed     ? " typed on the Device Setting page is "
                           : c.fileOwn ? " in " + platform::Quoted(below.file) + " is "
                                       : " in this window is ";
    lines += CounterShownName(c.id) + is + c.written + ", below " + c.inFile + ", " + HandedOutWhere(below, c) +
             ": the numbers " + c.written + " to " + NumberBefore(c.id, c.inFile) + " may already be on drives.\n";
    // Not the line's record: the other stations' numbers went past it.
    if (c.by == HandedOutBy::Station)
      lines += "This station's record knows only the numbers this station handed out: other stations that number "
               "from " + platform::Quoted(below.file) + " may have handed out " + c.inFile + " and more.\n";
  }
  return lines;
}

// What a save of the counters `below` sets back: the file's counter where
// it is above what the save writes, the file's record where that is.
std::string WhatASaveSetsBack(const CountersBelowFile& below) {
  bool counter = false, record = false;
  for (const CounterBelowFile& c : below.counters) {
    counter = counter || c.by == HandedOutBy::File || (c.fileHolds && CounterBelow(c.written, *c.fileHolds));
    record = record || c.by == HandedOutBy::FileRecord;
  }
  const std::string lockFile = platform::Quoted(platform::FileLock::LockFileOf(below.file));
  if (counter && record) return "the file's counter and its record in " + lockFile + " go back";
  if (record) return "the file's record in " + lockFile + " goes back (the file's own counter does not)";
  return "the file's counter goes back";
}

// What START would number from is compared with: for a typed counter the
// file's own, and the records of the file and of this station. The file's
// counters are taken into the record first, where the operator did not
// type them.
CountersBelowFile BelowWhatWasHandedOut(const fs::path& file, const CounterTextPair& inFile,
                                        const CounterTextPair& record, const StationCounters& station) {
  CountersBelowFile below{file, {}, ProductOf(ProcessSettingsRecord())};
  for (CounterId id : kCounters) {
    const bool typed = OriginOf(id).setByOperator;
    if (!typed) TakeFileCounter(id, inFile[IndexOf(id)]);
    if (!HandsOutNumbers(OriginOf(id))) continue;  // refused on its own
    const HandedOut out{typed ? inFile[IndexOf(id)] : std::nullopt, record[IndexOf(id)],
                        id == CounterId::Serial ? station.serial : station.uid};
    const std::string written(RecordText(id, ProcessSettingsRecord()));
    if (std::optional<CounterBelowFile> c = BelowHandedOut(id, written, out, FileKey(file))) {
      c->fileOwn = !typed;
      if (c->by == HandedOutBy::Station && station.file != FileKey(file)) c->stationFile = station.file;
      below.counters.push_back(*c);
    }
  }
  return below;
}

// START's save keeps its next numbers in this station's record too, with
// the file it numbered them from (a product numbered from another file
// since is that file's from now on): why not, when it could not be written.
std::optional<std::string> NoteOnThisStation(const fs::path& file, const std::string& line, const CounterTextPair& now,
                                             const bool (&fromRecord)[2]) {
  StationRecordReading reading = ReadStationRecordFile();
  if (!reading.notOurs.empty())
    return "the next numbers were saved to " + platform::Quoted(file) +
           ", but this START's numbers are skipped and none is handed out. " + reading.notOurs;
  const ProductKey product = ProductKeyOf(ProcessSettingsRecord());
  StationCounters& mine = TakenForTheLine(reading.record, product.look, line, FileKey(file));
  if (fromRecord[0] && now[0]) mine.serial = std::string(product.zeros, '0') + *now[0];
  if (fromRecord[1]) mine.uid = now[1];
  std::string error;
  if (WriteStationRecordFile(reading.record, &error)) return std::nullopt;
  MptDbgPrint("The next numbers START saved are not kept in this station's record: %s\n", error.c_str());
  return "the next numbers were saved to " + platform::Quoted(file) + ", but this station's record " +
         platform::Quoted(StationRecordFile()) + " could not be written (" + error +
         "), so this START's numbers are skipped and none is handed out";
}

// START's save that gives the file another line than its record's notes
// that line in the record first (its numbers kept), with the seat of this
// lock file: cut short after the file took it, the next START on this lock
// file knows the record as that line's (a copy of it elsewhere does not); before,
// the file and record are as they were. Not noted: the save goes on, and
// a save cut short then is asked about as before it.
void NoteTheLineToCome(const platform::FileLock& lock, const std::string& line) {
  if (lock.GetState() != platform::FileLock::State::Held) return;
  CounterNote note = NoteOf(lock).note.value_or(CounterNote{});
  if (note.line == line) return;
  note.to = line;
  note.toSeat = lock.LockFileSeat();
  std::string error;
  if (!lock.WriteNote(CounterNoteText(note), &error))
    MptDbgPrint("The line START's save gives %s is not noted first: %s\n", lock.File().c_str(), error.c_str());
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
std::optional<std::string> ChangedSinceRead(const fs::path& file, bool there, const std::string& bytes) {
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

std::optional<std::string> ReplacedDuringSave(const fs::path& file, bool there, const std::string& bytes) {
  platform::StopHereForTests("save-written");
  return ChangedSinceRead(file, there, bytes);
}

LineFinding FindLine(const platform::FileLock& lock, const fs::path& named, const std::string& bytes,
                     const CounterNoteReading& note, const StationRecord& station, const ProductKey& product);

// A settings file that is not there, though this program read its counters
// from it or its lock file notes the numbers a START saved there: it was
// moved away, and numbering from the program's own counters, or making a
// new file of them, would hand those numbers out again.
std::optional<std::string> MissingFileRefusal(const LockedFile& locked, const fs::path& named) {
  if (locked.fileThere || !locked.refusal.empty()) return std::nullopt;
  const fs::path file = locked.lock->File().empty() ? named : locked.lock->File();
  const std::optional<CounterNote> note = NoteOf(*locked.lock).note;
  if (note && note->line && note->movedTo) {
    // The line moved on and its old file was removed: where it went.
    const LineFinding away = FindLine(*locked.lock, named, {}, {note, {}}, {}, {});
    return "the settings file " + platform::Quoted(file) + " is not there: " + LineFindingLines(away) +
           LineRefusalTail(away) + "Then press START again";
  }
  std::string why;
  if (gSource && gSource->wasThere && IsCountersSource(named)) {
    why = "this program read its counters from it";
  } else if (note && (note->serial || note->uid)) {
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

std::string CounterShownName(CounterId id) {
  return std::string(id == CounterId::Serial ? "\"Start SN\"" : "\"UID (9)\"") + " (" + CounterName(id) + ")";
}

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
  const CounterOrigin& origin = OriginOf(id);
  // A made-up counter is no number to write: the file keeps its own, not
  // the text of the file it was loaded from (a save to another file would
  // set that file's counter back).
  if (!WritesRecordValue(id) || KeepsFilesHigherCounter(id, value) || (origin.madeUp && gSave)) {
    const std::optional<std::string>& inFile = gSave->inFile[IndexOf(id)];
    // The text already holds the file's value: its line stays byte for byte.
    if (inFile && inFile == IniGetValueText(kCounterSection, CounterKey(id))) return std::nullopt;
    return inFile;
  }
  if (origin.madeUp) return std::nullopt;
  if (gSave) gSave->fromRecord[IndexOf(id)] = true;
  if (origin.wrapped) return "1" + value;
  return value;
}

void NoteCountersTakenFrom(const fs::path& file, bool wasThere, const LineKeys& line) {
  gSource = CountersSource{Normal(file), FileKey(file), wasThere, line};
}

CountersBelowFile CountersASaveSetsBack(const fs::path& file) {
  CountersBelowFile below{file, {}, {}};
  std::string bytes;
  if (platform::ReadWholeFile(file, bytes) != platform::ReadStatus::Ok) return below;  // a new file
  const bool otherFile = !IsCountersSource(file);
  const CounterTextPair inFile = CountersIn(bytes), record = RecordOfFile(file);
  for (CounterId id : kCounters) {
    const CounterOrigin& origin = OriginOf(id);
    if (origin.madeUp || origin.wrapped || (!origin.setByOperator && !otherFile)) continue;
    const std::string written(RecordText(id, ProcessSettingsRecord()));
    const HandedOut out{inFile[IndexOf(id)], record[IndexOf(id)], std::nullopt};
    if (auto c = BelowHandedOut(id, written, out, FileKey(file))) below.counters.push_back(*c);
  }
  return below;
}

CountersConfirmed::~CountersConfirmed() { Withdraw(word_); }

CountersConfirmed::CountersConfirmed(CountersConfirmed&& other) noexcept : word_(std::exchange(other.word_, 0)) {}

CountersConfirmed& CountersConfirmed::operator=(CountersConfirmed&& other) noexcept {
  if (this != &other) {
    Withdraw(word_);
    word_ = std::exchange(other.word_, 0);
  }
  return *this;
}

CountersConfirmed ConfirmCountersBelowFile(const CountersBelowFile& below) {
  static unsigned words = 0;
  Withdraw(gConfirmedWord);
  if (below.line) {
    MptDbgPrint("The operator confirmed what START found of the line at %s: %s", below.file.string().c_str(),
                LineFindingLines(*below.line).c_str());
    gLineConfirmed = below.line;
  }
  for (const CounterBelowFile& c : below.counters) {
    MptDbgPrint("%s: the operator confirmed %s below %s in %s\n", CounterName(c.id).c_str(), c.written.c_str(),
                c.inFile.c_str(), below.file.string().c_str());
    gConfirmed[IndexOf(c.id)] = Confirmation{FileKey(below.file), c.written, c.inFile};
  }
  if (++words == 0) ++words;  // 0 is no word
  gConfirmedWord = words;
  return CountersConfirmed(words);
}

std::string BelowHandedOutQuestion(const CountersBelowFile& below) {
  if (below.line)
    return LineFindingLines(*below.line) + BelowFileLines(below) +
           (below.counters.empty() ? "" : "Yes also numbers the drives from the lower value above.\n") +
           LineQuestionTail(*below.line);
  return BelowFileLines(below) +
         "Numbered from the lower value, those numbers would go on a second drive.\nNumber the drives from the "
         "lower value all the same?";
}

// The remedy names a number only where the file or its record holds it:
// this station's own next number may be another station's.
constexpr std::string_view kRefused = "START refused, so no drive was started and no number was used:\n";
std::string BelowHandedOutRefusal(const CountersBelowFile& below) {
  std::string text = std::string(kRefused) + (below.line ? LineFindingLines(*below.line) : std::string()) +
                     BelowFileLines(below);
  // The line's remedy last: the command it may give stands on the last line.
  const std::string lineTail = below.line ? LineRefusalTail(*below.line) : std::string();
  if (below.counters.empty()) return text + lineTail;
  std::string onFrom, lineUnknown;
  for (const CounterBelowFile& c : below.counters) {
    if (c.by == HandedOutBy::Station)
      lineUnknown += (lineUnknown.empty() ? "" : " and ") + CounterShownName(c.id);
    else
      onFrom += (onFrom.empty() ? "" : " and ") + c.inFile + " into " + CounterShownName(c.id);
  }
  text += "A counter below what was handed out is numbered from only on the operator's Yes: START asks at the window "
          "(without AutoExecuteQuit).";
  if (!onFrom.empty())
    text += " To number on from what was handed out instead, type " + onFrom +
            " on the Device Setting page; START then numbers from it.";
  if (!lineUnknown.empty())
    text += " To number on past what the line handed out instead, find its next number (the highest the stations "
            "that number from " + platform::Quoted(below.file) + " keep for the serial mask \"" + below.product +
            "\" in their peltrix.counters) and type it into " + lineUnknown +
            " on the Device Setting page; START then numbers from it.";
  return lineTail.empty() ? text : text + "\n" + lineTail;
}

std::string SaveSetsBackQuestion(const CountersBelowFile& below) {
  return BelowFileLines(below) + "Saved, " + WhatASaveSetsBack(below) +
         " and START would hand those numbers out again.\nSave all the same?";
}


namespace {


// A record that cannot be written: START would hand out numbers that no
// later START on this station compares with.
std::string StationRecordRefusal(const std::string& why) {
  const fs::path file = StationRecordFile();
  std::string text = "This station's record " + platform::Quoted(file) + " cannot be written: " + why +
                     ". START keeps there the next numbers this station saved and the line it numbered them for; "
                     "without them a counter set back with the line's record would go unseen.\n";
  struct stat st {};
  // What stands in its place is no record: removing it loses nothing.
  if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return text + "Remove what is in its place, and the next START writes the record anew:\n" +
           platform::RemoveCommand(file, st.st_mode) + "\n";
  return text + "Let this user write the program folder: the next START writes it anew.";
}

// A look of serial numbers the line handed out or hands out that `look`
// may meet: every product this station's record keeps (a station's folder
// copied keeps the record of the station it was copied from), and the
// mask of the line's file `original` now, where it is found.
std::optional<std::string> LineLookMet(const std::optional<fs::path>& original, const StationRecord& station,
                                       const std::string& look) {
  std::vector<std::string> looks;
  for (const auto& [key, counters] : station) looks.push_back(key.look);
  std::string text;
  if (original && platform::ReadWholeFile(*original, text) == platform::ReadStatus::Ok) {
    const std::string mask = IniValueInText(text, kLineSection, "SerialString").value_or("");
    const std::optional<std::string> length = IniValueInText(text, kLineSection, "SNLength");
    const long cut = length ? std::atol(length->c_str()) : 0;
    looks.push_back(SerialNumberLook(mask, std::string::npos, cut > 0 ? static_cast<size_t>(cut) : std::string::npos));
  }
  for (const std::string& theirs : looks)
    if (LooksMayMeet(look, theirs)) return theirs;
  return std::nullopt;
}

// A file a record names, where it is there and no other user could have
// put its mask there.
std::optional<fs::path> FileStillThere(const std::optional<std::string>& named) {
  std::error_code ec;
  if (!named || platform::WalkTrusted(*named).Refused() || !fs::is_regular_file(*named, ec)) return std::nullopt;
  return fs::path(*named);
}

// What START finds of the line at the file it holds.
LineFinding FindLine(const platform::FileLock& lock, const fs::path& named, const std::string& bytes,
                     const CounterNoteReading& note, const StationRecord& station, const ProductKey& product) {
  const std::optional<CounterNote>& record = note.note;
  std::error_code ec;
  LineFacts facts{lock.File(), named, LineKeysIn(bytes), record, note.problem, lock.LockFileSeat(), std::nullopt,
                  fs::is_symlink(named, ec)};
  const std::optional<std::string> line = facts.keys.id ? facts.keys.id : record ? record->line : std::nullopt;
  if (line) {
    const auto found = station.find(StationKey{product.look, *line});
    if (found != station.end()) facts.stationFile = found->second.file;
  }
  LineFinding f =
      JudgeLine(facts, [&facts](const fs::path& place, const std::string& id) { return LookAtLineFile(place, id, facts.seat); });
  if (MadeALineOfItsOwn(f)) {
    // With the line's file found nowhere, the line's masks are this
    // station's record's and the mask of the file the record names, where
    // that is still there; with neither, they are not known here.
    const std::optional<fs::path> masked = f.original ? f.original : FileStillThere(f.recordWrittenFor);
    f.lineLookUnknown = !masked && std::none_of(station.begin(), station.end(),
                                                [&f](const auto& entry) { return entry.first.line == f.id; });
    if (!f.lineLookUnknown) f.meetsLook = LineLookMet(masked, station, product.look);
  }
  return f;
}

// The file as the line's keys name it: where it is, as this station reaches it.
std::optional<std::string> LineFileValue(const fs::path& file) {
  std::string key = FileKey(file);
  if (key.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return std::nullopt;
  return key;
}

// The keys of `line` for the file: where the file is, when the file does
// not say so (or names a place that is gone, or the line moved from).
LineKeys KeysOfLine(const LineFinding& f, const LineKeys& inFile, const std::string& line) {
  std::error_code ec;
  const bool named = inFile.file && f.state == LineState::Line && !f.movedFrom && fs::exists(*inFile.file, ec);
  return {line, named ? inFile.file : LineFileValue(f.file)};
}

// What START's save writes of the line, once START may number from it: a
// new identity for a file no line numbered yet and for a copy that the
// operator made a line of its own, with its keys.
void DecideLine(const LineFinding& f, const LineKeys& inFile, StartHold& start) {
  const bool ownLine = MadeALineOfItsOwn(f);
  start.line = f.id.empty() || ownLine ? NewLineId() : f.id;
  start.keys = KeysOfLine(f, inFile, start.line);
}

// The line given to a file that carries none, under its lock, as START's
// save gives it: the line to come noted in the record, then the file
// written with the line's keys (every other byte kept), then the record
// made the line's, its numbers kept. A file whose
// line START has to ask about (a copy, a record copied or moved) is left
// to START. Why, when it could not be given.
std::optional<std::string> GiveLineUnderLock(const platform::FileLock& lock, const fs::path& named, const std::string& bytes) {
  const LineKeys inFile = LineKeysIn(bytes);
  if (inFile.id || lock.GetState() != platform::FileLock::State::Held) return std::nullopt;
  if (std::optional<std::string> unwritable = UnwritableLockFile(lock)) return unwritable;
  const CounterNoteReading note = NoteOf(lock);
  // Bytes there that are no record are START's to tell before it writes it anew.
  if (!note.problem.empty()) return std::nullopt;
  std::error_code ec;
  const LineFacts facts{lock.File(), named, inFile, note.note, note.problem, lock.LockFileSeat(), std::nullopt,
                        fs::is_symlink(named, ec)};
  const LineFinding f = JudgeLine(facts, [&facts](const fs::path& place, const std::string& id) {
    return LookAtLineFile(place, id, facts.seat);
  });
  if (f.state != LineState::Line || f.movedFrom) return std::nullopt;
  const std::string line = f.id.empty() ? NewLineId() : f.id;
  const LineKeys keys = KeysOfLine(f, inFile, line);
  const std::optional<std::string> text = settings::WithLineKeys(bytes, keys);
  if (!text) return "the line's keys do not fit its text";
  NoteTheLineToCome(lock, line);
  platform::StopHereForTests("line-noted");
  // Only the two keys are added: the file keeps every setting, and its
  // backup stays the one its last save made.
  const platform::WriteResult written = platform::WriteResolvedFile(
      lock.File(), std::span(reinterpret_cast<const uint8_t*>(text->data()), text->size()),
      [&lock, &bytes] { return ChangedSinceRead(lock.File(), true, bytes); });
  if (!written) return written.error;
  platform::StopHereForTests("line-given");
  const CounterNote was = note.note.value_or(CounterNote{});
  const CounterNote record{was.serial, was.uid, line, FileKey(lock.File()), lock.LockFileSeat(), {}, {}, {}, {}};
  std::string error;
  if (!lock.WriteNote(CounterNoteText(record), &error))
    return "its record was not written to " + platform::Quoted(lock.LockFile()) + ": " + error;
  if (IsCountersSource(named) && gSource) gSource->line = keys;
  MptDbgPrint("%s took its line %s at its first load\n", lock.File().c_str(), line.c_str());
  return std::nullopt;
}

// The line's next numbers at its file `there` (its counter as the load
// reads it, its record's), where higher than START's, are START's: a move
// loses none that were handed out there after the copy was made. A number
// its counter cannot hold as written (too long for its places or its
// field, a letter in a decimal counter) is not taken: why, and nothing is.
std::optional<std::string> TakeTheHigherNumbersOf(const platform::FileLock& there, const CounterNote& record,
                                                  const std::string& bytes) {
  const CounterTextPair inFile = CountersIn(bytes), noted = PairOf(record);
  std::optional<std::string> taken[2];
  for (CounterId id : kCounters) {
    if (!HandsOutNumbers(OriginOf(id))) continue;
    const CounterReading reading = ReadCounterText(id, inFile[IndexOf(id)], ProcessSettingsRecord());
    const std::optional<std::string> higher =
        HigherCounter(reading.asWritten ? std::optional<std::string>(reading.became) : std::nullopt, noted[IndexOf(id)]);
    if (!higher || !CounterBelow(RecordText(id, ProcessSettingsRecord()), *higher)) continue;
    const CounterReading fitted = ReadCounterText(id, higher, ProcessSettingsRecord());
    if (!fitted.asWritten)
      return CounterName(id) + " " + *higher + ", the line's next number at " + platform::Quoted(there.File()) +
             ", does not fit the counter (it would become " + fitted.became + "); set the counter there to one it holds";
    taken[IndexOf(id)] = fitted.became;
  }
  for (CounterId id : kCounters) {
    if (!taken[IndexOf(id)]) continue;
    MptDbgPrint("%s: %s, the line's next number at %s, is START's\n", CounterName(id).c_str(),
                taken[IndexOf(id)]->c_str(), there.File().c_str());
    StoreRecordText(id, *taken[IndexOf(id)]);
  }
  return std::nullopt;
}

// The line moved here: its numbers at its file there taken, and the move
// noted in the record there (a START from there is refused from then on),
// unless a START here that ended before its save noted it already. Why
// not, when it could not be done.
std::optional<std::string> MoveLineHere(const LineFinding& f, const platform::FileLock& here) {
  const bool noted = f.movedFrom.has_value();
  const fs::path& place = noted ? *f.movedFrom : *f.original;
  const platform::FileLock there = platform::FileLock::Take(place, CounterLockWait());
  if (there.GetState() != platform::FileLock::State::Held)
    return "the lock of the line's file " + platform::Quoted(place) + " was not had" +
           (there.Error().empty() ? std::string() : ": " + there.Error());
  std::string bytes;
  const bool read = platform::ReadWholeFile(there.File(), bytes) == platform::ReadStatus::Ok;
  std::optional<CounterNote> record =
      RecordAsTheLines(NoteOf(there).note, LineKeysIn(bytes).id, there.LockFileSeat(), there.File());
  if (!read || !record || record->line != f.id)
    return "the line's file " + platform::Quoted(place) + " or its record changed meanwhile";
  if (!noted && record->movedTo) return "the line moved on from there meanwhile";
  if (std::optional<std::string> why = TakeTheHigherNumbersOf(there, *record, bytes)) return why;
  if (noted) return std::nullopt;
  record->movedTo = FileKey(f.file);
  record->movedSeat = here.LockFileSeat();
  std::string error;
  if (!there.WriteNote(CounterNoteText(*record), &error)) return error;
  MptDbgPrint("Line %s moved from %s to %s\n", f.id.c_str(), there.File().c_str(), f.file.c_str());
  platform::StopHereForTests("line-moved");
  return std::nullopt;
}

// START's check of the counters it takes from the file under its lock
// against what was handed out and of the line it numbers: false with
// `hold` refused. A damaged record goes into the hold's notice.
bool TakeCountersAgainstWhatWasHandedOut(const platform::FileLock& lock, const fs::path& named, const std::string& bytes,
                                         CounterHold& hold, StartHold& start) {
  if (std::optional<std::string> unwritable = UnwritableLockFile(lock)) {
    hold.result = {false, std::string(kCountersNotTaken) + *unwritable};
    return false;
  }
  if (std::optional<std::string> unwritable = StationRecordUnwritable()) {
    hold.result = {false, std::string(kCountersNotTaken) + StationRecordRefusal(*unwritable)};
    return false;
  }
  const CounterNoteReading note = NoteOf(lock);
  const StationRecordReading station = ReadStationRecordFile();
  if (!station.notOurs.empty()) {
    hold.result = {false, std::string(kCountersNotTaken) + station.notOurs};
    return false;
  }
  const ProductKey product = ProductKeyOf(ProcessSettingsRecord());
  const LineFinding line = FindLine(lock, named, bytes, note, station.record, product);
  if (line.state != LineState::Line && !LineMayBeConfirmed(line)) {
    hold.result = {false, std::string(kRefused) + LineFindingLines(line) + LineRefusalTail(line)};
    return false;
  }
  // This station's numbers of the product, as the mask's counter writes them.
  StationCounters mine = StationNumbersOf(station.record, product.look);
  mine.serial = WithoutZerosTaken(mine.serial, product.zeros);
  CountersBelowFile below = BelowWhatWasHandedOut(lock.File(), start.taken, PairOf(note.note), mine);
  // A move takes the line's next numbers from its file there and from the
  // copy of its record here: what that copy holds is no set-back here.
  const bool moves = line.movedFrom || (line.state == LineState::RecordCopied && line.original && !MadeALineOfItsOwn(line));
  if (moves) std::erase_if(below.counters, [](const CounterBelowFile& c) { return c.by == HandedOutBy::FileRecord; });
  if (line.state != LineState::Line && gLineConfirmed != line) below.line = line;
  if (!below.empty()) {
    hold.result = {false, BelowHandedOutRefusal(below)};
    hold.below = std::move(below);
    return false;
  }
  if (moves) {
    // The copy here may hold numbers its file there lost since (restored).
    std::optional<std::string> why = note.note ? TakeTheHigherNumbersOf(lock, *note.note, {}) : std::nullopt;
    if (!why) why = MoveLineHere(line, lock);
    if (why) {
      hold.result = {false, std::string(kCountersNotTaken) + "The line could not be moved here: " + *why};
      return false;
    }
  }
  DecideLine(line, LineKeysIn(bytes), start);
  const std::string stationProblem =
      station.problem.empty() ? std::string()
                              : "This station's record " + platform::Quoted(StationRecordFile()) +
                                    " holds bytes that are no record: " + station.problem;
  for (const auto& notice : {DamagedRecordNotice(note.problem), DamagedRecordNotice(stationProblem)})
    if (notice) hold.notice += *notice;
  return true;
}

}  // namespace
}  // namespace settings

using settings::CounterId;
using settings::OriginOf;


void SetCounterLockWait(platform::FileLockWait wait) { settings::LockWait() = std::move(wait); }

CounterHold HoldCountersOfFile(const std::filesystem::path& file) {
  CounterHold hold;
  settings::LockedFile locked = settings::LockAndRead(file);
  if (!locked.refusal.empty()) {
    // A refusal that ends with its command keeps it on the last line.
    const std::string end = locked.refusal.ends_with('\n') ? "" : ".";
    hold.result = {false, locked.hardLinked ? "START refused, so no drive was started and no number was used: " + locked.refusal + end
                                   : std::string(settings::kCountersNotTaken) + locked.refusal};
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
    if (!settings::TakeCountersAgainstWhatWasHandedOut(*locked.lock, file, locked.bytes, hold, *start)) return hold;
  } else {
    // A new file: a new line.
    start->line = settings::NewLineId();
    start->keys = {start->line, settings::LineFileValue(start->file.empty() ? file : start->file)};
  }
  settings::NoteCountersTakenFrom(file, locked.fileThere, start->keys);
  start->lock = std::move(locked.lock);
  hold.held = std::move(start);
  platform::StopHereForTests("counters-taken");
  return hold;
}

std::optional<std::string> GiveFileItsLine(const std::filesystem::path& file) {
  settings::LockedFile locked = settings::LockAndRead(file);
  // A hard link is told by the load; a way another user could point
  // elsewhere, by START's refusal with its mend.
  if (locked.hardLinked || (locked.lock && locked.lock->GetState() == platform::FileLock::State::Failed))
    return std::nullopt;
  std::optional<std::string> why =
      !locked.refusal.empty() ? std::optional<std::string>(locked.refusal)
      : locked.fileThere      ? settings::GiveLineUnderLock(*locked.lock, file, locked.bytes)
                              : std::nullopt;
  if (!why) return std::nullopt;
  // A lock another program held kept the file from being read under it: one
  // that holds its line already needs none.
  std::string bytes;
  if (!locked.fileThere && platform::ReadWholeFile(file, bytes) == platform::ReadStatus::Ok &&
      settings::LineKeysIn(bytes).id)
    return std::nullopt;
  MptDbgPrint("%s was not given its line: %s\n", file.c_str(), why->c_str());
  return "The settings file " + platform::Quoted(file) + " carries no line's identity yet, and it could not be given "
         "one now: " + *why + ".\nUntil a station's start or START gives it one, a copy of it (a station's link "
         "made a file by an edit, say) cannot be told from the line's file: let the program start again once this is "
         "mended, before the file is edited or copied.\n";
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
  held->record = settings::PairOf(settings::NoteOf(*locked.lock).note);
  held->lineKeys = settings::LineKeysIn(locked.bytes);
  save.lineKeys_ = settings::LineKeysToWrite(*held);
  save.inPlace_ = [file = held->file, there = held->fileThere, bytes = std::move(locked.bytes)] {
    return settings::ReplacedDuringSave(file, there, bytes);
  };
  if (!settings::gStarts.empty()) settings::NoteTheLineToCome(*locked.lock, settings::gStarts.back()->line);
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

std::optional<std::string> CounterSave::Saved(std::string_view written) {
  platform::StopHereForTests("save-renamed");
  settings::SaveInProgress* save = settings::gSave;
  if (!save || !(save->fromRecord[0] || save->fromRecord[1])) return std::nullopt;
  const settings::CounterTextPair now = settings::CountersIn(written);
  // Kept in the lock file, where every station and every restart sees them,
  // naming the file they are of.
  settings::CounterNote note = settings::NoteOf(*save->lock).note.value_or(settings::CounterNote{});
  // START's save makes the record the line's, written here; another save
  // changes only the numbers in it.
  settings::StartHold* start = settings::gStarts.empty() ? nullptr : settings::gStarts.back();
  if (start)
    note = {note.serial, note.uid, start->line, settings::FileKey(save->file), save->lock->LockFileSeat(), {}, {}, {}, {}};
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
  if (save->otherFile) settings::NoteCountersTakenFrom(save->named, true, lineKeys_);  // the saved file's counters now
  if (!start) return std::nullopt;
  platform::StopHereForTests("save-noted");
  return settings::NoteOnThisStation(save->file, start->line, now, save->fromRecord);
}

std::optional<std::string> CounterSave::WithLineKeys(std::string_view text) const {
  return settings::WithLineKeys(text, lineKeys_);
}

CounterTexts CountersOfFileNow(const std::filesystem::path& file) {
  const AP_INIState_t& s = ProcessSettingsRecord();
  CounterTexts texts{std::string(settings::RecordText(CounterId::Serial, s)), std::string(settings::RecordText(CounterId::Uid, s))};
  std::string bytes;
  if (platform::ReadWholeFile(file, bytes) != platform::ReadStatus::Ok) return texts;
  const settings::CounterTextPair inFile = settings::CountersIn(bytes);
  return {inFile[0].value_or(texts.serial), inFile[1].value_or(texts.uid)};
}

std::optional<std::string> DanglingLinkMend(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_symlink(file, ec) || fs::exists(file, ec)) return std::nullopt;
  const settings::StationRecordReading station = settings::ReadStationRecordFile();
  if (!station.notOurs.empty()) return std::nullopt;
  // Each line this station numbered, where its file is now.
  struct Found {
    std::string line, named;
    fs::path now;
  };
  std::vector<Found> found;
  for (const auto& [key, counters] : station.record) {
    if (key.line.empty() || !counters.file) continue;
    const std::optional<fs::path> now = settings::WhereTheLineIs(*counters.file, key.line, [](const fs::path& place, const std::string& id) {
      return settings::LookAtLineFile(place, id, std::nullopt);
    });
    if (now && std::none_of(found.begin(), found.end(), [&](const Found& f) { return f.now == *now; }))
      found.push_back({key.line, *counters.file, *now});
  }
  if (found.empty()) return std::nullopt;
  const std::string record = "This station's record " + platform::Quoted(settings::StationRecordFile());
  if (found.size() > 1) {
    std::string files;
    for (const Found& f : found) files += (files.empty() ? "" : ", ") + platform::Quoted(f.now) + " (line " + f.line + ")";
    return record + " names the files of more than one line it numbered from, " + files + ": link this station to the "
           "file of the line it belongs to (ln -sf '<that file>' " + platform::ShellQuoted(fs::absolute(file, ec)) +
           ") while the program does not run.\n";
  }
  const Found& f = found.front();
  const std::string moved = settings::FileKey(f.named) == f.now.string()
                                ? std::string()
                                : ", and line " + f.line + " moved from there to " + platform::Quoted(f.now) +
                                      " since (the records there say so)";
  return record + " says it numbered line " + f.line + " from " + platform::Quoted(fs::path(f.named)) + " last" + moved +
         ": link this station to the line's file while the program does not run:\n" + settings::LinkCommand(f.now, file) + "\n";
}

std::optional<std::string> HardLinkNotice(const std::filesystem::path& file) {
  const std::optional<std::filesystem::path> behind = platform::FileBehindLinks(file, nullptr);
  const std::filesystem::path inPlace = behind.value_or(file);
  std::optional<std::string> refusal = settings::HardLinkRefusal(inPlace, file);
  if (!refusal) return std::nullopt;
  // The station whose file the record names goes on (read here without the
  // lock: the notice only tells, START decides under it).
  constexpr uint64_t kLongestNote = 4096;
  std::string note;
  const std::filesystem::path lockFile = platform::FileLock::LockFileOf(inPlace);
  if (platform::ReadWholeFile(lockFile, note, nullptr, kLongestNote) == platform::ReadStatus::Ok &&
      settings::NameOfLockFile(inPlace, lockFile, settings::ReadCounterNote(note)) == settings::LockName::Line)
    return std::nullopt;
  refusal->front() = 'T';
  return *refusal + ". Until then START and the saves of the file are refused.\n";
}
