// The serial counters' one owner is the settings file: START takes them
// from the file its path leads to now, by the load's reading, and refuses
// one set back below what this program saved there; no save but START's
// (or one of a counter the operator set) writes the program's value; a
// file with a second hard link is refused.
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "../LockHolding.h"
#include "../OtherUser.h"
#include "../WriteSteps.h"
#include "SectionsTestFixture.h"
#include "platform/FileLock.h"
#include "platform/HardLinks.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "settings/CounterNote.h"
#include "settings/LoadPath.h"
#include "settings/LoadPathHost.h"
#include "settings/SerialCounters.h"
#include "settings/StationRecord.h"
#include "platform/WriteFaults.h"

namespace {

#define TEXT_OF(field) std::string(field, strnlen(field, sizeof field))

template <size_t N>
void SetCounter(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size());
}

std::string WithCounters(std::string text, const std::string& serial, const std::string& uid) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"SerialNum=", serial}, {"UID=", uid}}) {
    const size_t at = text.find("\r\n" + key);
    const size_t end = text.find("\r\n", at + 2);
    text.replace(at + 2, end - at - 2, key + value);
  }
  return text;
}

std::string SerialIn(const std::string& text) { return IniValueInText(text, "DeviceSetting", "SerialNum").value_or("(none)"); }

class SerialCountersTest : public SectionsTest {
 protected:
  void SetUp() override {
    SectionsTest::SetUp();
    // The shared file lives elsewhere (another program made it); the
    // station's name for it is a link.
    std::filesystem::create_directories(tmp / "line");
    ASSERT_TRUE(ReadIni(shared_.string()));
    ASSERT_TRUE(SaveINIToFile(shared_.string()));
    EditorSaves(shared_, "0000000001", "000000001");
    // The first save made the file, and its lock file noted the record's
    // counters: no START saved these.
    std::filesystem::remove(platform::FileLock::LockFileOf(shared_));
    std::filesystem::create_symlink(shared_, station_);
    ASSERT_TRUE(ReadIni(station_.string()));
    AP_INIState.bSNDecimal = 1;
    AP_INIState.iSNLength = 13;  // the mask "YJ_" leaves ten places
  }

  // An editor's save: a new file renamed over the old one.
  void EditorSaves(const std::filesystem::path& file, const std::string& serial, const std::string& uid) {
    const std::string text = WithCounters(ReadBytes(file), serial, uid);
    const auto fresh = file.parent_path() / ".editor";
    std::ofstream(fresh, std::ios::binary) << text;
    std::filesystem::rename(fresh, file);
  }

  // START's hold and save, as the dispatcher runs them, with the counter
  // stepped to `next`.
  SettingsResult StartSaves(const std::string& next) {
    const CounterHold hold = HoldCountersOfFile(station_);
    if (!hold.result) return hold.result;
    SetCounter(AP_INIState.SerialNum, next);
    return SaveINIToFile(station_.string());
  }

  // The settings loaded at `file` as a station's start loads them.
  static void LoadAt(const std::filesystem::path& file) {
    ASSERT_TRUE(ReadIni(file.string()));
    AP_INIState.bSNDecimal = 1;
    AP_INIState.iSNLength = 13;
  }
  // The operator's Yes to what START asked at `file`, START held again, and
  // its save with the counter stepped to `next`.
  static void YesAndSave(const std::filesystem::path& file, const settings::CountersBelowFile& asked, const std::string& next) {
    const settings::CountersConfirmed yes = settings::ConfirmCountersBelowFile(asked);
    const CounterHold held = HoldCountersOfFile(file);
    ASSERT_TRUE(held.result) << held.result.message;
    SetCounter(AP_INIState.SerialNum, next);
    ASSERT_TRUE(SaveINIToFile(file.string()));
  }

  // The line moved on purpose to `moved` (a copy of its folder, cp -a): a
  // station of its own linked there answers Yes to the move and numbers
  // `next`; this station's program folder again after.
  void MoveTheLineByYes(const std::filesystem::path& moved, const std::string& next) {
    const std::filesystem::path mover = tmp / "mover" / "ZARODU.ini";
    std::filesystem::create_directories(mover.parent_path());
    std::filesystem::remove(mover);
    std::filesystem::create_symlink(moved, mover);
    platform::SetProgramFolder(mover.parent_path());
    LoadAt(mover);
    const CounterHold asked = HoldCountersOfFile(mover);
    ASSERT_TRUE(asked.below.line) << asked.result.message;
    ASSERT_NE(settings::BelowHandedOutQuestion(asked.below).find("Move line"), std::string::npos);
    YesAndSave(mover, asked.below, next);
    platform::SetProgramFolder(tmp.path());
  }

  // A copy's START with its serial mask set to `mask` in the file first.
  static CounterHold StartWithMask(const std::filesystem::path& copied, const std::string& mask) {
    std::string text = ReadBytes(copied);
    const size_t at = text.find("\r\nSerialString=");
    text.replace(at + 2, text.find("\r\n", at + 2) - at - 2, "SerialString=" + mask);
    std::ofstream(copied, std::ios::binary | std::ios::trunc) << text;
    EXPECT_TRUE(ReadIni(copied.string()));
    AP_INIState.bSNDecimal = 1;
    AP_INIState.iSNLength = 13;
    return HoldCountersOfFile(copied);
  }

  const std::filesystem::path station_ = tmp / "ZARODU.ini";
  const std::filesystem::path shared_ = tmp / "line" / "ZARODU.ini";
};

// The load's reading: what START takes and what it refuses.
TEST_F(SerialCountersTest, TheFilesCounterIsReadByTheLoadsRule) {
  using settings::CounterId;
  struct Case {
    std::optional<std::string> held;
    const char* became;
    bool asWritten;
  };
  const Case cases[] = {
      {"0000000070", "0000000070", true},   {"70", "0000000070", true},
      {"12345678901", "2345678901", false}, {" 0000000070", "0000000000", false},
      {"", "0000000000", false},            {"00012A4567", "0000000000", false},
      {"10000000000", "0000000000", false}, {std::nullopt, "0123456789", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held.value_or("(no key)"));
    const settings::CounterReading r = settings::ReadCounterText(CounterId::Serial, c.held, AP_INIState);
    EXPECT_EQ(r.became, c.became);
    EXPECT_EQ(r.asWritten, c.asWritten);
  }
}

// START numbers from the file as it is now, not from what was loaded or
// what the window holds; one not read as written is made up, with the
// load's texts.
TEST_F(SerialCountersTest, StartTakesTheFilesCountersByTheLoadsRule) {
  SetCounter(AP_INIState.SerialNum, "0000000003");  // the window's older copy
  EditorSaves(shared_, "0000000009", "00000000A");
  {
    const CounterHold hold = HoldCountersOfFile(station_);
    ASSERT_TRUE(hold.result) << hold.result.message;
    EXPECT_EQ(TEXT_OF(AP_INIState.SerialNum), "0000000009");
    EXPECT_EQ(TEXT_OF(AP_INIState.UID), "00000000A");
    EXPECT_FALSE(settings::OriginOf(settings::CounterId::Serial).madeUp);
  }
  EditorSaves(shared_, "12345678901", "00000000A");
  const CounterHold hold = HoldCountersOfFile(station_);
  ASSERT_TRUE(hold.result);
  const settings::CounterOrigin& origin = settings::OriginOf(settings::CounterId::Serial);
  EXPECT_TRUE(origin.madeUp);
  EXPECT_EQ(origin.held, "12345678901");
  EXPECT_EQ(origin.became, "2345678901");
}

// Only START's save and a counter the operator set write the program's
// value; every other save writes the file's counters as they are then.
TEST_F(SerialCountersTest, OnlyStartsSaveWritesTheProgramsCounter) {
  ASSERT_TRUE(StartSaves("0000000005"));
  EXPECT_EQ(SerialIn(ReadBytes(shared_)), "0000000005");
  EditorSaves(shared_, "0000000009", "000000009");  // another station numbered
  SetCounter(AP_INIState.SerialNum, "0000000005");  // the window's older copy
  ASSERT_TRUE(SaveINIToFile(station_.string()));    // end of run, quit, Options ...
  EXPECT_EQ(SerialIn(ReadBytes(shared_)), "0000000009");
  EXPECT_TRUE(std::filesystem::is_symlink(station_));

  SetCounter(AP_INIState.SerialNum, "0000000020");
  settings::CounterSetByOperator(settings::CounterId::Serial);
  ASSERT_TRUE(SaveINIToFile(station_.string()));
  EXPECT_EQ(SerialIn(ReadBytes(shared_)), "0000000020");
  SetCounter(AP_INIState.SerialNum, "0000000021");  // saved once: the file's again
  ASSERT_TRUE(SaveINIToFile(station_.string()));
  EXPECT_EQ(SerialIn(ReadBytes(shared_)), "0000000020");
}

// A save to a file other than the one the counters came from writes the
// program's counters over an older copy's; over higher ones it keeps the
// file's until the operator confirms. Once saved, that file is the
// counters' owner like any other.
TEST_F(SerialCountersTest, ASaveToAnotherFileWritesTheProgramsCounters) {
  ASSERT_TRUE(StartSaves("0000000005"));
  const std::filesystem::path older = tmp / "older.ini", newer = tmp / "newer.ini", newest = tmp / "newest.ini";
  std::ofstream(older, std::ios::binary) << WithCounters(ReadBytes(shared_), "0000000001", "000000001");
  std::ofstream(newer, std::ios::binary) << WithCounters(ReadBytes(shared_), "0000000009", "000000001");
  std::ofstream(newest, std::ios::binary) << WithCounters(ReadBytes(shared_), "0000000009", "000000001");
  ASSERT_TRUE(SaveINIToFile(older.string()));
  EXPECT_EQ(SerialIn(ReadBytes(older)), "0000000005");

  const settings::CountersBelowFile below = settings::CountersASaveSetsBack(newer);
  ASSERT_EQ(below.counters.size(), 1u);
  EXPECT_EQ(below.counters[0].id, settings::CounterId::Serial);
  EXPECT_EQ(below.counters[0].written, "0000000005");
  EXPECT_EQ(below.counters[0].inFile, "0000000009");
  ASSERT_TRUE(SaveINIToFile(newer.string()));
  EXPECT_EQ(SerialIn(ReadBytes(newer)), "0000000009") << "kept without the operator's word";

  const settings::CountersConfirmed yes = settings::ConfirmCountersBelowFile(settings::CountersASaveSetsBack(newest));
  ASSERT_TRUE(SaveINIToFile(newest.string()));
  EXPECT_EQ(SerialIn(ReadBytes(newest)), "0000000005");
  EditorSaves(newest, "0000000012", "000000001");
  ASSERT_TRUE(SaveINIToFile(newest.string()));
  EXPECT_EQ(SerialIn(ReadBytes(newest)), "0000000012");
}

