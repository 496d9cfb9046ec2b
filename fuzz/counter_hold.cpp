// START's hold on the counters of a line's settings file, over files the
// input makes in a scratch program folder: the settings file (its counters
// and the line's keys), this station's name for it a link to it or the file
// itself; its lock file (none, empty, bytes that are no record, or the
// line's record with its line, file, seat, move (and the seat of the lock
// file it moved to), next numbers and the line a START's save cut short was
// giving the file (noted in this lock file, in another, or with no seat),
// the seat this lock file's or another's: a lock file copied or restored,
// as a seat or as an earlier version's inode number alone); another place named for
// the line's file with a record of its own; and this station's
// peltrix.counters. The records are written where the file system keeps
// birth times, and START may read them where it keeps none (a record copied
// to such a file system). Besides memory errors it checks what START relies
// on:
// - a hold that succeeds without the operator's Yes numbers from no counter
//   below the next number the line's record or this station's record keeps
//   for the line, of no line or of any line it numbered from this file, and
//   never from a file or record that is not the line's own: a file that
//   carries a line without its record beside it (a record with no line an
//   earlier version wrote to this very lock file is the file's line's, and
//   so is a note of the file's line to come noted in this very lock file), a
//   record that says the line moved, or one that sits in another lock file
//   than it was written to (or names another file that is still the line's)
//   while no place's record says the line moved to the lock file START
//   holds;
// - a hold refused with a question about the line's file or record is one
//   whose file or record is not the line's own, and it names the place the
//   line's file is (for a remedy to link to) exactly when the other place
//   carries the line with the record written to its own lock file;
// - no text START shows prints a command (ln -s, mv) whose target is
//   missing, nor one that links over a settings file that is no link;
// - after the operator's Yes to START's question, START holds, unless it
//   moves the line here and a number the line handed out there does not
//   fit this station's counter.
// The program loaded the station's file before START. After a hold,
// START's save of the numbers it handed out; then Save INI to the other
// place:
// - the saved file holds the counters START saved, its record notes them,
//   and the next START finds none of them below what was handed out;
// - Save INI writes no counter below the one the other file held without
//   the operator's Yes (the question names what goes back), and with it
//   writes the program's counters; the window shows the file's counters.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz/support/Scratch.h"
#include "platform/AtomicFile.h"
#include "platform/DebugOutput.h"
#include "platform/FileLock.h"
#include "platform/FileSeat.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/CounterLine.h"
#include "settings/CounterNote.h"
#include "settings/IniEngine.h"
#include "settings/RecordView.h"
#include "settings/SerialCounters.h"
#include "settings/StationRecord.h"
#include "settings/ToolSettings.h"
#include "tests/FileBirth.h"

