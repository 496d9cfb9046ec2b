#pragma once
// A line's counters are known by the line itself, not by a path or an inode
// number. The first START on a settings file that carries no line makes
// one: an identity (LineId= in [DeviceSetting], with LineFile=, where the
// line's file was then), which every copy of the file carries, and the
// line's record in the file's lock file (settings/CounterNote: the same
// identity, the lock file it was written to, the next numbers). Each
// station's record (settings/StationRecord) keeps the line it numbered.
//
// START numbers only from a file and record that are the line's own:
// - a file that carries a line's identity without that line's record
//   beside it is a copy (a link that became a file, a file copied or saved
//   elsewhere), or the line's file whose lock file was removed;
// - a record that sits in another lock file than the one it was written to
//   was copied, moved to another file system or restored from a backup;
// - a record that says the line moved names where it went.
// A renamed folder, a bind mount, a share mounted at other paths on other
// stations keep the lock file, and the line is the same. Copies are told
// apart from the line by looking, at START, at the places the file and
// records name for the line's file: the one that still carries the line
// with its own record there is the line's.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSeat.h"
#include "settings/CounterNote.h"

namespace settings {

// The line's keys in a settings file.
struct LineKeys {
  std::optional<std::string> id, file;
  bool operator==(const LineKeys&) const = default;
};
inline constexpr const char* kLineSection = "DeviceSetting";
inline constexpr const char* kLineIdKey = "LineId";
inline constexpr const char* kLineFileKey = "LineFile";
// As a settings text holds them; an identity that is not one is none.
LineKeys LineKeysIn(std::string_view settingsText);
// `text` with the line's keys set to `keys` (a key `keys` lacks removed);
// every other byte kept. Nothing when the keys would not fit the text.
std::optional<std::string> WithLineKeys(std::string_view text, const LineKeys& keys);
// A new line's identity.
std::string NewLineId();
// One name for a file: the end of its links, made absolute, and through a
// bind mount the name on its file system's own mount.
std::string FileKey(const std::filesystem::path& file);

enum class LineState {
  Line,          // the line's own file and record, or a file no line numbered yet
  CopyOfLine,    // the file carries a line's identity without the line's record beside it
  RecordCopied,  // the record beside it was written to another lock file
  MovedAway,     // the record says the line moved to another file
};

struct LineFinding {
  LineState state = LineState::Line;
  std::string id;                  // the line's identity; empty: none yet
  std::filesystem::path file;      // the file START numbers from (the end of the links)
  std::filesystem::path named;     // the settings path as the station names it
  std::optional<std::string> recordOf;  // CopyOfLine: the line whose record is beside it instead
  // Where the line's file is: a place the file or the records name that
  // carries the line with its own record there (never `file` itself).
  std::optional<std::filesystem::path> original;
  std::optional<std::string> recordWrittenFor;  // RecordCopied: the file the record names
  // RecordCopied: the file the record names is this one, or its record
  // says the line moved on to this one (a restore after a move).
  bool recordLeadsHere = false;
  // MovedAway; CopyOfLine: where the line moved on to from `lineLeft`.
  std::optional<std::string> movedTo;
  // CopyOfLine: a place the file or the records name for the line's file,
  // whose record says the line moved on from there (a link made a file
  // before the line moved): `original` is where it went, where found.
  std::optional<std::filesystem::path> lineLeft;
  // Line: the line's file there says the line moved here, and this record
  // was not made anew yet (the START that moved it ended before its save).
  std::optional<std::filesystem::path> movedFrom;
  std::optional<std::string> lineFileNamed;     // the file's LineFile=
  // CopyOfLine: where the line's file was, by the file's LineFile=, another
  // place than this file: this one is a copy, wherever the line's is now.
  std::optional<std::string> copiedFrom;
  // A line of its own (MadeALineOfItsOwn): a look of the line's serial
  // numbers (this station's record's, the line's file's) its numbers may
  // meet: no Yes until its serial mask's fixed characters differ.
  std::optional<std::string> meetsLook;
  // A line of its own where the line's file is found nowhere and this
  // station keeps no numbers of the line: its serial mask is not known
  // here, so no Yes.
  bool lineLookUnknown = false;
  bool linked = false;  // the station's settings path is a symbolic link (to the line's file, as README sets up)
  std::string recordProblem;  // why the bytes in its lock file are no record, where they are none
  bool operator==(const LineFinding&) const = default;
};

// What START knows of the file it numbers from.
struct LineFacts {
  std::filesystem::path file, named;
  LineKeys keys;                            // the file's
  std::optional<CounterNote> record;        // beside it
  std::string recordProblem;                // why bytes there are no record
  std::optional<platform::FileSeat> seat;   // of its lock file
  std::optional<std::string> stationFile;   // where this station numbered the line from last
  bool namedLinked = false;                 // `named` is a symbolic link
};
// A look at a place named for the line's file: whether it carries line
// `id` with its record there, on its own seat, other than the lock file
// START holds (the end of its links when it does), and whether its record
// says the line moved to that lock file (`lockSeat`).
struct PlaceLook {
  std::optional<std::filesystem::path> live;
  // The place is there and carries line `id`, whatever record is beside it
  // (one restored, say): the line's file still exists, so a file that
  // carries the line without its record is no line's own (the end of its links).
  std::optional<std::filesystem::path> carrying;
  bool movedToFile = false;
  std::optional<std::string> movedOnTo;  // its record says the line moved on to this file
};
// Where a record, a note or a move says it was written, against the lock
// file it is read from (or that START holds): every reading of a record
// tells it by this one comparison. Untold: either seat is unknown.
enum class WrittenTo { ThisLockFile, AnotherLockFile, Untold };
WrittenTo WhereWritten(const std::optional<platform::FileSeat>& written, const std::optional<platform::FileSeat>& lockFile);
// A lock file's note read as the line's record, beside a settings file
// that carries `fileLine`, in the lock file at `lockSeat`: the line it
// names; where a START's save that was giving the file its line (`to=`)
// was cut short after the file took it, that line's (its numbers kept
// where they were of no other line), but only in the lock file the note
// was written to; where an earlier version wrote it to this lock file
// with no line, the file's line.
std::optional<CounterNote> RecordAsTheLines(std::optional<CounterNote> note, const std::optional<std::string>& fileLine,
                                            const std::optional<platform::FileSeat>& lockSeat,
                                            const std::filesystem::path& file);
// Whether a record in `lockFile` (the lock file of `file`) names as the
// line's a file beside another name of that very lock file: then `file` is
// the second name's (a hard-link snapshot, cp -al, or ln), never the line's.
bool RecordNamesAnotherName(const std::optional<std::string>& recordFile, const std::filesystem::path& file,
                            const std::filesystem::path& lockFile);
using LookAtPlace = std::function<PlaceLook(const std::filesystem::path& place, const std::string& id)>;
LineFinding JudgeLine(const LineFacts& facts, const LookAtPlace& look);
// The look at the places as they are: no lock taken, nothing written.
PlaceLook LookAtLineFile(const std::filesystem::path& place, const std::string& id,
                         const std::optional<platform::FileSeat>& lockSeat);

// The line's file, looking first at `place` and then where the records of
// the places it moved on from say it went; nothing where none is found.
std::optional<std::filesystem::path> WhereTheLineIs(const std::string& place, const std::string& id, const LookAtPlace& look);

// The finding's lines for START's question and refusal, what Yes does, and
// what to do where nobody is asked. No Yes for a record that says the line
// moved, nor for a line's file written over with another line's copy.
std::string LineFindingLines(const LineFinding& finding);
bool LineMayBeConfirmed(const LineFinding& finding);
// A record written to another lock file, whose line's file is found
// nowhere, that names this very file, or a file whose record says the line
// moved on to this one: restored in place, or moved back to where it was. Only such a record may a Yes take on as the line's; one
// that names another place may be a copy whose line numbers on there.
bool RecordNamesThisFile(const LineFinding& finding);
// Yes numbers from the file as a line of its own: a copy of the line's
// record whose line's file is still there, where the station's settings
// path is no link to it (a station's folder copied, a file saved
// elsewhere), or whose line's file is found nowhere and is not this one.
// Where the station was linked to a copy whose line's file is there, Yes
// moves the line there.
bool MadeALineOfItsOwn(const LineFinding& finding);
std::string LineQuestionTail(const LineFinding& finding);
std::string LineRefusalTail(const LineFinding& finding);

// The command that links the settings path `named` to `target`: `ln -sf`
// where it is a link, else the file kept aside first and then linked.
std::string LinkCommand(const std::filesystem::path& target, const std::filesystem::path& named);

}  // namespace settings