// A counter the load made up is no number to write anywhere: a save to
// another file leaves that file's own counter, not the loaded file's text
// (which would set it back).
TEST_F(SerialCountersTest, AMadeUpCounterLeavesAnotherFilesCounter) {
  EditorSaves(shared_, "12345678901", "000000001");
  ASSERT_TRUE(ReadIni(station_.string()));
  ASSERT_TRUE(settings::OriginOf(settings::CounterId::Serial).madeUp);
  const std::filesystem::path other = tmp / "other.ini";
  std::ofstream(other, std::ios::binary) << WithCounters(ReadBytes(shared_), "20000000000", "000000001");
  EXPECT_TRUE(settings::CountersASaveSetsBack(other).empty());
  ASSERT_TRUE(SaveINIToFile(other.string()));
  EXPECT_EQ(SerialIn(ReadBytes(other)), "20000000000");
}

// A typed counter below the file's refuses START's hold, naming both, until
// the operator confirms it against that value; back at the text shown, the
// counter is the file's again.
TEST_F(SerialCountersTest, ATypedCounterBelowTheFilesIsHeldOnlyOnceConfirmed) {
  SetCounter(AP_INIState.SerialNum, "0000000003");
  settings::CounterSetByOperator(settings::CounterId::Serial);
  EditorSaves(shared_, "0000000009", "000000001");
  settings::CountersBelowFile below;
  {
    const CounterHold hold = HoldCountersOfFile(station_);
    EXPECT_FALSE(hold.result);
    ASSERT_EQ(hold.below.counters.size(), 1u);
    EXPECT_TRUE(hold.below.counters[0].typed);
    EXPECT_EQ(hold.below.counters[0].written, "0000000003");
    EXPECT_EQ(hold.below.counters[0].inFile, "0000000009");
    below = hold.below;
  }
  const settings::CountersConfirmed yes = settings::ConfirmCountersBelowFile(below);
  {
    const CounterHold hold = HoldCountersOfFile(station_);
    ASSERT_TRUE(hold.result) << hold.result.message;
    EXPECT_EQ(TEXT_OF(AP_INIState.SerialNum), "0000000003");
  }
  EditorSaves(shared_, "0000000011", "000000001");  // another station numbered since the answer
  EXPECT_FALSE(HoldCountersOfFile(station_).result);
  settings::CounterTypingUndone(settings::CounterId::Serial);
  const CounterHold hold = HoldCountersOfFile(station_);
  ASSERT_TRUE(hold.result) << hold.result.message;
  EXPECT_EQ(TEXT_OF(AP_INIState.SerialNum), "0000000011");
}

// A save other than START's leaves a counter's line as the file has it,
// byte for byte, where the text already holds the file's value: a CR inside
// the value (which the readers drop) stays, and saving again changes nothing.
TEST_F(SerialCountersTest, ACounterLineTheFileHoldsStaysByteForByte) {
  const std::string text = WithCounters(ReadBytes(shared_), "0000000001", std::string("000000001\rel"));
  std::ofstream(shared_, std::ios::binary | std::ios::trunc) << text;
  ASSERT_TRUE(ReadIni(station_.string()));
  ASSERT_TRUE(SaveINIToFile(station_.string()));
  const std::string once = ReadBytes(shared_);
  EXPECT_NE(once.find("\r\nUID=000000001\rel\r\n"), std::string::npos);
  ASSERT_TRUE(ReadIni(station_.string()));
  ASSERT_TRUE(SaveINIToFile(station_.string()));
  EXPECT_EQ(ReadBytes(shared_), once);
}

// A counter set below the next number this program saved there refuses
// START naming the file and both values, until the operator confirms it;
// START's save then makes the lower number the record.
TEST_F(SerialCountersTest, ACounterSetBackRefusesStartUntilTheOperatorConfirmsIt) {
  ASSERT_TRUE(StartSaves("0000000005"));
  EditorSaves(shared_, "0000000002", "000000005");
  settings::CountersBelowFile below;
  {
    const CounterHold refused = HoldCountersOfFile(station_);
    EXPECT_FALSE(refused.result);
    EXPECT_NE(refused.result.message.find("([DeviceSetting] SerialNum) in \"" + shared_.string() +
                                          "\" is 0000000002, below 0000000005, the next number a START saved to"),
              std::string::npos)
        << refused.result.message;
    ASSERT_EQ(refused.below.counters.size(), 1u);
    EXPECT_TRUE(refused.below.counters[0].fileOwn);
    below = refused.below;
  }
  EXPECT_EQ(SerialIn(ReadBytes(shared_)), "0000000002");
  const settings::CountersConfirmed yes = settings::ConfirmCountersBelowFile(below);  // the operator's yes
  ASSERT_TRUE(StartSaves("0000000003"));
  EXPECT_EQ(SerialIn(ReadBytes(shared_)), "0000000003");
  const settings::CounterNoteReading note =
      settings::ReadCounterNote(ReadBytes(platform::FileLock::LockFileOf(shared_)));
  ASSERT_TRUE(note.note) << note.problem;
  EXPECT_EQ(note.note->serial, "0000000003");
  EXPECT_TRUE(StartSaves("0000000004")) << "the record is the lower number now";
}

// What the texts offer and say goes back, by where the higher number is
// kept: a number to type only where the file or its record holds it, never
// this station's own next number (other stations may have passed it); Save
// INI's question names what the save really sets back.
TEST_F(SerialCountersTest, TheTextsOfferOnlyTheLinesNumbersAndSayWhatGoesBack) {
  using settings::CounterId;
  using settings::HandedOutBy;
  const auto below = [](CounterId id, HandedOutBy by, std::optional<std::string> fileHolds) {
    return settings::CounterBelowFile{id, false, "0000000005", "0000000009", by, false, std::move(fileHolds), {}};
  };
  const std::string lock = "\"" + platform::FileLock::LockFileOf(shared_).string() + "\"";
  const std::string typeSerial = "type 0000000009 into \"Start SN\" ([DeviceSetting] SerialNum) on the Device";
  struct Case {
    const char* name;
    std::vector<settings::CounterBelowFile> counters;
    std::string goesBack;  // Save INI's question
    std::vector<std::string> offered;  // START's refusal
  };
  const Case cases[] = {
      {"file", {below(CounterId::Serial, HandedOutBy::File, {})}, "Saved, the file's counter goes back and", {typeSerial}},
      {"record and file", {below(CounterId::Serial, HandedOutBy::FileRecord, "0000000007")},
       "Saved, the file's counter and its record in " + lock + " go back and", {typeSerial}},
      {"record only", {below(CounterId::Serial, HandedOutBy::FileRecord, "0000000002")},
       "Saved, the file's record in " + lock + " goes back (the file's own counter does not) and", {typeSerial}},
      {"station", {below(CounterId::Serial, HandedOutBy::FileRecord, {}), below(CounterId::Uid, HandedOutBy::Station, {})},
       "", {typeSerial, "in their peltrix.counters) and type it into \"UID (9)\" ([DeviceSetting] UID) on the Device"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const settings::CountersBelowFile counters{shared_, c.counters, "YJ_"};
    const std::string question = settings::SaveSetsBackQuestion(counters);
    if (!c.goesBack.empty()) {
      EXPECT_NE(question.find(c.goesBack), std::string::npos) << question;
    }
    const std::string refusal = settings::BelowHandedOutRefusal(counters);
    for (const std::string& offered : c.offered) EXPECT_NE(refusal.find(offered), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("type 0000000009 into \"UID"), std::string::npos) << refusal;
  }
}

// The link pointed at a copy of the line's file whose counter another
// program raised: asked (a copy of the line's file), then, as a line of its
// own, numbered from that file's counters.
TEST_F(SerialCountersTest, StartReadsTheFileTheLinkLeadsToNow) {
  ASSERT_TRUE(StartSaves("0000000005"));
  const auto other = tmp / "line2" / "ZARODU.ini";
  std::filesystem::create_directories(other.parent_path());
  // Another line's file: a copy given no line's identity.
  std::ofstream(other, std::ios::binary) << settings::WithLineKeys(ReadBytes(shared_), {}).value();
  EditorSaves(other, "0000000007", "000000007");
  std::filesystem::remove(station_);
  std::filesystem::create_symlink(other, station_);
  const CounterHold hold = HoldCountersOfFile(station_);
  ASSERT_TRUE(hold.result) << hold.result.message;
  EXPECT_EQ(TEXT_OF(AP_INIState.SerialNum), "0000000007");
}

// The box names the other name where it is near (the file's folder, the
// program folder, a folder directly inside either), else says how to find
// it; a backup that is a name of the file is no other name.
// A share another user may change lets them point the save at a file of
// their choosing (another line's, kept from all but root): START and every
// save are refused, naming the place and what mends it, and nothing is
// written or locked there. The one-user share keeps working.
TEST_F(SerialCountersTest, AShareAnotherUserMayChangeRefusesStartAndSaysTheMend) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  const std::filesystem::path line = shared_.parent_path(), kept = tmp / "kept", theirs = kept / "ZARODU.ini";
  std::filesystem::create_directories(kept);
  ASSERT_EQ(::chmod(kept.c_str(), 0700), 0);
  std::ofstream(theirs) << "another line's\r\n";
  const std::string original = ReadBytes(shared_);
  // The share with the line's file in place (put back where a case left a link).
  const auto Share = [&](mode_t folder, gid_t group, mode_t file) {
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(shared_))) {
      std::filesystem::remove(shared_);
      std::ofstream(shared_, std::ios::binary) << original;
    }
    return ::chown(line.c_str(), 0, group) == 0 && ::chmod(line.c_str(), folder) == 0 &&
           ::chown(shared_.c_str(), 0, group) == 0 && ::chmod(shared_.c_str(), file) == 0;
  };
  const std::string lineName = platform::Quoted(line), fileName = platform::Quoted(shared_);
  struct Case {
    const char* what;
    std::function<bool()> make;
    std::string why, mend;
  };
  const Case cases[] = {
      {"a share its group may write, the other user in it",
       [&] { return Share(0775, other_user::kUid, 0664) && other_user::SwapForLink(theirs, shared_); },
       "its group 1234 may write its folder " + lineName + " (mode 0775)", "run:\nchmod g-w " + platform::ShellQuoted(line)},
      {"the other user's link where the file is missing, in a sticky share",
       [&] {
         return Share(01777, 0, 0644) && std::filesystem::remove(shared_) && other_user::PlantLink(theirs, shared_);
       },
       "the link " + fileName + " on its way belongs to user 1234", "run:\nchown -h root " + platform::ShellQuoted(shared_)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.make());
    const CounterHold hold = HoldCountersOfFile(station_);
    EXPECT_FALSE(hold.result);
    for (const std::string& text : {platform::Quoted(station_), c.why, c.mend})
      EXPECT_NE(hold.result.message.find(text), std::string::npos) << text << "\n" << hold.result.message;
    EXPECT_FALSE(SaveINIToFile(station_.string()));
    EXPECT_EQ(ReadBytes(theirs), "another line's\r\n");
    EXPECT_FALSE(std::filesystem::exists(platform::FileLock::LockFileOf(theirs)));
    EXPECT_FALSE(std::filesystem::exists(kept / "ZARODU.ini.bak"));
  }
  struct OneUser {
    mode_t folder, file;
    const char* next;
  };
  for (const OneUser& share : {OneUser{0755, 0644, "0000000005"}, OneUser{0750, 0640, "0000000006"}}) {
    SCOPED_TRACE(share.next);
    ASSERT_TRUE(Share(share.folder, other_user::kUid, share.file));
    const SettingsResult saved = StartSaves(share.next);
    EXPECT_TRUE(saved) << saved.message;
    EXPECT_EQ(SerialIn(ReadBytes(shared_)), share.next);
  }
}

