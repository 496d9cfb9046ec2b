// A line's record counts as the line's own only in the lock file it was
// written to, told by that lock file's seat (its inode number and, where
// the file system keeps one, its birth time): a record copied, restored or
// sitting on an inode number that came round again is asked about, at
// START and wherever a place is looked at as the line's file. A file
// system that keeps no birth time still tells another inode number.
#include <fstream>
#include <optional>
#include <vector>

#include "../OtherUser.h"
#include "FileBirth.h"
#include "SectionsTestFixture.h"
#include "platform/FileLock.h"
#include "platform/FileSeat.h"
#include "settings/CounterLine.h"
#include "settings/CounterNote.h"
#include "settings/SerialCounters.h"

namespace {

namespace fs = std::filesystem;
using platform::FileSeat;

constexpr const char* kSeatedLine = "3f0c9a1e5b7d42c8a6e01f9b2d4c7e53";

// Written in place: the lock file keeps its inode number.
void WriteKeepingInode(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Where a START's save cut short noted the line to come: in the lock file
// at `own`, in another one (the lock file copied since), or, as an earlier
// version noted it, with no seat. Only the first is that lock file's own.
struct NotedAt {
  const char* name;
  std::optional<FileSeat> toSeat;
  bool own;
};
std::vector<NotedAt> PlacesNoted(const FileSeat& own) {
  return {{"noted in this lock file", own, true},
          {"noted in another (its lock file copied)", FileSeat{own.inode + 1, own.bornNs}, false},
          {"noted by an earlier version, with no seat", std::nullopt, false}};
}

// The lock file holding only that note, of line `line`.
void WriteLineToCome(const fs::path& lockFile, const std::string& line, const std::optional<FileSeat>& toSeat) {
  settings::CounterNote note;
  note.to = line;
  note.toSeat = toSeat;
  WriteKeepingInode(lockFile, settings::CounterNoteText(note));
}

// The places START looks at for the line's file: one that carries the line
// with a record whose seat is as each case wrote it.
TEST(LineSeatTest, APlaceIsTheLinesFileOnlyWithTheRecordWrittenToItsLockFile) {
  TempFolder tmp;
  const fs::path place = tmp / "line" / "ZARODU.ini", file = tmp / "station" / "ZARODU.ini";
  for (const fs::path& settings : {place, file}) {
    fs::create_directories(settings.parent_path());
    WriteKeepingInode(settings, std::string("[DeviceSetting]\r\nLineId=") + kSeatedLine + "\r\n");
  }
  const fs::path lockFile = platform::FileLock::LockFileOf(place), stationLock = platform::FileLock::LockFileOf(file);
  WriteKeepingInode(lockFile, "");
  WriteKeepingInode(stationLock, "");
  // START holds the station's lock file: its seat is what a place is told from.
  const std::optional<FileSeat> startSeat = platform::SeatOfPath(stationLock);
  ASSERT_TRUE(startSeat);
  const std::string inode = std::to_string(FileInodeOf(lockFile)), another = std::to_string(FileInodeOf(lockFile) + 1);
  const std::optional<int64_t> born = FileBirthOf(lockFile);
  const std::string bornText = born ? "@" + std::to_string(*born) : "", otherBirth = "@" + std::to_string(born.value_or(0) + 1);
  struct Case {
    const char* name;
    std::string seatLine;
    bool noBirthTimes, live, needsBirth, heldByStart = false;
  };
  const Case cases[] = {
      {"its own", "seat=" + inode + bornText, false, true, false},
      {"its own, the lock file START holds", "seat=" + inode + bornText, false, false, false, true},
      {"its own, written where birth times are kept, read where none", "seat=" + inode + bornText, true, true, false},
      {"an earlier version's: its inode number alone", "lockfile=" + inode, false, true, false},
      {"copied from another inode", "seat=" + another + bornText, false, false, false},
      {"copied from another inode, where birth times are missing", "seat=" + another + bornText, true, false, false},
      {"an earlier version's, copied", "lockfile=" + another, true, false, false},
      {"the inode number came round again", "seat=" + inode + otherBirth, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsBirth && !born) continue;
    WriteKeepingInode(lockFile, settings::WithCheckLine(std::string("line=") + kSeatedLine + "\nfile=" + place.string() + "\n" +
                                                   c.seatLine + "\nSerialNum=0000000005\n"));
    std::optional<platform::ScopedNoBirthTimes> none;
    if (c.noBirthTimes) none.emplace();
    const settings::PlaceLook look = settings::LookAtLineFile(place, kSeatedLine, c.heldByStart ? platform::SeatOfPath(lockFile) : startSeat);
    EXPECT_EQ(look.live.has_value(), c.live);
  }
  // Its own record, in a lock file that is not the station's own (another
  // user's, who could have written it): no box names such a place as the
  // line's file. A second name (a hard-link snapshot) leaves it the line's
  // file where its record names this very place, and only there.
  WriteKeepingInode(lockFile, settings::WithCheckLine(std::string("line=") + kSeatedLine + "\nfile=" + place.string() +
                                                      "\nseat=" + inode + bornText + "\nSerialNum=0000000005\n"));
  ASSERT_TRUE(settings::LookAtLineFile(place, kSeatedLine, startSeat).live);
  const fs::path secondName = tmp / "line" / "other.lock";
  fs::create_hard_link(lockFile, secondName);
  EXPECT_TRUE(settings::LookAtLineFile(place, kSeatedLine, startSeat).live) << "a second name, the record naming it";
  WriteKeepingInode(lockFile, settings::WithCheckLine(std::string("line=") + kSeatedLine + "\nfile=" +
                                                      (tmp / "line" / "other").string() + "\nseat=" + inode + bornText +
                                                      "\nSerialNum=0000000005\n"));
  EXPECT_FALSE(settings::LookAtLineFile(place, kSeatedLine, startSeat).live) << "a second name, the record naming the other";
  fs::remove(secondName);
  WriteKeepingInode(lockFile, settings::WithCheckLine(std::string("line=") + kSeatedLine + "\nfile=" + place.string() +
                                                      "\nseat=" + inode + bornText + "\nSerialNum=0000000005\n"));
  if (other_user::Available()) {
    ASSERT_EQ(::chown(lockFile.c_str(), other_user::kUid, other_user::kUid), 0);
    EXPECT_FALSE(settings::LookAtLineFile(place, kSeatedLine, startSeat).live) << "another user's";
  }
  if (!born) GTEST_SKIP() << "the file system of " << tmp.path() << " keeps no birth time: an inode number that came round again was not tried";
}

// A place whose START was cut short after its file took the line, before
// the line's record was written: its note of the line to come makes it the
// line's file only in the lock file the note was written to.
TEST(LineSeatTest, APlaceWhoseSaveWasCutShortIsTheLinesFileOnlyWithItsOwnNote) {
  TempFolder tmp;
  const fs::path place = tmp / "line" / "ZARODU.ini";
  fs::create_directories(place.parent_path());
  WriteKeepingInode(place, std::string("[DeviceSetting]\r\nLineId=") + kSeatedLine + "\r\n");
  const fs::path lockFile = platform::FileLock::LockFileOf(place);
  WriteKeepingInode(lockFile, "");
  const std::optional<FileSeat> own = platform::SeatOfPath(lockFile);
  ASSERT_TRUE(own);
  const FileSeat startSeat{own->inode + 2, own->bornNs};
  for (const NotedAt& c : PlacesNoted(*own)) {
    SCOPED_TRACE(c.name);
    WriteLineToCome(lockFile, kSeatedLine, c.toSeat);
    EXPECT_EQ(settings::LookAtLineFile(place, kSeatedLine, startSeat).live.has_value(), c.own);
  }
}

// The line's file, numbered from once: START's save wrote the line's
// record with the lock file's seat.
class LineSeatHoldTest : public SectionsTest {
 protected:
  void SetUp() override {
    SectionsTest::SetUp();
    fs::create_directories(file_.parent_path());
    ASSERT_TRUE(ReadIni(file_.string()));
    ASSERT_TRUE(SaveINIToFile(file_.string()));
    AP_INIState.bSNDecimal = 1;
    AP_INIState.iSNLength = 13;
    const CounterHold hold = HoldCountersOfFile(file_);
    ASSERT_TRUE(hold.result) << hold.result.message;
    ASSERT_TRUE(SaveINIToFile(file_.string()));
  }

  const fs::path file_ = tmp / "line" / "ZARODU.ini";
  const fs::path lockFile_ = platform::FileLock::LockFileOf(file_);
};

TEST_F(LineSeatHoldTest, StartAsksAboutARecordWrittenToAnotherSeat) {
  const std::optional<int64_t> born = FileBirthOf(lockFile_);
  const FileSeat own{FileInodeOf(lockFile_), born}, another{own.inode + 1, born};
  const std::optional<settings::CounterNote> record = settings::ReadCounterNote(SectionsTest::ReadBytes(lockFile_)).note;
  ASSERT_TRUE(record && record->line);
  EXPECT_EQ(record->seat, own) << "the lock file's inode number and birth time";
  struct Case {
    const char* name;
    FileSeat seat;
    bool noBirthTimes, copied, needsBirth;
  };
  const Case cases[] = {
      {"its own", own, false, false, false},
      {"its own, read where birth times are missing", own, true, false, false},
      {"copied from another inode", another, false, true, false},
      {"copied from another inode, where birth times are missing", another, true, true, false},
      {"copied from another inode that keeps no birth time", {another.inode, std::nullopt}, false, true, false},
      {"the inode number came round again", {own.inode, born.value_or(0) + 1}, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsBirth && !born) continue;
    settings::CounterNote written = *record;
    written.seat = c.seat;
    WriteKeepingInode(lockFile_, settings::CounterNoteText(written));
    std::optional<platform::ScopedNoBirthTimes> none;
    if (c.noBirthTimes) none.emplace();
    const CounterHold hold = HoldCountersOfFile(file_);
    EXPECT_EQ(static_cast<bool>(hold.result), !c.copied) << hold.result.message;
    if (!c.copied) continue;
    ASSERT_TRUE(hold.below.line) << hold.result.message;
    EXPECT_EQ(hold.below.line->state, settings::LineState::RecordCopied);
  }
  if (!born) GTEST_SKIP() << "the file system of " << tmp.path() << " keeps no birth time: an inode number that came round again was not tried";
}

// START cut short after the file took its line, before the line's record:
// the note of the line to come numbers on in the lock file it was written
// to; one an earlier version wrote with no seat is asked about once (the
// file may be a copy), and the operator's Yes numbers on.
TEST_F(LineSeatHoldTest, ANoteOfTheLineToComeNumbersOnOnlyInItsOwnLockFile) {
  const std::optional<std::string> line = settings::LineKeysIn(SectionsTest::ReadBytes(file_)).id;
  ASSERT_TRUE(line);
  const std::optional<FileSeat> own = platform::SeatOfPath(lockFile_);
  ASSERT_TRUE(own);
  for (const NotedAt& c : PlacesNoted(*own)) {
    SCOPED_TRACE(c.name);
    WriteLineToCome(lockFile_, *line, c.toSeat);
    const CounterHold hold = HoldCountersOfFile(file_);
    EXPECT_EQ(static_cast<bool>(hold.result), c.own) << hold.result.message;
    if (c.own) continue;
    ASSERT_TRUE(hold.below.line) << hold.result.message;
    EXPECT_EQ(hold.below.line->state, settings::LineState::CopyOfLine);
    const settings::CountersConfirmed yes = settings::ConfirmCountersBelowFile(hold.below);
    const CounterHold confirmed = HoldCountersOfFile(file_);
    EXPECT_TRUE(confirmed.result) << confirmed.result.message;
  }
}

}  // namespace
