#include "settings/CounterLine.h"

#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/FileLock.h"
#include "platform/FileSeat.h"
#include "platform/Paths.h"
#include "platform/TrustedPath.h"
#include "settings/IniEngine.h"

namespace settings {
namespace {

namespace fs = std::filesystem;

// A settings file is read whole (16 KiB of text), a lock file's note is at
// most 4 KiB: anything larger is not the line's.
constexpr uint64_t kLongestSettingsFile = 64 * 1024;
constexpr uint64_t kLongestNote = 4096;

// The record beside the file as the line's (RecordAsTheLines), with why a
// save's note of the file's line does not count here where it does not.
std::optional<CounterNote> RecordOfFacts(const LineFacts& facts, std::string& problem) {
  const std::optional<CounterNote> record = RecordAsTheLines(facts.record, facts.keys.id, facts.seat, facts.file);
  if (facts.record && facts.record->to && facts.record->to == facts.keys.id && record && record->line != facts.keys.id)
    problem = "it holds only the note of a START's save that was giving the file this line, and that note was not "
              "written to this lock file (a copy of another station's, made after its START was cut short) or does "
              "not say which lock file it was written to (an earlier version's)";
  return record;
}

// The lock file the record was written to; for a note of a line to come
// that holds no record yet (a START's first save cut short before its
// file took the line), the one that note was written to.
std::optional<platform::FileSeat> SeatWrittenTo(const CounterNote& record, const CounterNote& asRead) {
  return record.seat ? record.seat : asRead.toSeat;
}

struct Looked {
  std::optional<fs::path> live;
  std::optional<fs::path> carrying;
  std::optional<fs::path> movedFrom;  // a place whose record says the line moved to the file
  // The first place whose record says the line moved on from it, and where to.
  std::optional<fs::path> left;
  std::optional<std::string> leftFor;
};
// A look at each place the file and the records name for the line's file, once.
Looked LookAround(const LineFacts& facts, const std::string& id, const LookAtPlace& look) {
  Looked looked;
  std::vector<std::string> seen;
  for (const std::optional<std::string>& place :
       {facts.keys.file, facts.record ? facts.record->file : std::nullopt, facts.stationFile}) {
    if (!place || place->empty() || std::find(seen.begin(), seen.end(), *place) != seen.end()) continue;
    seen.push_back(*place);
    const PlaceLook at = look(*place, id);
    if (!looked.movedFrom && at.movedToFile) looked.movedFrom = fs::path(*place);
    if (!looked.left && at.movedOnTo) {
      looked.left = fs::path(*place);
      looked.leftFor = at.movedOnTo;
    }
    if (!looked.live) looked.live = at.live;
    if (!looked.carrying) looked.carrying = at.carrying;
  }
  return looked;
}

// Whether the place a record names is `file`, or a place the line moved on
// to from there (by the records of the places it left) is.
bool RecordLeadsTo(const std::string& named, const std::string& id, const fs::path& file, const LookAtPlace& look) {
  constexpr size_t kMostMoves = 16;
  const std::string here = FileKey(file);
  std::vector<std::string> seen;
  for (std::optional<std::string> place = named; place && seen.size() < kMostMoves;) {
    if (FileKey(*place) == here) return true;
    if (id.empty()) break;  // an earlier version's record notes no moves
    if (std::find(seen.begin(), seen.end(), *place) != seen.end()) break;
    seen.push_back(*place);
    place = look(*place, id).movedOnTo;
  }
  return false;
}

std::string QuotedName(const std::string& path) { return platform::Quoted(fs::path(path)); }

std::string LineNamed(const LineFinding& f) { return f.id.empty() ? "the line" : "line " + f.id; }

std::string LockFileNamed(const LineFinding& f) { return platform::Quoted(platform::FileLock::LockFileOf(f.file)); }

// How to get back onto the line where its file was found; else how to
// find it. `capital`: it begins a sentence.
std::string LinkBack(const LineFinding& f, bool capital) {
  const std::string link = capital ? "Link" : "link";
  if (f.original)
    return link + " this station to the line's file while the program does not run:\n" + LinkCommand(*f.original, f.named) + "\n";
  return link + " this station's settings file " + platform::Quoted(f.named) + " to the line's file" +
         (f.id.empty() ? std::string()
                       : " (the settings file whose LineId= is " + f.id + " and whose lock file holds the line's record)") +
         " while the program does not run.\n";
}

constexpr const char* kAtTheWindow = "start the program without AutoExecuteQuit at one station and answer Yes";

// Where the line's next numbers are found when its record is not there.
std::string HighestKept(const LineFinding& f) {
  return "the highest its stations keep for " + LineNamed(f) + " in their peltrix.counters";
}

// Where a record names a line's file found nowhere: how the line's own
// file, moved or restored here, is taken on where the record names it.
std::string PutBack(const LineFinding& f) {
  if (f.original) return {};
  const std::string where = f.recordWrittenFor ? "at " + QuotedName(*f.recordWrittenFor) + " (where the record names "
                                                         "it, or answer at a station that reaches it there)"
                                               : "where it was";
  return "If the line's file was moved or restored here, put it back with its lock file " + where +
         ", link the stations to it there, and answer Yes to the question START asks there.\n";
}

std::string OwnLineQuestion(const LineFinding& f) {
  const std::string file = platform::Quoted(f.file);
  return std::string(f.original ? "Answer No, and " : "If it is a copy, answer No, and ") + LinkBack(f, false) + PutBack(f) +
         "Answer Yes only to number from " + file +
         " as a line of its own: it gets an identity of its own, and its serial mask's fixed characters keep its numbers from meeting the line's.\n"
         "Number the drives from " + file + " as a line of its own?";
}

}  // namespace

std::string FileKey(const fs::path& file) {
  std::error_code ec;
  const fs::path key = fs::weakly_canonical(file, ec);
  // Through a bind mount of the share, the share's own name: the records
  // and the file keep a name that still leads there once it is unmounted.
  return platform::NameBesideBindMounts(ec ? file : key).string();
}

LineKeys LineKeysIn(std::string_view settingsText) {
  LineKeys keys;
  keys.id = IniValueInText(settingsText, kLineSection, kLineIdKey);
  if (keys.id && !IsLineId(*keys.id)) keys.id.reset();
  keys.file = IniValueInText(settingsText, kLineSection, kLineFileKey);
  if (keys.file && keys.file->empty()) keys.file.reset();
  return keys;
}

std::optional<std::string> WithLineKeys(std::string_view text, const LineKeys& keys) {
  if (LineKeysIn(text) == keys) return std::string(text);
  std::optional<std::string> out = IniTextWithValue(text, kLineSection, kLineIdKey, keys.id);
  if (out) out = IniTextWithValue(*out, kLineSection, kLineFileKey, keys.file);
  return out;
}

std::string NewLineId() {
  std::random_device random;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 4; ++i) {
    uint32_t bits = random();
    for (int d = 0; d < 8; ++d, bits >>= 4) id.push_back(kDigits[bits & 0xF]);
  }
  return id;
}