// The line's settings file itself, in the line's folder (root's, 0755):
// another user's (restored with the wrong owner), or open to their writes
// by its mode or an ACL entry, so they could rewrite its counters in place.
// START is refused naming it and the mend; followed, the line numbers on.
TEST_F(SerialCountersTest, ASettingsFileAnotherUserMayWriteRefusesStartAndSaysTheMend) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  const std::string quoted = platform::ShellQuoted(shared_);
  const auto runTheMend = [](const std::string& told) {
    const size_t from = told.rfind('\n', told.size() - 2) + 1;
    const std::string command = told.substr(from, told.size() - 1 - from);
    const platform::CapturedRun run = platform::RunProgramCapture({"/bin/bash", "-c", command}, std::chrono::seconds(20));
    EXPECT_EQ(run.exitStatus, 0) << command << "\n" << run.output;
  };
  // An ACL giving user 1234 write: user, named user, group, mask, other.
  const auto theirAcl = [&] {
    const unsigned char acl[] = {2, 0, 0, 0,                     //
                                 0x01, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,  //
                                 0x02, 0, 6, 0, 0xd2, 0x04, 0, 0,        //
                                 0x04, 0, 4, 0, 0xff, 0xff, 0xff, 0xff,  //
                                 0x10, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,  //
                                 0x20, 0, 4, 0, 0xff, 0xff, 0xff, 0xff};
    return ::setxattr(shared_.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) == 0;
  };
  struct Case {
    const char* what;
    std::function<bool()> make;
    std::string why, mend;
    std::function<void(const std::string&)> follow;
  };
  const Case cases[] = {
      {"another user's", [&] { return ::chown(shared_.c_str(), other_user::kUid, other_user::kUid) == 0; },
       platform::Quoted(shared_) + ": it belongs to user 1234, neither root nor this station's user",
       "once what it holds is known to be this station's, run:\nchown root " + quoted + "\n", runTheMend},
      {"open to others' writes", [&] { return ::chmod(shared_.c_str(), 0646) == 0; },
       platform::Quoted(shared_) + ": others may write it (mode 0646)", "run:\nchmod o-w " + quoted + "\n", runTheMend},
      {"an ACL entry of another user's", theirAcl,
       platform::Quoted(shared_) + ": user 1234 may write it (mode 0664, by its ACL entries)",
       "run:\nsetfacl -x u:1234 " + quoted + "\n",
       [&](const std::string&) {  // as the command does (the mask then r--), where setfacl is not installed
         ASSERT_EQ(::removexattr(shared_.c_str(), "system.posix_acl_access"), 0);
         ASSERT_EQ(::chmod(shared_.c_str(), 0644), 0);
       }},
  };
  const std::string next[] = {"0000000005", "0000000009", "0000000013"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.make());
    const std::string before = ReadBytes(shared_);
    const SettingsResult refused = StartSaves(next[i]);
    EXPECT_FALSE(refused);
    for (const std::string& text : {"the settings file " + c.why, std::string(", so another local user could choose the numbers START hands out"), c.mend})
      EXPECT_NE(refused.message.find(text), std::string::npos) << text << "\n" << refused.message;
    EXPECT_EQ(ReadBytes(shared_), before);
    c.follow(refused.message);
    ASSERT_TRUE(ReadIni(station_.string()));
    const SettingsResult saved = StartSaves(next[i]);
    EXPECT_TRUE(saved) << saved.message;
    EXPECT_EQ(SerialIn(ReadBytes(shared_)), next[i]);
  }
}

// A hard-link snapshot (cp -al) of a station with a settings file of its
// own: the station whose file the record names numbers on; a START from the
// snapshot is refused, told that the lock file is another file's.
TEST_F(SerialCountersTest, AHardLinkSnapshotNeverStopsTheStationItsRecordNames) {
  std::filesystem::remove(station_);
  std::filesystem::copy_file(shared_, station_);
  ASSERT_TRUE(ReadIni(station_.string()));
  const SettingsResult first = StartSaves("0000000005");
  ASSERT_TRUE(first) << first.message;
  const std::filesystem::path snapshot = tmp / "snapshot" / "ZARODU.ini";
  std::filesystem::create_directories(snapshot.parent_path());
  for (const char* end : {"", ".lock"})
    std::filesystem::create_hard_link(station_.string() + end, snapshot.string() + end);
  EXPECT_EQ(HardLinkNotice(station_), std::nullopt);
  EXPECT_TRUE(HardLinkNotice(snapshot));
  const SettingsResult saved = StartSaves("0000000009");
  EXPECT_TRUE(saved) << saved.message;
  EXPECT_EQ(SerialIn(ReadBytes(station_)), "0000000009");
  ASSERT_TRUE(ReadIni(snapshot.string()));
  const CounterHold hold = HoldCountersOfFile(snapshot);
  EXPECT_FALSE(hold.result);
  const std::string lockFile = snapshot.string() + ".lock";
  for (const std::string& text : {platform::Quoted(lockFile) + " has 2 hard links", std::string("this name is a second one"),
                                  "\nrm -f " + platform::ShellQuoted(lockFile) + "\n"})
    EXPECT_NE(hold.result.message.find(text), std::string::npos) << text << "\n" << hold.result.message;
}

// The line's share and the station's folder, root's: a file of another
// user's (open to others' writes) left at the name of one the station opens
// beside the settings file: the lock file (its note the line's record), the
// backup a save keeps beside the station's settings path, or the station's
// own record (naming numbers far above the line's). START is refused naming
// that file and the mend, which writes nothing of theirs; followed, the
// line numbers on.
TEST_F(SerialCountersTest, AnotherUsersFileBesideTheSettingsFileRefusesStartAndSaysTheMend) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  const std::filesystem::path lockFile = platform::FileLock::LockFileOf(shared_), backup = station_.string() + ".bak",
                              record = settings::StationRecordFile();
  // The record the STARTs before wrote, its numbers made the highest.
  const auto highRecord = [] {
    settings::StationRecord high = settings::ReadStationRecordFile().record;
    EXPECT_FALSE(high.empty());
    for (auto& [key, counters] : high)
      for (std::optional<std::string>* counter : {&counters.serial, &counters.uid})
        if (*counter) *counter = std::string((*counter)->size(), '9');
    return settings::StationRecordText(high);
  };
  // The mend as the refusal prints it, alone on its last line.
  const auto runTheMend = [](const std::string& told) {
    const size_t from = told.rfind('\n', told.size() - 2) + 1;
    const std::string command = told.substr(from, told.size() - 1 - from);
    const platform::CapturedRun run = platform::RunProgramCapture({"/bin/bash", "-c", command}, std::chrono::seconds(20));
    EXPECT_EQ(run.exitStatus, 0) << command << "\n" << run.output;
  };
  struct Case {
    std::filesystem::path theirs;
    std::function<std::string()> left;
    std::string mend;
    std::function<void(const std::string&)> follow;
  };
  const auto empty = [] { return std::string(); };
  const Case cases[] = {
      {lockFile, empty,
       "\nchown root " + platform::ShellQuoted(lockFile) + " && chmod go-w " + platform::ShellQuoted(lockFile) + "\n",
       [&](const std::string&) { ASSERT_EQ(::chown(lockFile.c_str(), 0, 0) | ::chmod(lockFile.c_str(), 0644), 0); }},
      {backup, empty,
       "remove it (its owner or root may), and the next save keeps the backup anew:\nrm -f " +
           platform::ShellQuoted(backup) + "\n",
       [&](const std::string&) { std::filesystem::remove(backup); }},
      {record, highRecord, "\nrm -f " + platform::ShellQuoted(record) + "\n", runTheMend},
  };
  const std::string next[] = {"0000000005", "0000000009", "0000000013"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.theirs.filename().string());
    const std::string left = c.left();
    std::filesystem::remove(c.theirs);  // the backup or record of the cases before
    ASSERT_TRUE(other_user::LeaveFile(c.theirs, left, 0666));
    const SettingsResult refused = StartSaves(next[i]);
    EXPECT_FALSE(refused);
    for (const std::string& text : {platform::Quoted(c.theirs) + " belongs to user 1234", c.mend})
      EXPECT_NE(refused.message.find(text), std::string::npos) << text << "\n" << refused.message;
    EXPECT_EQ(ReadBytes(c.theirs), left);
    struct stat st {};
    ASSERT_EQ(::stat(c.theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, other_user::kUid);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_NE(SerialIn(ReadBytes(shared_)), next[i]);
    c.follow(refused.message);
    ASSERT_TRUE(ReadIni(station_.string()));
    const SettingsResult saved = StartSaves(next[i]);
    EXPECT_TRUE(saved) << saved.message;
    EXPECT_EQ(SerialIn(ReadBytes(shared_)), next[i]);
  }
  const settings::StationRecordReading mine = settings::ReadStationRecordFile();
  ASSERT_EQ(mine.record.size(), 1u);
  EXPECT_EQ(mine.record.begin()->second.serial, next[2]);

  // Planted between a first START's hold and its save (no record of the
  // station's there yet): the save fails, the numbers it saved to the file
  // are skipped, their file is kept; the mend followed, START numbers on.
  const std::string left = highRecord();
  std::filesystem::remove(record);
  {
    const CounterHold hold = HoldCountersOfFile(station_);
    ASSERT_TRUE(hold.result) << hold.result.message;
    ASSERT_TRUE(other_user::LeaveFile(record, left, 0666));
    SetCounter(AP_INIState.SerialNum, "0000000017");
    const SettingsResult refused = SaveINIToFile(station_.string());
    EXPECT_FALSE(refused);
    for (const std::string& text : {platform::Quoted(record) + " belongs to user 1234", "\nrm -f " + platform::ShellQuoted(record) + "\n"})
      EXPECT_NE(refused.message.find(text), std::string::npos) << text << "\n" << refused.message;
    EXPECT_EQ(ReadBytes(record), left);
    runTheMend(refused.message);
  }
  ASSERT_TRUE(ReadIni(station_.string()));
  const SettingsResult saved = StartSaves("0000000021");
  EXPECT_TRUE(saved) << saved.message;
  EXPECT_EQ(settings::ReadStationRecordFile().record.begin()->second.serial, "0000000021");
}