namespace {

namespace fs = std::filesystem;
using fuzzsupport::Check;
using settings::CounterId;

constexpr const char* kLines[] = {"3f0c9a1e5b7d42c8a6e01f9b2d4c7e53", "0123456789abcdef0123456789abcdef"};
constexpr const char* kLook = "YJ##########";  // both masks' look

struct Folder {
  fs::path root, station, linked, other, gone;
};

const Folder& Places() {
  static const Folder folder = [] {
    const fs::path root = fuzzsupport::ScratchFolder("counter-hold");
    platform::SetProgramFolder(root);
    platform::SetDebugOutputSink([](std::string_view) {});
    SetCounterLockWait({200, {}});
    return Folder{root, root / "ZARODU.ini", root / "line" / "ZARODU.ini", root / "other" / "ZARODU.ini",
                  root / "gone" / "ZARODU.ini"};
  }();
  return folder;
}

// A place the files and records name for the line's file.
enum class Place { None, File, Station, Other, Gone };

Place PickPlace(FuzzedDataProvider& in) { return static_cast<Place>(in.ConsumeIntegralInRange<uint8_t>(0, 4)); }

std::optional<std::string> PathOf(Place place, const fs::path& file) {
  const Folder& f = Places();
  switch (place) {
    case Place::None: return std::nullopt;
    case Place::File: return file.string();
    case Place::Station: return f.station.string();
    case Place::Other: return f.other.string();
    case Place::Gone: return f.gone.string();
  }
  return std::nullopt;
}

std::optional<std::string> PickLine(FuzzedDataProvider& in, bool invalid) {
  const uint8_t pick = in.ConsumeIntegralInRange<uint8_t>(0, invalid ? 3 : 2);
  if (pick == 0) return std::nullopt;
  if (pick == 3) return std::string("3F0C9A1E5B7D42C8A6E01F9B2D4C7E53");  // upper case: no identity
  return std::string(kLines[pick - 1]);
}

// A counter's text: none, a small number in a few widths (around the
// counters' nine or ten places), or one with a letter (no decimal number).
std::optional<std::string> PickCounter(FuzzedDataProvider& in) {
  const uint8_t kind = in.ConsumeIntegralInRange<uint8_t>(0, 3);
  if (kind == 0) return std::nullopt;
  std::string number = std::to_string(in.ConsumeIntegralInRange<uint8_t>(0, 40));
  const size_t width = kind == 3 ? 10 : in.ConsumeIntegralInRange<uint8_t>(1, 11);
  if (number.size() < width) number.insert(0, width - number.size(), '0');
  if (kind == 2) number += 'A';
  return number;
}

void AddLine(std::string& text, const char* key, const std::optional<std::string>& value, const char* end) {
  if (value) text += std::string(key) + "=" + *value + end;
}

// A settings file's text with its counters and the line's keys.
struct SettingsFile {
  std::optional<std::string> serial, uid, lineId;
  Place lineFile = Place::None;
};

SettingsFile PickSettingsFile(FuzzedDataProvider& in, bool lineFile) {
  SettingsFile s;
  s.serial = PickCounter(in);
  s.uid = PickCounter(in);
  s.lineId = PickLine(in, true);
  if (lineFile) s.lineFile = PickPlace(in);
  return s;
}

void WriteSettingsFile(const fs::path& path, const SettingsFile& s, const fs::path& file) {
  std::string text = "[Setting]\r\n\r\n[DeviceSetting]\r\n";
  AddLine(text, "SerialNum", s.serial, "\r\n");
  AddLine(text, "UID", s.uid, "\r\n");
  AddLine(text, settings::kLineIdKey, s.lineId, "\r\n");
  AddLine(text, settings::kLineFileKey, PathOf(s.lineFile, file), "\r\n");
  fuzzsupport::WriteBytes(path, text);
}

std::optional<std::string> LineIdOf(const SettingsFile& file) {
  return file.lineId && settings::IsLineId(*file.lineId) ? file.lineId : std::nullopt;
}

// A lock file's record as written, and the seat it names against the one
// the lock file has.
struct Note {
  std::optional<std::string> line, serial, uid;
  Place file = Place::None, movedTo = Place::None;
  // none, its own, its inode alone (an earlier version's), another inode,
  // another birth, another inode alone
  uint8_t seat = 0;
  // where the line moved, the lock file there then: none, the one START
  // holds (where it is there before START), another inode
  uint8_t movedSeat = 0;
  std::optional<platform::FileSeat> written, real;
  bool movedToStartsLockFile = false;
  // the line a START's save was giving the file, where it was noted: none
  // (an earlier version's note), this lock file, another inode
  std::optional<std::string> to;
  uint8_t toSeat = 0;
};

// Whether START, which reads the lock file's seat with its birth time or,
// where the file system keeps none, without, finds the record written to
// another: another inode number, or the same one born at another time.
bool SeatElsewhere(const Note& note, bool noBirthTimes) {
  if (!note.written || !note.real) return false;
  if (note.written->inode != note.real->inode) return true;
  return !noBirthTimes && note.written->bornNs && note.real->bornNs && *note.written->bornNs != *note.real->bornNs;
}

Note PickNote(FuzzedDataProvider& in, bool file) {
  Note note;
  note.line = PickLine(in, false);
  if (file) note.file = PickPlace(in);
  note.seat = in.ConsumeIntegralInRange<uint8_t>(0, 5);
  note.movedTo = PickPlace(in);
  if (note.movedTo != Place::None) note.movedSeat = in.ConsumeIntegralInRange<uint8_t>(0, 2);
  note.serial = PickCounter(in);
  note.uid = PickCounter(in);
  note.to = PickLine(in, false);
  if (note.to) note.toSeat = in.ConsumeIntegralInRange<uint8_t>(0, 2);
  return note;
}

// A lock file as the station makes one, 0600: one that others could open
// is replaced as it is taken, which its own tests cover; here the hold's
// judgement of the record is what is tried.
void WriteLockFile(const fs::path& lockFile, std::string_view bytes) {
  fuzzsupport::WriteBytes(lockFile, bytes);
  std::error_code ec;
  fs::permissions(lockFile, fs::perms::owner_read | fs::perms::owner_write, ec);
}

// Makes the lock file of `settingsFile` with the note in it.
void WriteNote(const fs::path& settingsFile, Note& note, const fs::path& file) {
  const fs::path lockFile = platform::FileLock::LockFileOf(settingsFile);
  WriteLockFile(lockFile, "");
  // As the file system tells it, not as the program reads it.
  note.real = platform::FileSeat{FileInodeOf(lockFile), FileBirthOf(lockFile)};
  std::string lines = "# the line's record\n";
  AddLine(lines, "line", note.line, "\n");
  AddLine(lines, "file", PathOf(note.file, file), "\n");
  if (note.seat != 0) {
    platform::FileSeat seat = *note.real;
    if (note.seat == 3 || note.seat == 5) ++seat.inode;
    if (note.seat == 4 && seat.bornNs) ++*seat.bornNs;
    const bool inodeAlone = note.seat == 2 || note.seat == 5;
    if (inodeAlone) seat.bornNs.reset();
    note.written = seat;
    lines += inodeAlone ? "lockfile=" + std::to_string(seat.inode) + "\n" : "seat=" + settings::SeatText(seat) + "\n";
  }
  AddLine(lines, "movedto", PathOf(note.movedTo, file), "\n");
  const fs::path startsLockFile = platform::FileLock::LockFileOf(file);
  std::error_code ec;
  const bool there = fs::exists(fs::symlink_status(startsLockFile, ec));
  if (note.movedSeat == 1 && there) {
    lines += "movedseat=" + settings::SeatText({FileInodeOf(startsLockFile), FileBirthOf(startsLockFile)}) + "\n";
    note.movedToStartsLockFile = true;
  }
  if (note.movedSeat == 2)
    lines += "movedseat=" + settings::SeatText({there ? FileInodeOf(startsLockFile) + 1 : 1, std::nullopt}) + "\n";
  AddLine(lines, "to", note.to, "\n");
  if (note.to && note.toSeat != 0)
    lines += "toseat=" + settings::SeatText({note.real->inode + (note.toSeat == 2 ? 1 : 0), note.real->bornNs}) + "\n";
  AddLine(lines, "SerialNum", note.serial, "\n");
  AddLine(lines, "UID", note.uid, "\n");
  WriteLockFile(lockFile, settings::WithCheckLine(lines));
}

// A note as START reads it beside a settings file of line `fileLine`: the
// line to come counts only where it was noted in this lock file (an
// earlier version's note with no seat of its own: where its record was
// written); then it is that line's record, written here for this file, its
// numbers kept where they were of no other line. A record with no line
// written to this lock file is the file's line's.
Note AsTheLines(Note note, const std::optional<std::string>& fileLine, bool noBirthTimes) {
  const bool writtenHere = note.written && !SeatElsewhere(note, noBirthTimes);
  const bool toHere = note.toSeat == 1 || (note.toSeat == 0 && writtenHere);
  if (note.to && note.to == fileLine && toHere) {
    if (note.line && note.line != fileLine) note.serial = note.uid = std::nullopt;
    note.line = fileLine;
    note.written = note.real;
    note.file = Place::File;
    note.movedTo = Place::None;
    note.movedToStartsLockFile = false;
  } else if (!note.line && writtenHere) {
    note.line = fileLine;
  }
  note.to.reset();
  return note;
}

// Everything the input put in place, as START should find it.
struct Setup {
  fs::path file;  // the file START numbers from
  SettingsFile settings;
  std::optional<Note> note;  // the line's record beside it, where it is one
  bool otherThere = false;
  SettingsFile other;
  std::optional<Note> otherNote;
  settings::StationRecord station;
  bool yes = false;
  bool noBirthTimes = false;  // START reads the seats where the file system keeps no birth time
};

Setup PutInPlace(FuzzedDataProvider& in) {
  const Folder& f = Places();
  Setup s;
  const bool keeper = in.ConsumeBool();
  s.file = keeper ? f.station : f.linked;
  AP_INIState_t& record = ProcessSettingsRecord();
  std::memset(record.SerialNum_String, 0, sizeof record.SerialNum_String);
  std::strcpy(record.SerialNum_String, in.ConsumeBool() ? "YJ0#########" : kLook);
  record.bSNDecimal = in.ConsumeBool();
  record.bUIDDecimal = in.ConsumeBool();

  s.settings = PickSettingsFile(in, true);
  std::error_code ec;
  fs::create_directories(s.file.parent_path(), ec);
  WriteSettingsFile(s.file, s.settings, s.file);
  if (!keeper) fs::create_symlink(s.file, f.station, ec);
  switch (in.ConsumeIntegralInRange<uint8_t>(0, 3)) {
    case 0: break;  // no lock file: the first lock makes it
    case 1: WriteLockFile(platform::FileLock::LockFileOf(s.file), ""); break;
    case 2: s.note = PickNote(in, true); WriteNote(s.file, *s.note, s.file); break;
    default:
      WriteLockFile(platform::FileLock::LockFileOf(s.file), in.ConsumeRandomLengthString(64));
      break;
  }

  s.otherThere = in.ConsumeBool();
  if (s.otherThere) {
    s.other = PickSettingsFile(in, false);
    WriteSettingsFile(f.other, s.other, s.file);
    if (in.ConsumeBool()) {
      s.otherNote = PickNote(in, false);
      WriteNote(f.other, *s.otherNote, s.file);
    }
  }

  switch (in.ConsumeIntegralInRange<uint8_t>(0, 2)) {
    case 0: break;
    case 1: {
      for (uint8_t n = in.ConsumeIntegralInRange<uint8_t>(1, 3); n > 0; --n) {
        settings::StationKey key{in.ConsumeBool() ? kLook : "ZK##########", PickLine(in, false).value_or("")};
        settings::StationCounters counters;
        counters.file = PathOf(PickPlace(in), s.file);
        counters.serial = PickCounter(in);
        counters.uid = PickCounter(in);
        s.station[key] = counters;
      }
      fuzzsupport::WriteBytes(settings::StationRecordFile(), settings::StationRecordText(s.station));
      break;
    }
    default: fuzzsupport::WriteBytes(settings::StationRecordFile(), in.ConsumeRandomLengthString(64)); break;
  }
  s.yes = in.ConsumeBool();
  s.noBirthTimes = in.ConsumeBool();
  if (s.note) s.note = AsTheLines(*s.note, LineIdOf(s.settings), s.noBirthTimes);
  if (s.otherNote) s.otherNote = AsTheLines(*s.otherNote, LineIdOf(s.other), s.noBirthTimes);
  return s;
}

// The places the file and the records name for the line's file, the
// station's for line `line`.
bool NamesOther(const Setup& s, const std::optional<std::string>& line) {
  const std::optional<Note>& note = s.note;
  if (s.settings.lineFile == Place::Other || (note && note->file == Place::Other)) return true;
  if (!line) return false;
  const auto found = s.station.find({kLook, *line});
  return found != s.station.end() && found->second.file == Places().other.string();
}

// The other place carries line `id` with its record there (it is the line's
// file), or its record says the line moved to this file.
bool OtherIsTheLines(const Setup& s, const std::string& id) {
  const std::optional<Note>& note = s.otherNote;
  return s.otherThere && note && note->line == id && note->movedTo == Place::None &&
         LineIdOf(s.other) == id && !SeatElsewhere(*note, s.noBirthTimes);
}
// The other place carries line `id` in its keys, whatever record sits
// beside it (one restored, say), and no record there says the line moved
// on: a copy of the line's file may point back to it.
bool OtherCarries(const Setup& s, const std::string& id) {
  const std::optional<Note>& note = s.otherNote;
  return s.otherThere && LineIdOf(s.other) == id && !(note && note->movedTo != Place::None);
}
// A move vouches for the lock file it noted, wherever it says the line went.
bool OtherSaysMovedHere(const Setup& s, const std::string& id) {
  const std::optional<Note>& note = s.otherNote;
  return s.otherThere && note && note->line == id && note->movedToStartsLockFile;
}

// The line the record beside the file is of, as read (AsTheLines).
std::optional<std::string> RecordLine(const Setup& s) { return s.note ? s.note->line : std::nullopt; }

// Whether the file or record START finds is surely not the line's own.
bool NotTheLinesOwn(const Setup& s) {
  const std::optional<std::string> keys = LineIdOf(s.settings);
  const std::optional<Note>& note = s.note;
  const std::optional<std::string> recordLine = RecordLine(s);
  if (keys && recordLine != keys) return true;  // a copy of the line's file, or its record lost
  if (!note) return false;
  if (note->movedTo != Place::None) return true;
  const bool namesAnother = note->file == Place::Other || note->file == Place::Gone;
  // A note of a line to come that holds no record yet is judged by the
  // lock file that note was written to.
  const bool seatElsewhere = SeatElsewhere(*note, s.noBirthTimes) || (!note->written && note->toSeat == 2);
  if (!seatElsewhere && !namesAnother) return false;
  if (!recordLine) return seatElsewhere;
  const bool named = NamesOther(s, recordLine);
  if (named && OtherSaysMovedHere(s, *recordLine)) return false;
  return seatElsewhere || (named && OtherIsTheLines(s, *recordLine));
}

// A record written to another lock file that names no place leading to
// this file (nor does the other place's record, by a move), while the
// other place is not the line's file: a copy whose line may number on
// somewhere this station cannot see. A Yes never takes it on as the line's.
bool RecordMayBeACopy(const Setup& s) {
  const std::optional<Note>& note = s.note;
  const std::optional<std::string> line = RecordLine(s);
  if (!note || !line || note->movedTo != Place::None) return false;
  const std::optional<std::string> keys = LineIdOf(s.settings);
  if (keys && keys != line) return false;  // a copy of the line's file: asked about as such
  if (!SeatElsewhere(*note, s.noBirthTimes)) return false;
  if (note->file == Place::File || note->file == Place::Station) return false;
  if (s.otherThere && s.otherNote && s.otherNote->movedTo != Place::None) return false;
  return !(NamesOther(s, line) && OtherIsTheLines(s, *line));
}

// START's question about the line's file or record: asked only where they
// are not the line's own, naming where the line's file is when the other
// place is it (the only place besides this file that can be), and only
// where the other place is it or still carries the line.
void CheckLineAsked(const Setup& s, const settings::LineFinding& finding) {
  Check(NotTheLinesOwn(s));
  const bool otherIsTheLines = NamesOther(s, finding.id) && OtherIsTheLines(s, finding.id);
  Check(!otherIsTheLines || finding.original.has_value());
  Check(!finding.original || otherIsTheLines || (NamesOther(s, finding.id) && OtherCarries(s, finding.id)));
  if (finding.original) Check(*finding.original == fs::weakly_canonical(Places().other));
}

std::string TextOf(CounterId id) {
  const AP_INIState_t& r = ProcessSettingsRecord();
  return id == CounterId::Serial ? std::string(r.SerialNum, strnlen(r.SerialNum, sizeof r.SerialNum))
                                 : std::string(r.UID, strnlen(r.UID, sizeof r.UID));
}

// The counters START numbers from are at or above the next numbers the
// line's record and this station's record (of the product, on every line
// and of none) keep.
void CheckNotBelowWhatWasHandedOut(const Setup& s) {
  const std::optional<Note>& note = s.note;
  for (CounterId id : {CounterId::Serial, CounterId::Uid}) {
    if (!HandsOutNumbers(settings::OriginOf(id))) continue;  // refused when it would number
    const std::string now = TextOf(id);
    const auto notBelow = [&](const std::optional<std::string>& serial, const std::optional<std::string>& uid) {
      const std::optional<std::string>& handedOut = id == CounterId::Serial ? serial : uid;
      if (handedOut) Check(!settings::CounterBelow(now, *handedOut));
    };
    if (note) notBelow(note->serial, note->uid);
    for (const auto& [key, kept] : s.station)
      if (key.look == kLook) notBelow(kept.serial, kept.uid);
  }
}

// A shell word as the texts quote it, from `at` on; `at` moves past it.
std::optional<std::string> ShellWordAt(const std::string& text, size_t& at) {
  if (at >= text.size() || text[at] != '\'') return std::nullopt;
  std::string word;
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] != '\'') {
      word += text[i];
      continue;
    }
    if (text.compare(i, 4, "'\\''") == 0) {
      word += '\'';
      i += 3;
      continue;
    }
    at = i + 1;
    return word;
  }
  return std::nullopt;
}