LineFinding JudgeLine(const LineFacts& facts, const LookAtPlace& look) {
  LineFinding f;
  f.file = facts.file;
  f.named = facts.named;
  f.lineFileNamed = facts.keys.file;
  f.linked = facts.namedLinked;
  std::string pendingProblem;
  const std::optional<CounterNote> record = RecordOfFacts(facts, pendingProblem);
  const std::optional<std::string> recordLine = record ? record->line : std::nullopt;
  if (facts.keys.id && recordLine != facts.keys.id) {
    f.state = LineState::CopyOfLine;
    f.id = *facts.keys.id;
    f.recordProblem = facts.recordProblem.empty() ? pendingProblem : facts.recordProblem;
    // Another line's record that a copied note was giving this line is no sign of that line's file here.
    f.recordOf = pendingProblem.empty() ? recordLine : std::nullopt;
    // Where no place is the line's file with its record, one that carries the
    // line all the same (its record restored, or still to be taken on) shows
    // the line's file exists: this one is a copy, and links back to it.
    if (!f.recordOf) {
      const Looked around = LookAround(facts, f.id, look);
      f.original = around.live ? around.live : around.carrying;
      // A place the line left (a link made a file before the line moved):
      // the line's file is where it went, by the records of the places it
      // moved on from.
      if (!f.original && around.left) {
        f.lineLeft = around.left;
        f.movedTo = around.leftFor;
        f.original = WhereTheLineIs(*around.leftFor, f.id, look);
      }
      // Its LineFile= says where the line's file was: a file elsewhere is a
      // copy (this station's record may name an old name of this very file).
      if (facts.keys.file && FileKey(*facts.keys.file) != FileKey(facts.file)) f.copiedFrom = facts.keys.file;
    }
    return f;
  }
  f.id = recordLine.value_or("");
  if (!record) return f;  // a file no line numbered from yet
  if (record->movedTo) {
    f.state = LineState::MovedAway;
    f.movedTo = record->movedTo;
    if (!f.id.empty()) f.original = WhereTheLineIs(*record->movedTo, f.id, look);
    return f;
  }
  // A record written to this lock file is the line's, wherever the path
  // to it leads, unless the file it names (its links followed: a station's
  // link to this file is this file) is the line's live file still (an
  // inode number come round again, two places taken on as the line's).
  const bool seatElsewhere = WhereWritten(SeatWrittenTo(*record, *facts.record), facts.seat) == WrittenTo::AnotherLockFile;
  if (!seatElsewhere && (!record->file || FileKey(*record->file) == FileKey(facts.file))) return f;
  const Looked around = f.id.empty() ? Looked{} : LookAround(facts, f.id, look);
  // The line moved to this very lock file (the record there says so) and
  // the START that moved it ended before its save.
  if (around.movedFrom) {
    f.movedFrom = around.movedFrom;
    return f;
  }
  if (!seatElsewhere && !around.live) return f;
  f.state = LineState::RecordCopied;
  f.recordWrittenFor = record->file;
  f.original = around.live;
  f.recordLeadsHere = !f.original && record->file && RecordLeadsTo(*record->file, f.id, facts.file, look);
  return f;
}