TEST_F(SerialCountersTest, TheHardLinkBoxSaysWhereTheOtherNameIs) {
  const std::string command = "Find its other names with:\nfind '" + platform::MountPointOf(shared_).string() +
                              "' -xdev -samefile '" + shared_.string() + "'\n";
  const struct {
    std::filesystem::path other;
    std::string told;
  } cases[] = {
      {tmp / "line" / "other.ini", "Its other name: \"" + (tmp / "line" / "other.ini").string() + "\"."},
      {tmp / "line2" / "ZARODU.ini", "Its other name: \"" + (tmp / "line2" / "ZARODU.ini").string() + "\"."},
      {tmp / "far" / "away" / "ZARODU.ini", command},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.other.string());
    std::filesystem::create_directories(c.other.parent_path());
    std::filesystem::create_hard_link(shared_, c.other);
    std::filesystem::create_hard_link(shared_, station_.string() + ".bak");  // where a save keeps it
    const std::optional<std::string> notice = HardLinkNotice(station_);
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find("has 2 hard links"), std::string::npos) << *notice;
    EXPECT_NE(notice->find(c.told), std::string::npos) << *notice;
    EXPECT_EQ(notice->find(".bak"), std::string::npos) << *notice;
    EXPECT_NE(HoldCountersOfFile(station_).result.message.find(c.told), std::string::npos);
    std::filesystem::remove(c.other);
    std::filesystem::remove(station_.string() + ".bak");
  }
}

// On a slow share (each look a millisecond) whose program folder's log/
// holds thousands of files, the load's notice, START's refusal and a
// save's name the other name in the folder beside the file's, and walk for
// it once between them.
TEST_F(SerialCountersTest, TheHardLinkBoxesWalkOnceAndBesideTheFileFirst) {
  std::filesystem::create_directories(tmp / "log");
  for (int i = 0; i < 3000; ++i) std::ofstream(tmp / "log" / ("run " + std::to_string(i) + ".log"));
  const std::filesystem::path other = tmp / "line b" / "ZARODU.ini";
  std::filesystem::create_directories(other.parent_path());
  std::filesystem::create_hard_link(shared_, other);
  const std::string told = "Its other name: \"" + other.string() + "\".";
  const platform::ScopedSlowNameLooks slow(std::chrono::milliseconds(1));
  EXPECT_NE(HardLinkNotice(station_).value_or("").find(told), std::string::npos);
  EXPECT_NE(HoldCountersOfFile(station_).result.message.find(told), std::string::npos);
  const SettingsResult saved = SaveINIToFile(station_.string());
  EXPECT_NE(saved.message.find(told), std::string::npos) << saved.message;
  EXPECT_EQ(slow.Walks(), 1);
}

// One product however its mask is spelled: YJ########## numbered 1-4, its
// lock file removed, then YJ0######### from 000000001 (the same serial
// numbers) is below what this station handed out. A mask holding "[" is
// kept too.
TEST_F(SerialCountersTest, OneProductHoweverItsMaskIsSpelled) {
  SetCounter(AP_INIState.SerialNum_String, "YJ##########");
  AP_INIState.iSNLength = 12;
  ASSERT_TRUE(StartSaves("0000000005"));
  std::filesystem::remove(platform::FileLock::LockFileOf(shared_));
  SetCounter(AP_INIState.SerialNum_String, "YJ0#########");
  EditorSaves(shared_, "000000001", "000000005");
  const CounterHold refused = HoldCountersOfFile(station_);
  ASSERT_FALSE(refused.result);
  ASSERT_EQ(refused.below.counters.size(), 1u) << refused.result.message;
  EXPECT_EQ(refused.below.counters[0].written, "000000001");
  EXPECT_EQ(refused.below.counters[0].inFile, "000000005");
  EXPECT_EQ(refused.below.counters[0].by, settings::HandedOutBy::Station);
  // The line's file without its record, which only the operator takes on.
  ASSERT_TRUE(refused.below.line);
  EXPECT_EQ(refused.below.line->state, settings::LineState::CopyOfLine);
  const settings::CountersConfirmed yes = settings::ConfirmCountersBelowFile(refused.below);

  SetCounter(AP_INIState.SerialNum_String, "[YJ]\r########");
  AP_INIState.iSNLength = 13;
  EditorSaves(shared_, "00000007", "000000005");
  ASSERT_TRUE(StartSaves("00000009"));
  const settings::StationRecordReading kept = settings::ReadStationRecordFile();
  ASSERT_EQ(kept.problem, "");
  const auto found = std::find_if(kept.record.begin(), kept.record.end(),
                                  [](const auto& entry) { return entry.first.look == "[YJ]\r########"; });
  ASSERT_NE(found, kept.record.end());
  EXPECT_EQ(found->second.serial, "00000009");
  EXPECT_EQ(found->first.line, settings::LineKeysIn(ReadBytes(shared_)).id);
}

// A station's record that cannot be written (a folder or a link in its
// place, one that leads nowhere or to another file, which is never written
// through) refuses START, naming it and what to do, and hands out nothing;
// one that fails at START's save fails the save. One larger than any record
// is damaged, told naming it, and written anew.
TEST_F(SerialCountersTest, AStationRecordThatCannotBeWrittenRefusesStart) {
  const std::filesystem::path record = settings::StationRecordFile();
  const std::string before = ReadBytes(shared_);
  const std::filesystem::path secret = tmp / "secret";
  std::ofstream(secret) << "root only";
  const struct {
    std::function<void()> make;
    const char* remove;  // the command printed to clear its place
  } cases[] = {
      {[&] { std::filesystem::create_directory(record); }, "rm -rf "},
      {[&] { std::filesystem::create_symlink(tmp / "gone" / "peltrix.counters", record); }, "rm -f "},
      {[&] { std::filesystem::create_symlink(secret, record); }, "rm -f "},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(record);
    c.make();
    const CounterHold hold = HoldCountersOfFile(station_);
    EXPECT_FALSE(hold.result);
    EXPECT_NE(hold.result.message.find("This station's record \"" + record.string() + "\" cannot be written: \"" +
                                       record.string() + "\""),
              std::string::npos)
        << hold.result.message;
    const std::string command = c.remove + platform::ShellQuoted(record);
    ASSERT_NE(hold.result.message.find("\n" + command + "\n"), std::string::npos) << hold.result.message;
    EXPECT_EQ(ReadBytes(shared_), before);
    // Pasted, it clears the place and touches nothing the link leads to.
    const platform::CapturedRun run = platform::RunProgramCapture({"/bin/bash", "-c", command}, std::chrono::seconds(20));
    EXPECT_EQ(run.exitStatus, 0) << command;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(record)));
    EXPECT_EQ(ReadBytes(secret), "root only");
  }
  std::filesystem::remove_all(record);
  {
    const platform::ScopedWriteFault readOnly(EROFS, "peltrix.counters");
    const SettingsResult saved = StartSaves("0000000005");
    EXPECT_FALSE(saved);
    EXPECT_NE(saved.message.find("this station's record \"" + record.string() + "\" could not be written"),
              std::string::npos)
        << saved.message;
  }
  std::ofstream(record).close();
  std::filesystem::resize_file(record, uint64_t{1} << 30);  // sparse
  const CounterHold hold = HoldCountersOfFile(station_);
  EXPECT_TRUE(hold.result) << hold.result.message;
  EXPECT_NE(hold.notice.find("This station's record \"" + record.string() + "\" holds bytes that are no record: \"" +
                             record.string() + "\" has 1073741824 bytes"),
            std::string::npos)
      << hold.notice;
}

// A second hard link: told, START and the saves refused, the link kept.
TEST_F(SerialCountersTest, AFileWithASecondHardLinkIsRefused) {
  std::filesystem::create_hard_link(shared_, tmp / "line" / "other.ini");
  const std::string before = ReadBytes(shared_);
  const std::optional<std::string> notice = HardLinkNotice(station_);
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->find("\"" + shared_.string() + "\" has 2 hard links"), std::string::npos) << *notice;
  EXPECT_NE(notice->find("symbolic link"), std::string::npos) << *notice;
  const CounterHold hold = HoldCountersOfFile(station_);
  EXPECT_FALSE(hold.result);
  EXPECT_NE(hold.result.message.find("has 2 hard links"), std::string::npos) << hold.result.message;
  EXPECT_FALSE(SaveINIToFile(station_.string()));
  EXPECT_FALSE(WriteINIBuffer(station_.string()));
  EXPECT_EQ(ReadBytes(shared_), before);
  EXPECT_EQ(std::filesystem::hard_link_count(shared_), 2u);
}

TEST_F(SerialCountersTest, HeldCountersRefuseWhileAnotherProgramLocksTheFile) {
  SetCounterLockWait({0, {}, {}});
  const std::filesystem::path lockFile = platform::FileLock::LockFileOf(shared_);
  ::close(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  // A shell's `flock LOCK sleep`: the flock and the sleep it started hold it.
  const lock_holding::Holding holding = lock_holding::Hold(lockFile, lock_holding::Kind::Inherited, ::geteuid());
  ASSERT_TRUE(holding.ok) << "the holders did not start";
  const std::string before = ReadBytes(shared_);
  const CounterHold hold = HoldCountersOfFile(station_);
  EXPECT_FALSE(hold.result);
  const std::string pids = std::to_string(holding.taker) + " " + std::to_string(holding.child);
  EXPECT_NE(hold.result.message.find("\"" + shared_.string() + "\" is held by another program: " +
                                     platform::Quoted(lockFile) + " is held locked by user "),
            std::string::npos)
      << hold.result.message;
  EXPECT_NE(hold.result.message.find("'s processes " + std::to_string(holding.taker) + " (sleep) and " +
                                     std::to_string(holding.child) + " (sleep), not by a station"),
            std::string::npos)
      << hold.result.message;
  EXPECT_TRUE(hold.result.message.ends_with("\nkill " + pids + "\n")) << hold.result.message;
  const SettingsResult saved = SaveINIToFile(station_.string());
  EXPECT_FALSE(saved);
  EXPECT_FALSE(WriteINIBuffer(station_.string()));
  EXPECT_EQ(ReadBytes(shared_), before);
  lock_holding::EndAll(holding);
  SetCounterLockWait({});
  // The holders are gone: the lock is had, and a nested hold (the save
  // inside START's hold) does not wait for its own process.
  const CounterHold start = HoldCountersOfFile(station_);
  ASSERT_TRUE(start.result) << start.result.message;
  EXPECT_TRUE(SaveINIToFile(station_.string()));
}

// START's save writes only while the file in place holds the counters its
// hold took: the same bytes saved by rename meanwhile change nothing; a
// changed counter or a link pointed at another file refuses the save,
// naming the file, and leaves both files as they were.
TEST_F(SerialCountersTest, StartsSaveWritesOnlyTheCountersItsHoldTook) {
  {
    const CounterHold hold = HoldCountersOfFile(station_);
    ASSERT_TRUE(hold.result) << hold.result.message;
    EditorSaves(shared_, "0000000001", "000000001");  // cp and mv: the same bytes
    SetCounter(AP_INIState.SerialNum, "0000000005");
    ASSERT_TRUE(SaveINIToFile(station_.string()));
    EXPECT_EQ(SerialIn(ReadBytes(shared_)), "0000000005");
  }
  {
    const CounterHold hold = HoldCountersOfFile(station_);
    ASSERT_TRUE(hold.result) << hold.result.message;
    EditorSaves(shared_, "0000000013", "000000005");
    SetCounter(AP_INIState.SerialNum, "0000000009");
    const SettingsResult refused = SaveINIToFile(station_.string());
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.message.find("\"" + shared_.string() + "\" was changed by another program after START took its counters "
                                   "(SerialNum=0000000005, UID=000000001 then, SerialNum=0000000013, UID=000000005 now)"),
              std::string::npos)
        << refused.message;
    EXPECT_EQ(SerialIn(ReadBytes(shared_)), "0000000013");
  }
  const auto other = tmp / "line2" / "ZARODU.ini";
  std::filesystem::create_directories(other.parent_path());
  std::filesystem::copy_file(shared_, other);
  const CounterHold hold = HoldCountersOfFile(station_);
  ASSERT_TRUE(hold.result) << hold.result.message;
  std::filesystem::remove(station_);
  std::filesystem::create_symlink(other, station_);
  const SettingsResult refused = SaveINIToFile(station_.string());
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.message.find("the settings path leads to \"" + other.string() + "\" now, not to \"" + shared_.string() + "\""),
            std::string::npos)
      << refused.message;
  EXPECT_EQ(SerialIn(ReadBytes(other)), "0000000013");
}