// Every command the text prints can be followed: what it links to is a
// file that is there, what it links over is a link, what it moves is there.
void CheckCommands(const std::string& text) {
  for (const std::string_view verb : {"ln -sf ", "ln -s ", "mv "}) {
    for (size_t found = text.find(verb); found != std::string::npos; found = text.find(verb, found + 1)) {
      size_t at = found + verb.size();
      const std::optional<std::string> first = ShellWordAt(text, at);
      if (!first) continue;
      ++at;
      const std::optional<std::string> second = ShellWordAt(text, at);
      Check(second.has_value());
      std::error_code ec;
      if (verb == "mv ") {
        Check(fs::exists(fs::symlink_status(*first, ec)));
        continue;
      }
      Check(fs::is_regular_file(*first, ec));
      if (verb == "ln -sf ") Check(fs::is_symlink(*second, ec));
    }
  }
}

void CheckTexts(const CounterHold& hold) {
  CheckCommands(hold.result.message);
  if (!hold.below.empty()) CheckCommands(BelowHandedOutQuestion(hold.below));
}

std::string BytesOf(const fs::path& path) {
  std::string bytes;
  (void)platform::ReadWholeFile(path, bytes);
  return bytes;
}

const char* KeyOf(CounterId id) { return id == CounterId::Serial ? "SerialNum" : "UID"; }

