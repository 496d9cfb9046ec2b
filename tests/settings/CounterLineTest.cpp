// What START finds of the line at the file it numbers from: the rules over
// the file's line keys, the record beside it and the places they name, and
// the texts' remedies, which name only a line's file that is there.
#include "settings/CounterLine.h"

#include <gtest/gtest.h>

#include <map>

#include <fstream>

#include "TempFolder.h"

namespace {

using settings::CounterNote;
using settings::LineFacts;
using settings::LineFinding;
using settings::LineState;
using platform::FileSeat;

constexpr const char* kLine = "3f0c9a1e5b7d42c8a6e01f9b2d4c7e53";
constexpr const char* kOther = "00000000000000000000000000000002";

CounterNote Record(std::optional<std::string> line, std::optional<std::string> file, std::optional<FileSeat> seat) {
  CounterNote note;
  note.line = std::move(line);
  note.file = std::move(file);
  note.seat = seat;
  note.serial = "0000000005";
  return note;
}

// A START's save noted the line it gives the file (`to`), in the lock file
// at `toSeat` (none: an earlier version's note), and was cut short.
CounterNote Pending(std::optional<CounterNote> record, const std::string& to, std::optional<FileSeat> toSeat) {
  CounterNote note = record.value_or(CounterNote{});
  note.to = to;
  note.toSeat = toSeat;
  return note;
}

// The places as a station sees them: a live file of the line, or one whose
// record says the line moved to the file START holds.
struct Places {
  std::map<std::string, std::string> live;  // place -> end of its links
  std::string movedHere;                    // a place whose record says the line moved to START's file
  std::map<std::string, std::string> movedOn{};  // place -> where its record says the line moved on to
  settings::LookAtPlace Look() const {
    return [this](const std::filesystem::path& place, const std::string& id) {
      settings::PlaceLook look;
      if (id != kLine) return look;
      if (auto it = live.find(place.string()); it != live.end()) look.live = it->second;
      if (auto it = movedOn.find(place.string()); it != movedOn.end()) look.movedOnTo = it->second;
      look.movedToFile = place == movedHere;
      return look;
    };
  }
};

TEST(CounterLineTest, WhatStartFindsOfTheLine) {
  const FileSeat here{100, 1000}, copied{101, 2000}, sameInodeElsewhere{100, 3000}, inodeOnly{100, std::nullopt};
  const std::string file = "/srv/line/ZARODU.ini", share = "/share/ZARODU.ini";
  struct Case {
    const char* name;
    settings::LineKeys keys;
    std::optional<CounterNote> record;
    Places places;
    LineState state;
    std::optional<std::string> original;
  };
  const Case cases[] = {
      {"a new file", {}, std::nullopt, {}, LineState::Line, {}},
      {"an earlier version's file and record", {}, Record(std::nullopt, file, inodeOnly), {}, LineState::Line, {}},
      {"an earlier version's record copied here", {}, Record(std::nullopt, "/old/ZARODU.ini", FileSeat{7, std::nullopt}), {},
       LineState::RecordCopied, {}},
      {"the line's own", {kLine, file}, Record(kLine, file, here), {}, LineState::Line, {}},
      {"the line's keys dropped by an editor", {}, Record(kLine, file, here), {}, LineState::Line, {}},
      {"renamed, bind-mounted or mounted elsewhere", {kLine, share}, Record(kLine, share, here), {}, LineState::Line, {}},
      {"a file system that keeps no birth time", {kLine, file}, Record(kLine, file, inodeOnly), {}, LineState::Line, {}},
      {"a link that became a file", {kLine, share}, std::nullopt, {{{share, share}}, ""}, LineState::CopyOfLine, share},
      {"the lock file made anew", {kLine, file}, std::nullopt, {}, LineState::CopyOfLine, {}},
      {"another line's file written over", {kLine, share}, Record(kOther, file, here), {{{share, share}}, ""},
       LineState::CopyOfLine, {}},
      {"a station folder copied whole", {kLine, share}, Record(kLine, share, copied), {{{share, share}}, ""},
       LineState::RecordCopied, share},
      {"moved to another file system", {kLine, share}, Record(kLine, share, copied), {}, LineState::RecordCopied, {}},
      {"restored from a backup", {kLine, file}, Record(kLine, file, copied), {}, LineState::RecordCopied, {}},
      {"an inode number that came round again", {kLine, file}, Record(kLine, file, sameInodeElsewhere), {},
       LineState::RecordCopied, {}},
      {"the same inode number on another memory file system", {kLine, share}, Record(kLine, share, inodeOnly),
       {{{share, share}}, ""}, LineState::RecordCopied, share},
      {"moved here, its record not made anew yet", {kLine, share}, Record(kLine, share, copied), {{}, share},
       LineState::Line, {}},
      {"an earlier version's record rewritten beside the line's file", {kLine, file}, Record(std::nullopt, file, inodeOnly),
       {}, LineState::Line, {}},
      {"a save cut short before the file took its new line", {}, Pending(std::nullopt, kLine, here), {}, LineState::Line, {}},
      {"a save cut short after the file took its new line", {kLine, file}, Pending(std::nullopt, kLine, here), {},
       LineState::Line, {}},
      {"a folder copied after a save cut short before the file took its line", {}, Pending(std::nullopt, kLine, copied),
       {}, LineState::RecordCopied, {}},
      {"that folder copied, where birth times are missing", {}, Pending(std::nullopt, kLine, FileSeat{101, std::nullopt}),
       {}, LineState::RecordCopied, {}},
      {"that save's note by an earlier version, before the file took the line", {}, Pending(std::nullopt, kLine, {}), {},
       LineState::Line, {}},
      {"that save's folder copied whole", {kLine, share}, Pending(std::nullopt, kLine, copied), {{{share, share}}, ""},
       LineState::CopyOfLine, share},
      {"that save's folder copied, where birth times are missing", {kLine, share},
       Pending(std::nullopt, kLine, FileSeat{101, std::nullopt}), {{{share, share}}, ""}, LineState::CopyOfLine, share},
      {"that save's note by an earlier version, which noted no seat", {kLine, file}, Pending(std::nullopt, kLine, {}), {},
       LineState::CopyOfLine, {}},
      {"an earlier version's note added to a record written here", {kLine, file},
       Pending(Record(std::nullopt, file, inodeOnly), kLine, {}), {}, LineState::Line, {}},
      {"a copy's save cut short before it became a line of its own", {kOther, share},
       Pending(Record(kOther, share, copied), kLine, here), {{}, ""}, LineState::RecordCopied, {}},
      {"a copy's save cut short after it became a line of its own", {kLine, file},
       Pending(Record(kOther, share, copied), kLine, here), {{{share, share}}, ""}, LineState::Line, {}},
      {"that copy copied again", {kLine, file}, Pending(Record(kOther, share, copied), kLine, copied), {{{share, share}}, ""},
       LineState::CopyOfLine, share},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineFacts facts{file, "/station/ZARODU.ini", c.keys, c.record, "", here, std::nullopt};
    const LineFinding found = settings::JudgeLine(facts, c.places.Look());
    EXPECT_EQ(found.state, c.state);
    EXPECT_EQ(found.original, c.original ? std::optional<std::filesystem::path>(*c.original) : std::nullopt);
    EXPECT_EQ(found.movedFrom.has_value(), !c.places.movedHere.empty());
    EXPECT_TRUE(found.state != LineState::Line || !c.keys.id || found.id == *c.keys.id) << found.id;
  }

  // A station's folder copied whole (its settings file no link) may become
  // a line of its own; a station linked to the copy is asked about a move.
  const LineFacts folderCopied{file, "/station/ZARODU.ini", {kLine, share}, Record(kLine, share, copied), "", here, {}, false};
  Places shared{{{share, share}}, ""};
  LineFinding found = settings::JudgeLine(folderCopied, shared.Look());
  EXPECT_TRUE(settings::MadeALineOfItsOwn(found));
  EXPECT_NE(settings::LineQuestionTail(found).find("as a line of its own?"), std::string::npos);
  LineFacts linked = folderCopied;
  linked.namedLinked = true;
  found = settings::JudgeLine(linked, shared.Look());
  EXPECT_FALSE(settings::MadeALineOfItsOwn(found));
  EXPECT_NE(settings::LineQuestionTail(found).find("every station whose settings file leads to \"" + share +
                                                   "\" is refused from then on"),
            std::string::npos)
      << settings::LineQuestionTail(found);

  CounterNote moved = Record(kLine, file, here);
  moved.movedTo = "/new/ZARODU.ini";
  Places there{{{"/new/ZARODU.ini", "/new/ZARODU.ini"}}, ""};
  const LineFinding away = settings::JudgeLine({file, "/station/ZARODU.ini", {kLine, file}, moved, "", here, {}}, there.Look());
  EXPECT_EQ(away.state, LineState::MovedAway);
  EXPECT_EQ(away.original, std::filesystem::path("/new/ZARODU.ini"));
  EXPECT_FALSE(settings::LineMayBeConfirmed(away));

  // A station restored from before two moves: the records of the places
  // the line left name where it went on to, and the refusal gives the
  // command that links the station there; a round of moves ends the look.
  Places movedOn{{{"/newest/it's/ZARODU.ini", "/newest/it's/ZARODU.ini"}}, "",
                 {{"/new/ZARODU.ini", "/newer/ZARODU.ini"}, {"/newer/ZARODU.ini", "/newest/it's/ZARODU.ini"}}};
  const LineFinding further = settings::JudgeLine({file, "/station/ZARODU.ini", {kLine, file}, moved, "", here, {}}, movedOn.Look());
  EXPECT_EQ(further.original, std::filesystem::path("/newest/it's/ZARODU.ini"));
  EXPECT_NE(settings::LineRefusalTail(further).find("ln -s '/newest/it'\\''s/ZARODU.ini' '/station/ZARODU.ini'"),
            std::string::npos)
      << settings::LineRefusalTail(further);
  const Places round{{}, "", {{"/new/ZARODU.ini", "/newer/ZARODU.ini"}, {"/newer/ZARODU.ini", "/new/ZARODU.ini"}}};
  const LineFinding lost = settings::JudgeLine({file, "/station/ZARODU.ini", {kLine, file}, moved, "", here, {}}, round.Look());
  EXPECT_EQ(lost.original, std::nullopt);
}

// A remedy's command targets a line's file that is there, and never
// replaces the station's settings file without keeping it: a link is
// pointed elsewhere, a file is moved aside first. Without a place found,
// no command is printed.
TEST(CounterLineTest, ARemedysCommandNeverBreaksTheLine) {
  TempFolder tmp;
  const std::filesystem::path link = tmp / "a" / "ZARODU.ini", copy = tmp / "b it's" / "ZARODU.ini";
  std::filesystem::create_directories(link.parent_path());
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::create_symlink("/share/ZARODU.ini", link);
  std::ofstream(copy) << "[Setting]\n";
  EXPECT_EQ(settings::LinkCommand("/line 3/ZARODU.ini", link), "ln -sf '/line 3/ZARODU.ini' '" + link.string() + "'");
  const std::string quoted = "'" + (tmp / "b it'\\''s" / "ZARODU.ini").string();
  EXPECT_EQ(settings::LinkCommand("/line/ZARODU.ini", copy),
            "mv " + quoted + "' " + quoted + ".copy' && ln -s '/line/ZARODU.ini' " + quoted + "'");

  LineFinding lost;
  lost.state = LineState::CopyOfLine;
  lost.id = kLine;
  lost.file = lost.named = copy;
  lost.lineFileNamed = (tmp / "gone" / "ZARODU.ini").string();
  for (const std::string& text : {settings::LineFindingLines(lost), settings::LineRefusalTail(lost), settings::LineQuestionTail(lost)}) {
    EXPECT_EQ(text.find("ln -s"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nmv "), std::string::npos) << text;
  }
  EXPECT_NE(settings::LineRefusalTail(lost).find("start the program without AutoExecuteQuit at one station and answer Yes"),
            std::string::npos);
  // Its lock file removed: the file the line's own, and the Yes only once
  // the counters are set to the line's next numbers.
  EXPECT_NE(settings::LineFindingLines(lost).find("which is not the line's file now"), std::string::npos);
  lost.lineFileNamed = copy.string();
  EXPECT_EQ(settings::LineFindingLines(lost).find("which is not the line's file now"), std::string::npos)
      << settings::LineFindingLines(lost);
  for (const std::string& text : {settings::LineRefusalTail(lost), settings::LineQuestionTail(lost)})
    EXPECT_NE(text.find("counters are set to at least the line's next numbers (the highest its stations keep for line "),
              std::string::npos)
        << text;
}

// The line's keys go into a text where the engine reads them, its line
// ends kept; a key the line lacks is taken out.
TEST(CounterLineTest, TheLinesKeysInASettingsText) {
  const std::string text = "[Setting]\r\nA=1\r\n\r\n[DeviceSetting]\r\nSerialNum=0000000001\r\n\r\n[RDT]\r\nX=2\r\n";
  const settings::LineKeys keys{std::string(kLine), std::string("/srv/line 3/ZARODU.ini")};
  const std::optional<std::string> with = settings::WithLineKeys(text, keys);
  ASSERT_TRUE(with);
  EXPECT_EQ(settings::LineKeysIn(*with), keys);
  EXPECT_EQ(with->find("\n") , with->find("\r\n") + 1) << "CR LF kept";
  EXPECT_EQ(with->find("\r\n\r\n[RDT]"), with->find("LineFile=") + std::string("LineFile=/srv/line 3/ZARODU.ini").size());
  const std::optional<std::string> without = settings::WithLineKeys(*with, {std::string(kLine), std::nullopt});
  ASSERT_TRUE(without);
  EXPECT_EQ(without->find("LineFile"), std::string::npos);
  EXPECT_EQ(settings::LineKeysIn("[DeviceSetting]\nLineId=not an id\n").id, std::nullopt);
  EXPECT_FALSE(settings::WithLineKeys(text, {std::string(kLine), std::string("/a\nb")})) << "a line break in a key";
  EXPECT_TRUE(settings::IsLineId(settings::NewLineId()));
  EXPECT_NE(settings::NewLineId(), settings::NewLineId());
}

}  // namespace