// A file read once and then moved away (an editor's rename to a backup) is
// not there at START: START takes nothing and no save makes the file anew
// from the program's counters. A new file elsewhere is still made.
TEST_F(SerialCountersTest, AFileMovedAwayIsNeitherNumberedFromNorMadeAnew) {
  ASSERT_TRUE(ReadIni(shared_.string()));
  const auto away = tmp / "line" / "ZARODU.ini.away";
  std::filesystem::rename(shared_, away);
  const CounterHold hold = HoldCountersOfFile(shared_);
  EXPECT_FALSE(hold.result);
  EXPECT_NE(hold.result.message.find("the settings file \"" + shared_.string() +
                                     "\" is not there, though this program read its counters from it"),
            std::string::npos)
      << hold.result.message;
  const SettingsResult saved = SaveINIToFile(shared_.string());
  EXPECT_FALSE(saved);
  EXPECT_NE(saved.message.find("is not there"), std::string::npos) << saved.message;
  EXPECT_FALSE(std::filesystem::exists(shared_));
  EXPECT_TRUE(SaveINIToFile((tmp / "line" / "new.ini").string()));
}

// A save's last look before its rename: the file another program put in
// place by rename since the save read it under the lock refuses the save.
TEST_F(SerialCountersTest, AFileReplacedDuringASaveIsToldAtItsLastStep) {
  const CounterSave save = CounterSave::Begin(shared_);
  ASSERT_TRUE(save.Result()) << save.Result().message;
  EXPECT_FALSE(save.InPlaceCheck()());
  EditorSaves(shared_, "0000001000", "000000001");
  const std::optional<std::string> refused = save.InPlaceCheck()();
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, "\"" + shared_.string() + "\" was changed by another program while this save was writing it "
                      "(SerialNum=0000000001, UID=000000001 when the save began, SerialNum=0000001000, UID=000000001 "
                      "now); that program's file is left in place");
}

// The next numbers START saved are kept in the lock file beside the file,
// so a set-back is seen by every station and after a restart; bytes there
// that are no note count as none: the line's file without its record is
// asked about, and the damage told once, for START's box.
TEST_F(SerialCountersTest, TheNextNumbersStartSavedAreKeptInTheLockFile) {
  ASSERT_TRUE(StartSaves("0000000005"));
  const std::filesystem::path lockFile = platform::FileLock::LockFileOf(shared_);
  const settings::CounterNoteReading note = settings::ReadCounterNote(ReadBytes(lockFile));
  ASSERT_TRUE(note.note) << note.problem;
  EXPECT_EQ(note.note->serial, "0000000005");
  EXPECT_EQ(note.note->uid, "000000001");
  // Written over a longer record (a save that gives the file another line
  // drops the line it noted first), its writer killed before the file is
  // cut to it: the record still reads whole.
  {
    const platform::FileLock lock = platform::FileLock::Take(shared_);
    settings::CounterNote longer = *note.note;
    longer.to = std::string(32, 'a');
    ASSERT_TRUE(lock.WriteNote(settings::CounterNoteText(longer), nullptr));
    const platform::ScopedWriteFault killed(EIO, ".lock");
    EXPECT_FALSE(lock.WriteNote(settings::CounterNoteText(*note.note), nullptr));
  }
  const settings::CounterNoteReading cut = settings::ReadCounterNote(ReadBytes(lockFile));
  EXPECT_EQ(cut.note, note.note) << cut.problem;
  EditorSaves(shared_, "0000000002", "000000001");
  ASSERT_TRUE(ReadIni(station_.string()));  // as a restart reads it
  EXPECT_FALSE(HoldCountersOfFile(station_).result);

  std::ofstream(lockFile, std::ios::binary | std::ios::trunc) << "SerialNum=0000000099\n";
  std::filesystem::remove(settings::StationRecordFile());  // this station's own record aside
  {
    // The line's record is lost with it: only the operator takes the file on.
    const CounterHold refused = HoldCountersOfFile(station_);
    ASSERT_TRUE(refused.below.line) << refused.result.message;
    EXPECT_NE(refused.result.message.find("holds no record of the line (The lock file \"" + lockFile.string() +
                                          "\" holds bytes that are no record: "),
              std::string::npos)
        << refused.result.message;
    const settings::CountersConfirmed yes = settings::ConfirmCountersBelowFile(refused.below);
    const CounterHold hold = HoldCountersOfFile(station_);
    EXPECT_TRUE(hold.result) << hold.result.message;
    EXPECT_EQ(hold.notice.rfind("The lock file \"" + lockFile.string() + "\" holds bytes that are no record: ", 0), 0u)
        << hold.notice;
  }
  EXPECT_EQ(HoldCountersOfFile(station_).notice, "") << "told once";
}

}  // namespace

namespace {

namespace fs = std::filesystem;

settings::LineKeys LineKeysOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return settings::LineKeysIn(std::string{std::istreambuf_iterator<char>(in), {}});
}
std::string LineOf(const fs::path& file) { return LineKeysOf(file).id.value_or("(none)"); }

settings::CounterNote RecordOf(const fs::path& file) {
  std::ifstream in(platform::FileLock::LockFileOf(file), std::ios::binary);
  return settings::ReadCounterNote(std::string{std::istreambuf_iterator<char>(in), {}}).note.value_or(settings::CounterNote{});
}

// A folder copied as cp -a copies it: every file anew, in another place.
void CopyFolder(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy(from, to, fs::copy_options::recursive);
}

void Relink(const fs::path& link, const fs::path& file) {
  fs::remove(link);
  fs::create_symlink(file, link);
}

// A full disk at any step of the line's identity write (the first load's,
// and START's save, which writes it with the counters) leaves the line's
// file byte for byte as it was, no temporary file beside it and the record
// and this station's record as they were, and says what failed, the file
// and the OS's reason; a START whose save failed numbers nothing.
TEST_F(SerialCountersTest, AFullDiskNeverLeavesTheLinesIdentityHalfWritten) {
  const std::string before = ReadBytes(shared_);
  ASSERT_FALSE(settings::LineKeysIn(before).id);
  const settings::CounterNote recordBefore = RecordOf(shared_);
  const std::string stationBefore = ReadBytes(settings::StationRecordFile());
  const std::string file = "\"" + fs::canonical(shared_).string() + "\"";
  for (const write_steps::Step& step : write_steps::kEvery) {
    SCOPED_TRACE(step.said);
    const std::string said = "Cannot write " + file + " (" + step.said + ": " + std::strerror(ENOSPC) + ")";
    const platform::ScopedWriteFault full(ENOSPC, "line/ZARODU.ini", step.step);
    const std::optional<std::string> why = GiveFileItsLine(station_);
    ASSERT_TRUE(why);
    EXPECT_NE(why->find("could not be given one now: " + said), std::string::npos) << *why;
    const SettingsResult saved = StartSaves("0000000005");
    EXPECT_FALSE(saved);
    EXPECT_NE(saved.message.find(said), std::string::npos) << saved.message;
    EXPECT_EQ(ReadBytes(shared_), before);
    EXPECT_EQ(write_steps::TemporaryFilesIn(shared_.parent_path()), std::vector<std::string>{});
    EXPECT_EQ(RecordOf(shared_).line, recordBefore.line);
    EXPECT_EQ(RecordOf(shared_).serial, recordBefore.serial);
    EXPECT_EQ(ReadBytes(settings::StationRecordFile()), stationBefore);
  }
  EXPECT_TRUE(StartSaves("0000000005"));
  EXPECT_TRUE(settings::LineKeysIn(ReadBytes(shared_)).id);
}