// Followed through the records of the places the line moved on from since
// (a station restored from before several moves).
std::optional<fs::path> WhereTheLineIs(const std::string& place, const std::string& id, const LookAtPlace& look) {
  constexpr size_t kMostMoves = 16;
  std::vector<std::string> seen;
  for (std::optional<std::string> at = place; at && seen.size() < kMostMoves;) {
    if (std::find(seen.begin(), seen.end(), *at) != seen.end()) break;
    seen.push_back(*at);
    const PlaceLook looked = look(*at, id);
    if (looked.live) return looked.live;
    at = looked.movedOnTo;
  }
  return std::nullopt;
}

WrittenTo WhereWritten(const std::optional<platform::FileSeat>& written, const std::optional<platform::FileSeat>& lockFile) {
  if (!written || !lockFile) return WrittenTo::Untold;
  return platform::SameSeat(*written, *lockFile) ? WrittenTo::ThisLockFile : WrittenTo::AnotherLockFile;
}

std::optional<CounterNote> RecordAsTheLines(std::optional<CounterNote> record, const std::optional<std::string>& fileLine,
                                            const std::optional<platform::FileSeat>& lockSeat, const fs::path& file) {
  if (!record) return record;
  // An earlier version noted `to=` with no seat of its own: it counts where
  // the record it was added to was written.
  const std::optional<platform::FileSeat>& toSeat = record->toSeat ? record->toSeat : record->seat;
  if (record->to && record->to == fileLine && WhereWritten(toSeat, lockSeat) == WrittenTo::ThisLockFile) {
    if (record->line && record->line != fileLine) record->serial = record->uid = std::nullopt;
    record->line = fileLine;
    record->seat = lockSeat;
    record->file = FileKey(file);
    record->movedTo.reset();
    record->movedSeat.reset();
  } else if (!record->line && WhereWritten(record->seat, lockSeat) == WrittenTo::ThisLockFile) {
    record->line = fileLine;
  }
  record->to.reset();
  record->toSeat.reset();
  return record;
}

bool RecordNamesAnotherName(const std::optional<std::string>& recordFile, const fs::path& file, const fs::path& lockFile) {
  if (!recordFile || FileKey(*recordFile) == FileKey(file)) return false;
  struct stat there {}, here {};
  const fs::path otherLock = platform::FileLock::LockFileOf(*recordFile);
  return ::stat(otherLock.c_str(), &there) == 0 && ::stat(lockFile.c_str(), &here) == 0 && there.st_dev == here.st_dev &&
         there.st_ino == here.st_ino;
}