std::optional<std::string> CounterIn(const std::string& text, CounterId id) {
  return IniValueInText(text, "DeviceSetting", KeyOf(id));
}

void SetTextOf(CounterId id, const std::string& text) {
  AP_INIState_t& r = ProcessSettingsRecord();
  char* field = id == CounterId::Serial ? r.SerialNum : r.UID;
  const size_t size = id == CounterId::Serial ? sizeof r.SerialNum : sizeof r.UID;
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// `text` counted on by `step` in its own places; nothing when it is no
// decimal number or would need another place.
std::optional<std::string> CountedOn(std::string text, uint8_t step) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  for (unsigned carry = step, i = static_cast<unsigned>(text.size()); carry != 0; carry /= 10) {
    if (i == 0) return std::nullopt;
    const unsigned digit = static_cast<unsigned>(text[--i] - '0') + carry;
    text[i] = static_cast<char>('0' + digit % 10);
    carry = digit - digit % 10;
  }
  return text;
}

// START hands out `step` numbers of each counter and saves; the hold then
// ends, and the next START must find the counters it saved, none of them
// below what was handed out.
// True where START's save wrote the file.
bool StartSaves(FuzzedDataProvider& in, CounterHold& hold) {
  const Folder& f = Places();
  const uint8_t step = in.ConsumeIntegralInRange<uint8_t>(0, 12);
  std::optional<std::string> next[2];
  for (CounterId id : {CounterId::Serial, CounterId::Uid}) {
    if (!HandsOutNumbers(settings::OriginOf(id))) return false;  // START numbers nothing
    next[static_cast<size_t>(id)] = CountedOn(TextOf(id), step);
    if (next[static_cast<size_t>(id)]) SetTextOf(id, *next[static_cast<size_t>(id)]);
  }
  const SettingsResult saved = SaveINIToFile(f.station.string());
  hold.held.reset();
  if (!saved) return false;
  const std::string text = BytesOf(f.station);
  std::error_code ec;
  const fs::path file = fs::canonical(f.station, ec);
  const settings::CounterNoteReading note = settings::ReadCounterNote(BytesOf(platform::FileLock::LockFileOf(file)));
  Check(note.note.has_value());
  for (CounterId id : {CounterId::Serial, CounterId::Uid}) {
    const std::optional<std::string>& saved = next[static_cast<size_t>(id)];
    if (!saved) continue;
    Check(CounterIn(text, id) == saved);
    Check((id == CounterId::Serial ? note.note->serial : note.note->uid) == saved);
  }
  const CounterHold again = HoldCountersOfFile(f.station);
  Check(again.below.counters.empty());
  return true;
}