// The first load gives a file that carries no line its line, before any
// START: only the line's keys change in the file, the record beside it is
// the line's, and a link made a copy then is told as one. A write the disk
// refuses leaves the file as it was and says why; a file with a line is
// left as it is.
TEST_F(SerialCountersTest, TheFirstLoadGivesTheFileItsLine) {
  const std::string before = ReadBytes(shared_);
  ASSERT_FALSE(settings::LineKeysIn(before).id);
  {
    const platform::ScopedWriteFault full(ENOSPC, "ZARODU.ini");
    const std::optional<std::string> why = GiveFileItsLine(station_);
    ASSERT_TRUE(why);
    EXPECT_NE(why->find(platform::Quoted(station_) + " carries no line's identity yet, and it could not be given one now: "),
              std::string::npos)
        << *why;
    EXPECT_EQ(ReadBytes(shared_), before);
  }
  EXPECT_EQ(GiveFileItsLine(station_), std::nullopt);
  const std::string after = ReadBytes(shared_), lineFile = fs::canonical(shared_).string();
  const settings::LineKeys keys = settings::LineKeysIn(after);
  ASSERT_TRUE(keys.id);
  EXPECT_EQ(keys.file, lineFile);
  EXPECT_EQ(settings::WithLineKeys(after, {}), before);
  EXPECT_FALSE(fs::exists(station_.string() + ".bak"));
  EXPECT_EQ(RecordOf(shared_).line, keys.id);
  EXPECT_EQ(RecordOf(shared_).seat, platform::SeatOfPath(platform::FileLock::LockFileOf(shared_)));
  EXPECT_EQ(GiveFileItsLine(station_), std::nullopt);
  EXPECT_EQ(ReadBytes(shared_), after);
  {
    // Its lock held by another program, the file that holds its line is
    // not said to carry none.
    SetCounterLockWait({0, {}});
    const int fd = ::open(platform::FileLock::LockFileOf(shared_).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::flock(fd, LOCK_EX);
      (void)!::write(ready[1], "x", 1);
      ::pause();
      ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(GiveFileItsLine(station_), std::nullopt);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    for (const int end : {fd, ready[0], ready[1]}) ::close(end);
    SetCounterLockWait({});
  }
  fs::remove(station_);
  fs::copy_file(shared_, station_);
  const CounterHold refused = HoldCountersOfFile(station_);
  EXPECT_FALSE(refused.result);
  EXPECT_NE(refused.result.message.find("it is a copy of the line's settings file \"" + lineFile + "\""),
            std::string::npos)
      << refused.result.message;
}

// A station's link that became a copy of the line's file (sed -i, cp -rL)
// carries the line without its record: refused, whether the share has a
// hard-link snapshot beside it (cp -al) or not, with the command that links
// it back (the copy kept aside) alone on the last line; no answer makes it
// a line of its own while the line's file numbers on. Followed, the
// station numbers on with the line.
TEST_F(SerialCountersTest, ALinkThatBecameACopyIsToldAsOneAndLinkedBackSnapshotOrNot) {
  ASSERT_TRUE(StartSaves("0000000005"));
  const std::string line = LineOf(shared_), lineFile = fs::canonical(shared_).string();
  ASSERT_TRUE(settings::IsLineId(line));
  for (const bool snapshot : {false, true}) {
    SCOPED_TRACE(snapshot ? "a cp -al snapshot of the share" : "no snapshot");
    if (snapshot) {
      fs::create_directories(tmp / "line.snap");
      for (const auto& entry : fs::directory_iterator(tmp / "line"))
        fs::create_hard_link(entry.path(), tmp / "line.snap" / entry.path().filename());
      ASSERT_TRUE(StartSaves("0000000013")) << "the line numbers on, its save parting the names";
    }
    fs::remove(station_);
    fs::copy_file(shared_, station_);  // an editor's save through the link
    const std::string command = "mv '" + station_.string() + "' '" + station_.string() + ".copy' && ln -s '" +
                                lineFile + "' '" + station_.string() + "'";
    const CounterHold refused = HoldCountersOfFile(station_);
    ASSERT_FALSE(refused.result);
    EXPECT_TRUE(refused.below.empty()) << "no Yes";
    const std::string& told = refused.result.message;
    EXPECT_NE(told.find("it is a copy of the line's settings file \"" + lineFile + "\""), std::string::npos) << told;
    EXPECT_EQ(told.substr(told.rfind('\n', told.size() - 2) + 1), command + "\n") << told;
    EXPECT_EQ(told.find("which is not the line's file now"), std::string::npos) << told;
    fs::remove(station_.string() + ".copy");
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(StartSaves(snapshot ? "0000000017" : "0000000009")) << "linked back";
    EXPECT_EQ(LineOf(shared_), line);
  }
}

// A copy of the whole line (cp -a) beside a share that has a hard-link
// snapshot: the line's file is found where the copied record names it, and
// a station linked to the copy is told so, with the command that links it
// back alone on the last line (a Yes would move the line, never make two).
TEST_F(SerialCountersTest, ACopyOfTheLineBesideASnapshotNamesTheLinesFile) {
  ASSERT_TRUE(StartSaves("0000000005"));
  const std::string lineFile = fs::canonical(shared_).string();
  fs::create_directories(tmp / "line.snap");
  for (const auto& entry : fs::directory_iterator(tmp / "line"))
    fs::create_hard_link(entry.path(), tmp / "line.snap" / entry.path().filename());
  CopyFolder(tmp / "line", tmp / "copy" / "line");
  Relink(station_, tmp / "copy" / "line" / "ZARODU.ini");
  const CounterHold refused = HoldCountersOfFile(station_);
  ASSERT_FALSE(refused.result);
  ASSERT_TRUE(refused.below.line) << refused.result.message;
  EXPECT_EQ(refused.below.line->state, settings::LineState::RecordCopied);
  EXPECT_EQ(refused.below.line->original, fs::path(lineFile));
  const std::string& told = refused.result.message;
  EXPECT_EQ(told.substr(told.rfind('\n', told.size() - 2) + 1),
            "ln -sf '" + lineFile + "' '" + station_.string() + "'\n")
      << told;
}

// A station's folder copied whole (cp -a, its settings file no link) while
// the line's file numbers on: no Yes makes it a line of its own while its
// serial numbers may meet the line's (its mask's fixed characters the
// same), only the command that links it back, alone on the last line. Once
// its mask has a fixed character the line's has not there, Yes makes it a
// line of its own, and the numbers of the two lines cannot meet.
TEST_F(SerialCountersTest, ACopiedFolderBecomesALineOfItsOwnOnlyWithASerialMaskOfItsOwn) {
  ASSERT_TRUE(StartSaves("0000000005"));
  const std::string line = LineOf(shared_), lineFile = fs::canonical(shared_).string();
  const fs::path copy = tmp / "copy", copied = copy / "ZARODU.ini";
  CopyFolder(tmp / "line", copy);
  fs::copy_file(tmp / "peltrix.counters", copy / "peltrix.counters");
  platform::SetProgramFolder(copy);
  const auto startAt = [&copied](const std::string& mask) { return StartWithMask(copied, mask); };
  for (const char* mask : {"YJ_", "YJ#", "Y#_", "##_"}) {
    SCOPED_TRACE(mask);
    const CounterHold refused = startAt(mask);
    ASSERT_FALSE(refused.result);
    EXPECT_TRUE(refused.below.empty()) << "no Yes: " << refused.result.message;
    const std::string& told = refused.result.message;
    EXPECT_NE(told.find("serial numbers may meet the line's"), std::string::npos) << told;
    EXPECT_EQ(told.substr(told.rfind('\n', told.size() - 2) + 1), settings::LinkCommand(lineFile, copied) + "\n") << told;
  }
  const CounterHold asked = startAt("ZK_");
  ASSERT_FALSE(asked.result);
  ASSERT_TRUE(asked.below.line) << asked.result.message;
  EXPECT_NE(settings::BelowHandedOutQuestion(asked.below).find("as a line of its own?"), std::string::npos);
  YesAndSave(copied, asked.below, "0000000009");
  EXPECT_NE(LineOf(copied), line);
  EXPECT_EQ(LineOf(shared_), line);
}

// A copy of the line's folder made after the line moved (mv) and before
// any START there: its record names where the line was, which is gone, so
// the station cannot tell a copy from the line's file moved or restored
// here. No Yes takes it on as the line's; it becomes a line of its own only
// once its mask differs, and the moved line numbers on as before.
TEST_F(SerialCountersTest, ACopyWhoseLineMovedOnIsNeverTakenOnAsTheLines) {
  ASSERT_TRUE(StartSaves("0000000005"));
  const std::string line = LineOf(shared_);
  const std::string wasAt = fs::canonical(shared_).string();
  fs::rename(tmp / "line", tmp / "moved");
  const fs::path copy = tmp / "copy", copied = copy / "ZARODU.ini";
  CopyFolder(tmp / "moved", copy);
  fs::copy_file(tmp / "peltrix.counters", copy / "peltrix.counters");
  platform::SetProgramFolder(copy);
  const auto startAt = [&copied](const std::string& mask) { return StartWithMask(copied, mask); };
  const CounterHold refused = startAt("YJ_");
  ASSERT_FALSE(refused.result);
  EXPECT_TRUE(refused.below.empty()) << "no Yes: " << refused.result.message;
  for (const std::string& told : {std::string("This station cannot tell which"), "put it back with its lock file at \"" + wasAt + "\"",
                                  std::string("serial numbers may meet the line's")})
    EXPECT_NE(refused.result.message.find(told), std::string::npos) << told << "\n" << refused.result.message;

  const CounterHold asked = startAt("ZK_");
  ASSERT_TRUE(asked.below.line) << asked.result.message;
  EXPECT_NE(settings::BelowHandedOutQuestion(asked.below).find("as a line of its own?"), std::string::npos);
  YesAndSave(copied, asked.below, "0000000009");
  EXPECT_NE(LineOf(copied), line);

  // The same copy at a station that keeps none of the line's numbers: no
  // mask of its own can be judged there, so no Yes at all.
  const fs::path bare = tmp / "bare";
  CopyFolder(tmp / "moved", bare);
  platform::SetProgramFolder(bare);
  ASSERT_TRUE(ReadIni((bare / "ZARODU.ini").string()));
  const CounterHold unknown = HoldCountersOfFile(bare / "ZARODU.ini");
  ASSERT_FALSE(unknown.result);
  EXPECT_TRUE(unknown.below.empty()) << unknown.result.message;
  EXPECT_NE(unknown.result.message.find("keeps no numbers of line " + line), std::string::npos) << unknown.result.message;

  platform::SetProgramFolder(tmp.path());
  Relink(station_, tmp / "moved" / "ZARODU.ini");
  ASSERT_TRUE(ReadIni(station_.string()));
  AP_INIState.bSNDecimal = 1;
  AP_INIState.iSNLength = 13;
  const SettingsResult moved = StartSaves("0000000013");
  ASSERT_TRUE(moved) << moved.message;
  EXPECT_EQ(LineOf(tmp / "moved" / "ZARODU.ini"), line);
}

// A hard-link snapshot of the share (cp -al), then the line's folder moved
// (mv) and the station relinked as README says: the line numbers on, and
// no box names its lock file (the line's record) for removal. A START from
// the snapshot is refused, its own name of the lock file named to go.
TEST_F(SerialCountersTest, ASnapshotBesideAMovedLineNeverNamesTheLinesRecordForRemoval) {
  ASSERT_TRUE(StartSaves("0000000005"));
  fs::create_directories(tmp / "line.snap");
  for (const auto& entry : fs::directory_iterator(tmp / "line"))
    fs::create_hard_link(entry.path(), tmp / "line.snap" / entry.path().filename());
  fs::create_directories(tmp / "moved");
  fs::rename(tmp / "line", tmp / "moved" / "line");
  const fs::path moved = tmp / "moved" / "line" / "ZARODU.ini";
  Relink(station_, moved);
  const SettingsResult saved = StartSaves("0000000009");
  ASSERT_TRUE(saved) << saved.message;
  EXPECT_EQ(SerialIn(ReadBytes(moved)), "0000000009");
  Relink(station_, tmp / "line.snap" / "ZARODU.ini");
  ASSERT_TRUE(ReadIni(station_.string()));
  const CounterHold snap = HoldCountersOfFile(station_);
  ASSERT_FALSE(snap.result);
  const std::string& told = snap.result.message;
  EXPECT_EQ(told.find(platform::ShellQuoted(platform::FileLock::LockFileOf(moved))), std::string::npos) << told;
  EXPECT_NE(told.find("\nrm -f " + platform::ShellQuoted(tmp / "line.snap" / "ZARODU.ini.lock") + "\n"),
            std::string::npos)
      << told;
  EXPECT_TRUE(fs::exists(platform::FileLock::LockFileOf(moved)));
}

// The line's file moved on purpose (copied with its lock file, the links
// pointed at the copy): asked once, at one station; Yes moves the line,
// which numbers on from the higher counters, and a START from the old file
// is refused for good, naming where the line went.
TEST_F(SerialCountersTest, AMoveOfTheLinesFileIsOneStepAndTheOldFileIsRefusedForGood) {
  ASSERT_TRUE(StartSaves("0000000005"));
  const std::string line = LineOf(shared_), oldFile = fs::canonical(shared_).string();
  CopyFolder(tmp / "line", tmp / "new disk" / "line");
  const fs::path moved = tmp / "new disk" / "line" / "ZARODU.ini";
  EditorSaves(shared_, "0000000008", "000000001");  // the old place numbered on meanwhile
  Relink(station_, moved);
  settings::CountersBelowFile asked;
  {
    const CounterHold refused = HoldCountersOfFile(station_);
    ASSERT_FALSE(refused.result);
    ASSERT_TRUE(refused.below.line) << refused.result.message;
    EXPECT_EQ(refused.below.line->state, settings::LineState::RecordCopied);
    EXPECT_EQ(refused.below.line->original, fs::path(oldFile));
    EXPECT_NE(refused.result.message.find("ln -sf '" + oldFile + "' '" + station_.string() + "'"), std::string::npos)
        << refused.result.message;
    EXPECT_NE(settings::BelowHandedOutQuestion(refused.below).find("Move line " + line + " to \"" + moved.string() + "\"?"),
              std::string::npos);
    asked = refused.below;
  }
  {
    const settings::CountersConfirmed yes = settings::ConfirmCountersBelowFile(asked);
    const CounterHold hold = HoldCountersOfFile(station_);
    ASSERT_TRUE(hold.result) << hold.result.message;
    EXPECT_EQ(TEXT_OF(AP_INIState.SerialNum), "0000000008") << "the higher counter, there";
  }  // that START refused before its save, and the program started anew
  ASSERT_TRUE(ReadIni(station_.string()));
  AP_INIState.bSNDecimal = 1;
  AP_INIState.iSNLength = 13;
  {
    const CounterHold hold = HoldCountersOfFile(station_);
    ASSERT_TRUE(hold.result) << "moved: no question\n" << hold.result.message;
    EXPECT_EQ(TEXT_OF(AP_INIState.SerialNum), "0000000008") << "the numbers there taken again";
    SetCounter(AP_INIState.SerialNum, "0000000012");
    ASSERT_TRUE(SaveINIToFile(station_.string()));
  }
  EXPECT_EQ(RecordOf(shared_).movedTo, fs::canonical(moved).string());
  EXPECT_EQ(RecordOf(moved).seat, platform::SeatOfPath(platform::FileLock::LockFileOf(moved)));
  EXPECT_EQ(LineOf(moved), line);
  EXPECT_EQ(LineKeysOf(moved).file, fs::canonical(moved).string()) << "where the line's file is now";
  EXPECT_TRUE(StartSaves("0000000013")) << "no question once moved";

  Relink(station_, shared_);
  const CounterHold old = HoldCountersOfFile(station_);
  EXPECT_FALSE(old.result);
  EXPECT_TRUE(old.below.empty()) << "no Yes takes the old file";
  for (const std::string& told : {"line " + line + " moved from \"" + oldFile + "\" to \"" + fs::canonical(moved).string() + "\"",
                                  "ln -sf '" + fs::canonical(moved).string() + "' '" + station_.string() + "'"})
    EXPECT_NE(old.result.message.find(told), std::string::npos) << told << "\n" << old.result.message;
}

// A record restored from a backup (or moved from another file system) sits
// in another lock file than it was written to: told, with no command, even
// to a station whose own record agrees with it; the operator takes it on.
// The lock file made anew loses the record: the file is asked about too.
TEST_F(SerialCountersTest, ARestoredOrLostRecordIsTakenOnOnlyByTheOperator) {
  ASSERT_TRUE(StartSaves("0000000005"));
  CopyFolder(tmp / "line", tmp / "backup");
  ASSERT_TRUE(StartSaves("0000000009"));
  fs::remove_all(tmp / "line");
  CopyFolder(tmp / "backup", tmp / "line");
  fs::remove(settings::StationRecordFile());  // a station that handed out only what the backup holds
  settings::CountersBelowFile asked;
  {
    const CounterHold refused = HoldCountersOfFile(station_);
    ASSERT_FALSE(refused.result);
    ASSERT_TRUE(refused.below.line) << refused.result.message;
    EXPECT_EQ(refused.below.line->state, settings::LineState::RecordCopied);
    EXPECT_FALSE(refused.below.line->original);
    EXPECT_NE(refused.result.message.find("restored here from a backup"), std::string::npos) << refused.result.message;
    EXPECT_EQ(refused.result.message.find("ln -s"), std::string::npos) << refused.result.message;
    asked = refused.below;
  }
  {
    const settings::CountersConfirmed yes = settings::ConfirmCountersBelowFile(asked);
    ASSERT_TRUE(StartSaves("0000000014"));
  }
  EXPECT_TRUE(StartSaves("0000000015")) << "the record is the line's here now";

  fs::remove(platform::FileLock::LockFileOf(shared_));
  const CounterHold lost = HoldCountersOfFile(station_);
  ASSERT_TRUE(lost.below.line) << lost.result.message;
  EXPECT_EQ(lost.below.line->state, settings::LineState::CopyOfLine);
  EXPECT_NE(lost.result.message.find("Either its lock file was removed or made anew"), std::string::npos);
  EXPECT_EQ(lost.result.message.find("ln -s"), std::string::npos) << lost.result.message;
}

// A lock file the line's record is in, left open to others' opens (the
// previous release made them 0644), is replaced as START takes it: the
// record goes with it, written to the new lock file, and START numbers on
// with no question.
TEST_F(SerialCountersTest, ALockFileOthersCouldOpenIsReplacedWithItsRecord) {
  ASSERT_TRUE(StartSaves("0000000005"));
  const std::string line = LineOf(shared_);
  const fs::path lockFile = platform::FileLock::LockFileOf(shared_);
  ASSERT_EQ(::chmod(lockFile.c_str(), 0644), 0);
  const std::optional<platform::FileSeat> before = platform::SeatOfPath(lockFile);
  ASSERT_TRUE(StartSaves("0000000009"));
  EXPECT_EQ(fs::status(lockFile).permissions(), fs::perms(0600));
  EXPECT_NE(platform::SeatOfPath(lockFile)->inode, before->inode) << "not replaced";
  EXPECT_EQ(RecordOf(shared_).line, line);
  EXPECT_EQ(RecordOf(shared_).seat, platform::SeatOfPath(lockFile));
  EXPECT_EQ(LineOf(shared_), line);
}

// A settings file and record of an earlier version carry no line: the
// first START gives them one, unless the record was written to another
// lock file.
TEST_F(SerialCountersTest, AnEarlierVersionsFileAndRecordAreTakenOn) {
  const fs::path lockFile = platform::FileLock::LockFileOf(shared_);
  const auto writeNote = [&](uint64_t inode) {
    std::ofstream(lockFile, std::ios::binary | std::ios::trunc)
        << settings::WithCheckLine("file=" + fs::canonical(shared_).string() + "\nlockfile=" + std::to_string(inode) +
                                   "\nSerialNum=0000000001\n");
  };
  std::ofstream(lockFile).close();
  writeNote(fs::status(lockFile).type() == fs::file_type::regular ? platform::SeatOfPath(lockFile)->inode : 0);
  ASSERT_TRUE(StartSaves("0000000005"));
  const std::string line = LineOf(shared_);
  EXPECT_TRUE(settings::IsLineId(line)) << ReadBytes(shared_);
  EXPECT_EQ(RecordOf(shared_).line, line);
  EXPECT_EQ(settings::LineKeysIn(ReadBytes(shared_)).file, fs::canonical(shared_).string());

  // A station of the earlier version numbered on and wrote its record, with
  // no line, to the same lock file: still the line's.
  writeNote(platform::SeatOfPath(lockFile)->inode);
  ASSERT_TRUE(StartSaves("0000000009"));
  EXPECT_EQ(RecordOf(shared_).line, line);

  // Another earlier version's file whose record was copied from elsewhere.
  EditorSaves(shared_, "0000000005", "000000001");
  std::string text = ReadBytes(shared_);
  text = *settings::WithLineKeys(text, {});
  std::ofstream(shared_, std::ios::binary | std::ios::trunc) << text;
  writeNote(platform::SeatOfPath(lockFile)->inode + 1);
  fs::remove(settings::StationRecordFile());
  const CounterHold copied = HoldCountersOfFile(station_);
  ASSERT_TRUE(copied.below.line) << copied.result.message;
  EXPECT_EQ(copied.below.line->state, settings::LineState::RecordCopied);
}

// Every save writes the line's keys as the file holds them (a preset's
// whole text and a rewrite of the file included); Save INI to a file of
// none carries the line, so that file is a copy of the line's counters.
TEST_F(SerialCountersTest, SavesKeepTheLineAndSaveIniToAnotherFileCarriesIt) {
  ASSERT_TRUE(StartSaves("0000000005"));
  const settings::LineKeys keys = settings::LineKeysIn(ReadBytes(shared_));
  ASSERT_TRUE(keys.id);
  ASSERT_TRUE(SaveINIToFile(station_.string()));
  EXPECT_EQ(settings::LineKeysIn(ReadBytes(shared_)), keys);
  ASSERT_TRUE(IniSetWorkText(std::string("[Setting]\n[DeviceSetting]\nSerialNum=0000000005\nUID=000000001\n")));
  ASSERT_TRUE(WriteINIBuffer(station_.string()));
  EXPECT_EQ(settings::LineKeysIn(ReadBytes(shared_)), keys);
  ASSERT_TRUE(RewriteSettingsFile(station_.string(), [](const fs::path&, std::string&) {
    return std::optional<std::string>("[Setting]\r\n\r\n[DeviceSetting]\r\nSerialNum=0000000005\r\nUID=000000001\r\n");
  }));
  EXPECT_EQ(settings::LineKeysIn(ReadBytes(shared_)), keys);

  ASSERT_TRUE(ReadIni(station_.string()));
  const fs::path product = tmp / "product.ini";
  ASSERT_TRUE(SaveINIToFile(product.string()));
  EXPECT_EQ(settings::LineKeysIn(ReadBytes(product)), keys);
  Relink(station_, product);
  const CounterHold copy = HoldCountersOfFile(station_);
  EXPECT_FALSE(copy.result);
  EXPECT_NE(copy.result.message.find("it is a copy of the line's settings file \"" + fs::canonical(shared_).string() + "\""),
            std::string::npos)
      << copy.result.message;
}

// A move noted at the old place vouches only for the lock file it moved
// to: the new place restored from a backup made before the move (a lock
// file made anew) is asked about as any copy, and START takes none of the
// old place's numbers for it.
TEST_F(SerialCountersTest, ARestoreAfterAMoveIsAskedAboutAsAnyCopy) {
  ASSERT_TRUE(StartSaves("0000000005"));
  CopyFolder(tmp / "line", tmp / "backup");
  CopyFolder(tmp / "line", tmp / "new disk" / "line");
  const fs::path moved = tmp / "new disk" / "line" / "ZARODU.ini";
  Relink(station_, moved);
  {
    const CounterHold refused = HoldCountersOfFile(station_);
    ASSERT_TRUE(refused.below.line) << refused.result.message;
    const settings::CountersConfirmed yes = settings::ConfirmCountersBelowFile(refused.below);
    const CounterHold hold = HoldCountersOfFile(station_);
    ASSERT_TRUE(hold.result) << hold.result.message;
    SetCounter(AP_INIState.SerialNum, "0000000009");
    ASSERT_TRUE(SaveINIToFile(station_.string()));
  }
  ASSERT_TRUE(RecordOf(shared_).movedTo);
  fs::remove_all(moved.parent_path());
  CopyFolder(tmp / "backup", moved.parent_path());
  const CounterHold restored = HoldCountersOfFile(station_);
  EXPECT_FALSE(restored.result);
  ASSERT_TRUE(restored.below.line) << restored.result.message;
  EXPECT_EQ(restored.below.line->state, settings::LineState::RecordCopied);
}

// A counter the line's file there holds that this mask's counter cannot
// hold as written is not taken by a move: refused, and told.
TEST_F(SerialCountersTest, AMoveTakesNoCounterItWouldCutShort) {
  ASSERT_TRUE(StartSaves("0000000005"));
  CopyFolder(tmp / "line", tmp / "new disk" / "line");
  const fs::path moved = tmp / "new disk" / "line" / "ZARODU.ini";
  settings::CounterNote there = RecordOf(shared_);
  there.uid = "00000000002A";
  std::ofstream(platform::FileLock::LockFileOf(shared_), std::ios::binary | std::ios::trunc)
      << settings::CounterNoteText(there);
  Relink(station_, moved);
  const CounterHold refused = HoldCountersOfFile(station_);
  ASSERT_TRUE(refused.below.line) << refused.result.message;
  const settings::CountersConfirmed yes = settings::ConfirmCountersBelowFile(refused.below);
  const CounterHold hold = HoldCountersOfFile(station_);
  EXPECT_FALSE(hold.result);
  EXPECT_NE(hold.result.message.find("[DeviceSetting] UID 00000000002A, the line's next number at"), std::string::npos)
      << hold.result.message;
  EXPECT_FALSE(RecordOf(shared_).movedTo) << "not moved";
}

// A station whose link an editor made a file (sed -i through it), then the
// line moved on purpose (cp -a, Yes to the move at another station): the
// old file is there with the record of the move, and the copy is told
// where the line's file is now, with the command that links it there (the
// copy kept aside) on the last line, and no Yes. Pasted, it numbers on.
TEST_F(SerialCountersTest, ALinkMadeAFileBeforeTheLineMovedIsLinkedToWhereTheLineWent) {
  ASSERT_TRUE(StartSaves("0000000005"));
  const std::string line = LineOf(shared_), oldFile = fs::canonical(shared_).string();
  fs::remove(station_);
  fs::copy_file(shared_, station_);  // an editor's save through the link
  CopyFolder(tmp / "line", tmp / "new disk" / "line");
  const fs::path moved = tmp / "new disk" / "line" / "ZARODU.ini";
  ASSERT_NO_FATAL_FAILURE(MoveTheLineByYes(moved, "0000000009"));
  ASSERT_TRUE(RecordOf(shared_).movedTo);
  const std::string newFile = fs::canonical(moved).string();

  LoadAt(station_);
  const CounterHold refused = HoldCountersOfFile(station_);
  ASSERT_FALSE(refused.result);
  EXPECT_TRUE(refused.below.empty()) << "no Yes: " << refused.result.message;
  const std::string& told = refused.result.message;
  for (const std::string& said : {"it is a copy of the line's settings file as it was at \"" + oldFile + "\"",
                                  "line " + line + " moved from there to \"" + newFile + "\""})
    EXPECT_NE(told.find(said), std::string::npos) << said << "\n" << told;
  EXPECT_EQ(told.find("cannot find"), std::string::npos) << told;
  const std::string command = settings::LinkCommand(newFile, station_);
  ASSERT_EQ(told.substr(told.rfind('\n', told.size() - 2) + 1), command + "\n") << told;
  ASSERT_EQ(std::system(command.c_str()), 0);
  LoadAt(station_);
  const SettingsResult on = StartSaves("0000000013");
  ASSERT_TRUE(on) << on.message;
  EXPECT_EQ(SerialIn(ReadBytes(moved)), "0000000013");
}

// A plain copy of the line's file at another station (cp), made before the
// line moved (mv): its LineFile= names where the line's file was, which is
// gone, while the line numbers on where it went. No Yes takes the copy on
// as the line's file: it would hand out the numbers the line hands out.
TEST_F(SerialCountersTest, ACopyMadeBeforeTheLineMovedIsNeverTakenOnAsTheLines) {
  ASSERT_TRUE(StartSaves("0000000005"));
  const std::string line = LineOf(shared_);
  const fs::path b = tmp / "b" / "ZARODU.ini";
  fs::create_directories(b.parent_path());
  fs::copy_file(shared_, b);
  fs::rename(tmp / "line", tmp / "line2");
  Relink(station_, tmp / "line2" / "ZARODU.ini");
  LoadAt(station_);
  const SettingsResult on = StartSaves("0000000009");
  ASSERT_TRUE(on) << "the moved line numbers on: " << on.message;

  platform::SetProgramFolder(b.parent_path());
  LoadAt(b);
  const CounterHold refused = HoldCountersOfFile(b);
  ASSERT_FALSE(refused.result);
  EXPECT_TRUE(refused.below.empty()) << "no Yes: " << refused.result.message;
  EXPECT_EQ(refused.result.message.find("own file?"), std::string::npos) << refused.result.message;
  EXPECT_NE(refused.result.message.find("is a copy of the line's settings file"), std::string::npos)
      << refused.result.message;
  EXPECT_EQ(LineOf(b), line);
  EXPECT_EQ(SerialIn(ReadBytes(b)), "0000000005") << "nothing numbered from the copy";
}

// Records the load's notices.
class NoticeHost : public settings::LoadPathHost {
 public:
  void ShowSettingsFile(const fs::path&) override {}
  void ShowCrc32Text(const std::string&) override {}
  void LockButtonClick() override {}
  void ShowParaFile(const std::string&) override {}
  void UpdateStruct2UI() override {}
  void ShowNotice(const platform::Notice& notice) override { told += notice.text; }
  std::string told;
};

// A station's link that leads nowhere (restored from a snapshot taken
// before the line moved): its start and its START say where the line's
// file is now by the file this station's record (peltrix.counters) says it
// numbered from last, or where the line moved on to from there, with the
// command that links it on the last line. Where the record names no line's
// file that is there, nothing is made up.
TEST_F(SerialCountersTest, ALinkThatLeadsNowhereIsLinkedToTheFileTheStationNumberedFromLast) {
  ASSERT_TRUE(StartSaves("0000000005"));
  const std::string line = LineOf(shared_), first = fs::canonical(shared_).string();
  const fs::path gone = tmp / "snapshot-of" / "ZARODU.ini";
  struct Case {
    const char* name;
    std::function<void()> make;
    bool moved;  // the line's file is where the line moved on to from the file the record names
  };
  const fs::path line2 = tmp / "line2" / "ZARODU.ini", line3 = tmp / "line3" / "ZARODU.ini";
  const Case cases[] = {
      {"numbered from the line's file", [] {}, false},
      {"the line moved with mv, the station relinked and numbered on",
       [&] {
         fs::rename(tmp / "line", tmp / "line2");
         Relink(station_, line2);
         LoadAt(station_);
         ASSERT_TRUE(StartSaves("0000000009"));
       },
       false},
      {"the line moved on since with cp -a and Yes at another station",
       [&] {
         CopyFolder(tmp / "line2", tmp / "line3");
         MoveTheLineByYes(line3, "0000000013");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    if (HasFatalFailure()) return;
    const std::string numberedFrom = settings::ReadStationRecordFile().record.begin()->second.file.value_or("");
    const std::string now = c.moved ? fs::canonical(line3).string() : numberedFrom;
    Relink(station_, gone);  // the station's link restored from before
    const std::string command = "ln -sf '" + now + "' '" + station_.string() + "'";
    NoticeHost host;
    EXPECT_FALSE(settings::LoadSettings(station_.string(), host).ok);
    const CounterHold refused = HoldCountersOfFile(station_);
    EXPECT_FALSE(refused.result);
    for (const std::string& told : {host.told, refused.result.message}) {
      EXPECT_NE(told.find("is a symbolic link to \"" + gone.string() + "\", which does not exist"), std::string::npos) << told;
      EXPECT_NE(told.find("says it numbered line " + line + " from \"" + numberedFrom + "\" last"), std::string::npos) << told;
      EXPECT_EQ(told.find("moved from there to \"" + now + "\"") != std::string::npos, c.moved) << told;
      EXPECT_EQ(told.substr(told.rfind('\n', told.size() - 2) + 1), command + "\n") << told;
    }
    ASSERT_EQ(std::system(command.c_str()), 0);
    LoadAt(station_);
    const CounterHold held = HoldCountersOfFile(station_);
    EXPECT_TRUE(held.result) << "linked as told: " << held.result.message;
  }
  // A record that names no line's file that is there: no command.
  fs::remove(settings::StationRecordFile());
  Relink(station_, gone);
  NoticeHost host;
  EXPECT_FALSE(settings::LoadSettings(station_.string(), host).ok);
  EXPECT_EQ(host.told.find("ln -s"), std::string::npos) << host.told;
  EXPECT_NE(host.told.find("which does not exist"), std::string::npos) << host.told;
}

// A bind mount of the share is the line with no question, and leaves no
// name behind that leads nowhere: one START through it keeps the share's
// own name in the line's record, so once the mount is gone and the share
// was moved to another file system and back to its own folder (mv), START
// there asks to take the record on, as for any record restored in place.
TEST_F(SerialCountersTest, AStartThroughABindMountKeepsTheSharesOwnNameInTheRecord) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a bind mount needs root";
  }
  struct stat here {}, shm {};
  if (::stat(tmp.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  ASSERT_TRUE(StartSaves("0000000005"));
  const std::string own = fs::canonical(shared_).string();
  const fs::path bind = tmp / "bindA";
  fs::create_directories(bind);
  struct Bound {
    fs::path at;
    bool mounted = false;
    void Unmount() {
      if (std::exchange(mounted, false)) EXPECT_EQ(::umount2(at.c_str(), 0), 0) << std::strerror(errno);
    }
    ~Bound() { Unmount(); }
  } bound{bind};
  ASSERT_EQ(::mount((tmp / "line").c_str(), bind.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  bound.mounted = true;
  Relink(station_, bind / "ZARODU.ini");
  LoadAt(station_);
  const SettingsResult through = StartSaves("0000000009");
  ASSERT_TRUE(through) << "a bind mount is the line: " << through.message;
  EXPECT_EQ(RecordOf(shared_).file, own);
  EXPECT_EQ(LineKeysOf(shared_).file, own);
  bound.Unmount();

  // mv to another file system and back: every file anew.
  const fs::path away = fs::path("/dev/shm") / tmp.path().filename();
  CopyFolder(tmp / "line", away);
  fs::remove_all(tmp / "line");
  CopyFolder(away, tmp / "line");
  fs::remove_all(away);
  Relink(station_, shared_);
  LoadAt(station_);
  const CounterHold asked = HoldCountersOfFile(station_);
  ASSERT_FALSE(asked.result);
  ASSERT_TRUE(asked.below.line) << "a Yes takes the record on here: " << asked.result.message;
  EXPECT_TRUE(settings::RecordNamesThisFile(*asked.below.line)) << asked.result.message;
  EXPECT_EQ(asked.result.message.find(bind.string()), std::string::npos) << asked.result.message;
  YesAndSave(station_, asked.below, "0000000013");
  EXPECT_EQ(SerialIn(ReadBytes(shared_)), "0000000013");
}

}  // namespace