PlaceLook LookAtLineFile(const fs::path& place, const std::string& id, const std::optional<platform::FileSeat>& lockSeat) {
  PlaceLook look;
  // A place another user could point elsewhere, or whose record is theirs,
  // is no line's file: no box sends a station there.
  if (platform::WalkTrusted(place).Refused()) return look;
  const std::optional<fs::path> behind = platform::FileBehindLinks(place, nullptr);
  std::error_code ec;
  if (!behind || !fs::is_regular_file(*behind, ec)) return look;
  std::string text, noteBytes;
  if (platform::ReadWholeFile(*behind, text, nullptr, kLongestSettingsFile) != platform::ReadStatus::Ok) return look;
  const fs::path lockFile = platform::FileLock::LockFileOf(*behind);
  if (LineKeysIn(text).id == id && WhereWritten(platform::SeatOfPath(lockFile), lockSeat) != WrittenTo::ThisLockFile)
    look.carrying = FileKey(*behind);
  struct stat lockStatus {};
  if (::lstat(lockFile.c_str(), &lockStatus) != 0 || platform::NotTheStationsOwn(lockStatus)) return look;
  if (platform::ReadWholeFile(lockFile, noteBytes, nullptr, kLongestNote) != platform::ReadStatus::Ok) return look;
  const std::optional<platform::FileSeat> seat = platform::SeatOfPath(lockFile);
  const std::optional<std::string> fileLine = LineKeysIn(text).id;
  const std::optional<CounterNote> note = RecordAsTheLines(ReadCounterNote(noteBytes).note, fileLine, seat, *behind);
  if (!note || note->line != id) return look;
  // A lock file with a second name (a hard-link snapshot of the share) is
  // the line's unless its record names the file beside the other name.
  if (lockStatus.st_nlink > 1 && RecordNamesAnotherName(note->file, *behind, lockFile)) {
    look.carrying.reset();  // a snapshot's name
    return look;
  }
  if (note->movedTo) {
    look.carrying.reset();  // the line left it
    look.movedToFile = WhereWritten(note->movedSeat, lockSeat) == WrittenTo::ThisLockFile;
    look.movedOnTo = note->movedTo;
    return look;
  }
  // START's own file is no other place; a record there on another seat is a copy too.
  if (WhereWritten(seat, lockSeat) == WrittenTo::ThisLockFile || fileLine != id) return look;
  if (WhereWritten(note->seat, seat) == WrittenTo::AnotherLockFile) return look;
  look.live = FileKey(*behind);
  return look;
}

