// The note of the next numbers in a settings file's lock file: what a
// START wrote reads back; anything else, a note cut short included, is no
// note and says why.
#include "settings/CounterNote.h"
#include "settings/StationRecord.h"

#include <gtest/gtest.h>

namespace {

using settings::CounterNote;
using settings::CounterNoteText;
using settings::ReadCounterNote;

TEST(CounterNoteTest, AWrittenNoteReadsBackAndAnythingElseIsNone) {
  const CounterNote both{"0000000005", "00000000A", "/srv/line 3/ZARODU.ini", 1234567};
  const CounterNote serialOnly{"10000000000", std::nullopt, std::nullopt, std::nullopt};
  for (const CounterNote& note : {both, serialOnly, CounterNote{}}) {
    const settings::CounterNoteReading reading = ReadCounterNote(CounterNoteText(note));
    ASSERT_TRUE(reading.note) << reading.problem;
    EXPECT_EQ(*reading.note, note);
  }
  EXPECT_FALSE(ReadCounterNote("").note);
  EXPECT_EQ(ReadCounterNote("").problem, "") << "an empty lock file is a new one";

  const std::string text = CounterNoteText(both);
  std::string changed = text;
  changed[changed.find("0000000005") + 9] = '4';
  const std::string bad[] = {
      text.substr(0, text.size() - 3),   // cut short
      text.substr(0, text.find("UID")),  // cut before its check
      changed,                           // a value changed by hand
      "SerialNum=5\ncheck=00000000\n",   // a check that is not the lines'
      settings::WithCheckLine("lockfile=12x\nSerialNum=5\n"),  // no inode number
      settings::WithCheckLine("file=/a\nfile=/b\n"),           // two files
      std::string("\0\xff\n", 3),
  };
  for (const std::string& bytes : bad) {
    const settings::CounterNoteReading reading = ReadCounterNote(bytes);
    EXPECT_FALSE(reading.note) << bytes;
    EXPECT_FALSE(reading.problem.empty()) << bytes;
  }
  // A note written before notes named their file reads as it did.
  const settings::CounterNoteReading old = ReadCounterNote(settings::WithCheckLine("# note\nSerialNum=0000000005\n"));
  ASSERT_TRUE(old.note) << old.problem;
  EXPECT_EQ(*old.note, (CounterNote{"0000000005", std::nullopt, std::nullopt, std::nullopt}));
}

// A station's record keeps each serial mask's counters apart and reads back
// as written; a record cut short or changed by hand is none, and says why.
TEST(StationRecordTest, AWrittenRecordReadsBackAndAnythingElseIsNone) {
  const settings::StationRecord record{{"YJ##########", {"0000000058", "000000058", std::nullopt, std::nullopt}},
                                       {"ZK_", {"0000000003", std::nullopt, std::nullopt, std::nullopt}}};
  const std::string text = settings::StationRecordText(record);
  const settings::StationRecordReading reading = settings::ReadStationRecord(text);
  EXPECT_EQ(reading.problem, "");
  EXPECT_EQ(reading.record, record);
  std::string changed = text;
  changed[changed.find("0000000058") + 9] = '7';
  for (const std::string& bytes : {text.substr(0, text.size() - 2), changed,
                                   settings::WithCheckLine("SerialNum=0000000005\n"),  // no mask before it
                                   settings::WithCheckLine("[YJ#]\n[YJ#]\n")}) {
    const settings::StationRecordReading bad = settings::ReadStationRecord(bytes);
    EXPECT_TRUE(bad.record.empty()) << bytes;
    EXPECT_FALSE(bad.problem.empty()) << bytes;
  }
}

// Every mask START takes is kept, whatever bytes it holds, with the file it
// was numbered from, whatever bytes its name holds; a product is what its
// serial numbers look like.
TEST(StationRecordTest, EveryProductAndFileIsKeptAsItLooks) {
  const settings::StationRecord record{
      {"[YJ]\r\n##\\x41", {"0000000001", std::nullopt, "/srv/line [3]\n\\x/ZARODU.ini", 77}},
      {"", {std::nullopt, "000000009", std::nullopt, std::nullopt}}};
  const std::string text = settings::StationRecordText(record);
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  const settings::StationRecordReading reading = settings::ReadStationRecord(text);
  EXPECT_EQ(reading.problem, "");
  EXPECT_EQ(reading.record, record);
  for (const char* escape : {"[\\x5]\n", "[\\x5b]\n", "[\\q41]\n", "[a\tb]\n"}) {
    const settings::StationRecordReading bad = settings::ReadStationRecord(settings::WithCheckLine(std::string("format=2\n") + escape));
    EXPECT_TRUE(bad.record.empty() && !bad.problem.empty()) << escape;
  }

  struct Case {
    const char* mask;
    size_t places, length;
    const char* look;
    size_t zeros;
  };
  const Case cases[] = {
      {"YJ##########", 10, 12, "YJ##########", 0}, {"YJ0#########", 9, 12, "YJ##########", 1},
      {"YJ00########", 8, 12, "YJ##########", 2},  {"YJ_", 10, 13, "YJ_", 0},
      {"YJ############", 10, 12, "YJ##########", 0}, {"Y0%0###-##", 5, 100, "Y0%####-##", 1},
      {"00##", 2, 3, "###", 2},
  };
  for (const Case& c : cases) {
    size_t zeros = 99;
    EXPECT_EQ(settings::SerialNumberLook(c.mask, c.places, c.length, &zeros), c.look) << c.mask;
    EXPECT_EQ(zeros, c.zeros) << c.mask;
  }
}

// A record the earlier version wrote keeps its products by the mask as
// spelled: it reads into looks, two spellings of one look keeping the
// higher numbers of each, so an upgrade loses none.
TEST(StationRecordTest, AnEarlierVersionsRecordReadsIntoLooks) {
  const std::string earlier = settings::WithCheckLine(
      "# The next numbers this program folder's STARTs saved, per serial mask\n"
      "[YJ0#########]\nSerialNum=000000012\nUID=000000003\n"
      "[YJ##########]\nSerialNum=0000000005\nUID=00000000A\n"
      "[ZK_]\nUID=000000007\n");
  const settings::StationRecordReading reading = settings::ReadStationRecord(earlier);
  EXPECT_EQ(reading.problem, "");
  const settings::StationRecord expected{{"YJ##########", {"0000000012", "00000000A", std::nullopt, std::nullopt}},
                                         {"ZK_", {std::nullopt, "000000007", std::nullopt, std::nullopt}}};
  EXPECT_EQ(reading.record, expected);
  EXPECT_TRUE(settings::ReadStationRecord(settings::WithCheckLine("[YJ#]\nfile=/a\n")).record.empty())
      << "no file in the earlier version's record";
}

}  // namespace