// Save INI to the other place, after START's hold ended: without the
// operator's Yes no counter the other file held goes back; with it the
// program's counters are written where the question said they go back.
void SaveToOtherFile(const Setup& s) {
  const fs::path& other = Places().other;
  const std::string before = BytesOf(other);
  const settings::CountersBelowFile below = settings::CountersASaveSetsBack(other);
  const CounterTexts shown = CountersOfFileNow(other);
  for (CounterId id : {CounterId::Serial, CounterId::Uid})
    if (const std::optional<std::string> held = CounterIn(before, id))
      Check((id == CounterId::Serial ? shown.serial : shown.uid) == *held);
  std::optional<settings::CountersConfirmed> yes;
  if (!below.empty()) {
    Check(settings::SaveSetsBackQuestion(below).find(" back") != std::string::npos);
    if (s.yes) yes = settings::ConfirmCountersBelowFile(below);
  }
  if (!SaveINIToFile(other.string())) return;
  const std::string after = BytesOf(other);
  for (CounterId id : {CounterId::Serial, CounterId::Uid}) {
    const std::optional<std::string> held = CounterIn(before, id), written = CounterIn(after, id);
    bool confirmed = false;
    for (const settings::CounterBelowFile& c : below.counters) confirmed = confirmed || (yes && c.id == id);
    if (confirmed) {
      Check(written == TextOf(id));
      continue;
    }
    if (held && written && held->find_first_not_of("0123456789") == std::string::npos)
      Check(!settings::CounterBelow(*written, *held));
  }
}