std::string LineFindingLines(const LineFinding& f) {
  const std::string file = platform::Quoted(f.file), lockFile = LockFileNamed(f);
  switch (f.state) {
    case LineState::Line: return {};
    case LineState::CopyOfLine: {
      const std::string carries = file + " carries the identity of " + LineNamed(f) + " (LineId= in its [" +
                                  kLineSection + "]), but its lock file " + lockFile;
      if (f.recordOf)
        return carries + " holds the record of another line, line " + *f.recordOf +
               ": it is that line's settings file written over with a copy of " + LineNamed(f) + "'s.\n";
      const std::string none = f.recordProblem.empty() ? " holds no record of the line"
                                                       : " holds no record of the line (" + f.recordProblem + ")";
      if (f.original && f.lineLeft)
        return carries + none + ": it is a copy of the line's settings file as it was at " +
               platform::Quoted(*f.lineLeft) + " (a link that became a file: sed -i and cp -rL replace a symbolic "
               "link with a copy; a file copied), and " + LineNamed(f) + " moved from there to " +
               QuotedName(f.movedTo.value_or("")) + " since (its record there says so): its file is " +
               platform::Quoted(*f.original) + " now. Numbered from, it hands out the numbers the line's stations "
               "hand out.\n";
      if (f.original)
        return carries + none + ": it is a copy of the line's settings file " +
               platform::Quoted(*f.original) + " (a link that became a file: sed -i and cp -rL replace a symbolic "
               "link with a copy; a file copied, or saved with Save INI). Numbered from, it hands out the numbers the "
               "line's stations hand out.\n";
      if (f.copiedFrom)
        return carries + none + ": it is a copy of the line's settings file (a link that became a file: sed -i and "
               "cp -rL replace a symbolic link with a copy; a file copied) that was at " + QuotedName(*f.copiedFrom) +
               " (its LineFile= says so), " +
               (f.lineLeft ? "and the record at " + platform::Quoted(*f.lineLeft) + " says " + LineNamed(f) +
                                 " moved from there to " + QuotedName(f.movedTo.value_or("")) +
                                 ", where this station cannot find the line's file now"
                           : std::string("which this station cannot find now")) +
               ". Numbered from, it hands out the numbers the line's stations hand out.\n";
      return carries + none + ". Either its lock file was removed or made anew (then it is the "
             "line's own file, and the line's record of the numbers handed out is lost), or it is a copy of the line's "
             "file, which this station cannot find" +
             (f.lineFileNamed && *f.lineFileNamed != FileKey(f.file)
                  ? " (its LineFile= names " + QuotedName(*f.lineFileNamed) + ", which is not the line's file now)"
                  : std::string()) +
             ".\n";
    }
    case LineState::RecordCopied:
      if (f.original)
        return "The record in " + lockFile + " is a copy of the record of " + LineNamed(f) +
               ", whose settings file " + platform::Quoted(*f.original) + " is still there with the line's record: a "
               "station's folder copied whole (cp -a), or the line's file copied to a new place. Numbered from here, "
               "the drives would get the numbers the line's stations hand out there.\n";
      if (!RecordNamesThisFile(f))
        return "The record of " + LineNamed(f) + " in " + lockFile + " was not written to this lock file, and the "
               "line's file it names" + (f.recordWrittenFor ? ", " + QuotedName(*f.recordWrittenFor) + "," : std::string()) +
               " is not found: either this file is a copy of the line's (a share or a station's folder copied with "
               "cp -a, whose line's file moved on since or is out of this station's reach), or the line's file was "
               "moved here from another file system (mv) or restored here from a backup. This station cannot tell "
               "which, so no answer takes the record on here as the line's: a copy numbered from as the line's "
               "hands out the numbers the line hands out.\n";
      return "The record of " + LineNamed(f) + " in " + lockFile + " was not written to this lock file, though it "
             "names this file" + (f.recordWrittenFor && FileKey(*f.recordWrittenFor) != FileKey(f.file)
                                      ? " (the line's file it names, " + QuotedName(*f.recordWrittenFor) +
                                            ", says the line moved here)"
                                      : std::string()) + ": the line's file and its lock file were restored here from a backup, or moved here "
             "from another file system (mv), or this file is a copy of the line's. Numbers the line handed out after "
             "the copy or the backup was made are not in it and may be handed out again.\n";
    case LineState::MovedAway:
      return LineNamed(f) + " moved from " + file + " to " + QuotedName(f.movedTo.value_or("")) +
             " (its record in " + lockFile + " says so): numbered from here, the drives would get the numbers the line "
             "hands out there.\n";
  }
  return {};
}

bool RecordNamesThisFile(const LineFinding& f) {
  return f.state == LineState::RecordCopied && !f.original && f.recordLeadsHere;
}

bool MadeALineOfItsOwn(const LineFinding& f) {
  if (f.state != LineState::RecordCopied) return false;
  return f.original ? !f.linked : !RecordNamesThisFile(f);
}

bool LineMayBeConfirmed(const LineFinding& f) {
  // A copy of the line's file while the line's file numbers on would hand
  // out its numbers again under any identity: it is only linked back. A
  // line of its own whose numbers may meet the line's is refused the same.
  return f.state != LineState::Line && f.state != LineState::MovedAway &&
         !(f.state == LineState::CopyOfLine && (f.recordOf || f.original || f.copiedFrom)) &&
         !(MadeALineOfItsOwn(f) && (f.meetsLook || f.lineLookUnknown));
}

std::string LineQuestionTail(const LineFinding& f) {
  const std::string file = platform::Quoted(f.file);
  switch (f.state) {
    case LineState::CopyOfLine:
      return "If it is a copy, answer No, and " + LinkBack(f, false) + "Answer Yes only when it is the line's own file, "
             "once its counters are set to at least the line's next numbers (" + HighestKept(f) + "): START makes the "
             "line's record anew beside it.\nTake " + file + " as " + LineNamed(f) + "'s own file?";
    case LineState::RecordCopied:
      if (MadeALineOfItsOwn(f)) return OwnLineQuestion(f);
      if (f.original)
        return "Answer No, and " + LinkBack(f, false) + "Answer Yes only when the line's file was moved here on purpose "
               "(its stations stopped and linked to " + file + "): the line then numbers on from here, from the higher "
               "of the counters here and there, and every station whose settings file leads to " +
               platform::Quoted(*f.original) + " is refused from then on, naming this file.\nMove " + LineNamed(f) +
               " to " + file + "?";
      return "If it is a copy of a line whose file numbers on elsewhere, answer No, and " + LinkBack(f, false) +
             "Answer Yes only when the line's file was moved here (its stations stopped meanwhile), or once its "
             "counters are set to at least the line's next numbers (" + HighestKept(f) + "): START then takes this "
             "record as the line's.\nTake the record in " +
             LockFileNamed(f) + " as " + LineNamed(f) + "'s?";
    case LineState::Line:
    case LineState::MovedAway: break;
  }
  return {};
}