// The program loaded the station's settings file before, as at start-up:
// the saves write that load's text. The serial mask stays the input's.
void LoadStationsFile() {
  AP_INIState_t& record = ProcessSettingsRecord();
  char mask[sizeof record.SerialNum_String];
  std::memcpy(mask, record.SerialNum_String, sizeof mask);
  const uint8_t serialDecimal = record.bSNDecimal, uidDecimal = record.bUIDDecimal;
  const auto length = record.iSNLength;
  (void)ReadIni(Places().station.string());
  std::memcpy(record.SerialNum_String, mask, sizeof mask);
  record.bSNDecimal = serialDecimal;
  record.bUIDDecimal = uidDecimal;
  record.iSNLength = length;
}

// Nothing of an earlier input stays.
void EmptyFolder(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Folder& folder = Places();
  EmptyFolder(folder.root);
  for (CounterId id : {CounterId::Serial, CounterId::Uid}) settings::OriginOf(id) = {};
  AP_INIState_t& record = ProcessSettingsRecord();
  std::strcpy(record.SerialNum, "0000000001");
  std::strcpy(record.UID, "000000001");
  record.iSNLength = 12;

  platform::SetNoBirthTimesForTests(false);

  FuzzedDataProvider in(data, size);
  const Setup s = PutInPlace(in);
  platform::SetNoBirthTimesForTests(s.noBirthTimes);
  LoadStationsFile();
  {
    CounterHold hold = HoldCountersOfFile(folder.station);
    CheckTexts(hold);
    if (hold.below.line) CheckLineAsked(s, *hold.below.line);
    if (hold.result) {
      Check(!NotTheLinesOwn(s));
      CheckNotBelowWhatWasHandedOut(s);
      StartSaves(in, hold);
    } else if (s.yes && !hold.below.empty() && (!hold.below.line || settings::LineMayBeConfirmed(*hold.below.line))) {
      // The administrator answers Yes only where the box offers one.
      const settings::CountersConfirmed yes = settings::ConfirmCountersBelowFile(hold.below);
      CounterHold again = HoldCountersOfFile(folder.station);
      CheckTexts(again);
      // A move takes the line's higher numbers there, unless one does not
      // fit this station's counter: then it is refused, saying so.
      Check(again.result || again.result.message.find("does not fit the counter") != std::string::npos);
      if (again.result && RecordMayBeACopy(s) && StartSaves(in, again))
        Check(settings::LineKeysIn(BytesOf(folder.station)).id != RecordLine(s));
    }
  }
  if (s.otherThere) SaveToOtherFile(s);
  return 0;
}