std::string LineRefusalTail(const LineFinding& f) {
  // The command that mends it is the last line.
  if (MadeALineOfItsOwn(f) && f.lineLookUnknown)
    return PutBack(f) + "This station keeps no numbers of " + LineNamed(f) + ", so it cannot tell the line's serial "
           "mask, and no answer makes it a line of its own here: to start another line from it, remove its lock file "
           + LockFileNamed(f) + " and its LineId= and LineFile= lines, and give it a serial mask of its own "
           "(SerialString) first.\n" + LinkBack(f, true);
  if (MadeALineOfItsOwn(f) && f.meetsLook)
    return PutBack(f) + "No answer makes it a line of its own while its serial numbers may meet the line's (both "
           "look like " + *f.meetsLook + "): to start another line from it, give it a serial mask whose fixed "
           "characters differ from the line's (SerialString, Serial No. on the Device Setting page) first, then " +
           kAtTheWindow + ".\n" + LinkBack(f, true);
  if (MadeALineOfItsOwn(f))
    return PutBack(f) + "To number from " + platform::Quoted(f.file) + " as a line of its own instead (its serial "
           "mask keeps its numbers from meeting the line's), " + kAtTheWindow + ".\n" + LinkBack(f, true);
  switch (f.state) {
    case LineState::CopyOfLine:
      if (f.original)
        return "No answer makes it a line of its own while the line's file numbers on: its numbers would meet the "
               "line's. To start another line from it, remove its LineId= and LineFile= lines and give it a serial "
               "mask of its own (SerialString, Serial No. on the Device Setting page) first.\n" + LinkBack(f, true);
      if (f.recordOf)
        return "Put line " + *f.recordOf + "'s settings file back in its place (its backup " +
               platform::Quoted(f.file.string() + ".bak") + " may be it), or set LineId=" + *f.recordOf +
               " in it once it holds that line's counters.\n";
      if (f.copiedFrom)
        return "No answer takes it on while the line's file may number on elsewhere: " + LinkBack(f, false);
      return "If it is a copy, " + LinkBack(f, false) + "If it is the line's own file, once its counters are set to at "
             "least the line's next numbers (" + HighestKept(f) + "; type them on the Device Setting page), " + kAtTheWindow +
             ": START makes the line's record anew, and every station numbers on.\n";
    case LineState::RecordCopied:
      if (f.original)
        return "If the line's file was moved here on purpose, " + std::string(kAtTheWindow) +
               ": the line moves here, every station linked here numbers on, and every station whose settings file "
               "leads to " + platform::Quoted(*f.original) + " is refused from then on.\nElse " + LinkBack(f, false);
      return "If it is a copy of a line whose file numbers on elsewhere, " + LinkBack(f, false) +
             "If the line's file was moved here, or once its counters are set to at least the line's next numbers (" +
             HighestKept(f) + "; type them on the Device Setting page), " + std::string(kAtTheWindow) +
             ": START takes the record as the line's, and every station numbers on.\n";
    case LineState::MovedAway:
      if (f.original) return LinkBack(f, true);
      return "The file " + QuotedName(f.movedTo.value_or("")) + " is not the line's file now: " + LinkBack(f, false);
    case LineState::Line: break;
  }
  return {};
}

std::string LinkCommand(const fs::path& target, const fs::path& named) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(named, ec).lexically_normal();
  const std::string link = platform::ShellQuoted(absolute);
  if (fs::is_symlink(absolute, ec)) return "ln -sf " + platform::ShellQuoted(target) + " " + link;
  return "mv " + link + " " + platform::ShellQuoted(absolute.string() + ".copy") + " && ln -s " +
         platform::ShellQuoted(target) + " " + link;
}

}  // namespace settings
