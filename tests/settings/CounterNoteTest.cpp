// The note of the next numbers in a settings file's lock file: what a
// START wrote reads back; anything else, a note cut short included, is no
// note and says why.
#include <algorithm>
#include <random>
#include <set>

#include "settings/CounterNote.h"
#include "settings/StationRecord.h"

#include <gtest/gtest.h>

namespace {

using settings::CounterNote;
using settings::CounterNoteText;
using settings::ReadCounterNote;

constexpr const char* kLine = "3f0c9a1e5b7d42c8a6e01f9b2d4c7e53";

CounterNote Note(std::optional<std::string> serial, std::optional<std::string> uid) {
  CounterNote note;
  note.serial = std::move(serial);
  note.uid = std::move(uid);
  return note;
}

TEST(CounterNoteTest, AWrittenNoteReadsBackAndAnythingElseIsNone) {
  CounterNote whole = Note("0000000005", "00000000A");
  whole.line = kLine;
  whole.file = "/srv/line 3/ZARODU.ini";
  whole.seat = platform::FileSeat{1234567, 1797379501324971469};
  CounterNote moved = whole;
  moved.movedTo = "/new disk/line 3/ZARODU.ini";
  moved.seat = platform::FileSeat{77, std::nullopt};
  moved.movedSeat = platform::FileSeat{78, 1797379501324971470};
  CounterNote pending = Note("0000000005", std::nullopt);
  pending.to = kLine;
  pending.toSeat = platform::FileSeat{79, 1797379501324971471};
  for (const CounterNote& note : {whole, moved, pending, Note("10000000000", std::nullopt), CounterNote{}}) {
    const settings::CounterNoteReading reading = ReadCounterNote(CounterNoteText(note));
    ASSERT_TRUE(reading.note) << reading.problem;
    EXPECT_EQ(*reading.note, note);
  }
  EXPECT_FALSE(ReadCounterNote("").note);
  EXPECT_EQ(ReadCounterNote("").problem, "") << "an empty lock file is a new one";

  const std::string text = CounterNoteText(whole);
  std::string changed = text;
  changed[changed.find("0000000005") + 9] = '4';
  const std::string bad[] = {
      text.substr(0, text.size() - 3),   // cut short
      text.substr(0, text.find("UID")),  // cut before its check
      changed,                           // a value changed by hand
      "SerialNum=5\ncheck=00000000\n",   // a check that is not the lines'
      settings::WithCheckLine("seat=12x\nSerialNum=5\n"),           // no inode number
      settings::WithCheckLine("seat=12@\n"),                         // no birth time after its mark
      settings::WithCheckLine("line=3F0C9A1E5B7D42C8A6E01F9B2D4C7E53\n"),  // no line's identity
      settings::WithCheckLine("file=/a\nfile=/b\n"),                 // two files
      settings::WithCheckLine("seat=1\nlockfile=1\n"),               // two seats
      std::string("\0\xff\n", 3),
  };
  for (const std::string& bytes : bad) {
    const settings::CounterNoteReading reading = ReadCounterNote(bytes);
    EXPECT_FALSE(reading.note) << bytes;
    EXPECT_FALSE(reading.problem.empty()) << bytes;
  }
  // Notes of earlier versions read as they did: no file at all, or the
  // file and the lock file's inode number, which is a seat of no birth time.
  const settings::CounterNoteReading old = ReadCounterNote(settings::WithCheckLine("# note\nSerialNum=0000000005\n"));
  ASSERT_TRUE(old.note) << old.problem;
  EXPECT_EQ(*old.note, Note("0000000005", std::nullopt));
  const settings::CounterNoteReading second =
      ReadCounterNote(settings::WithCheckLine("file=/srv/ZARODU.ini\nlockfile=1234567\nUID=000000009\n"));
  ASSERT_TRUE(second.note) << second.problem;
  CounterNote expected = Note(std::nullopt, "000000009");
  expected.file = "/srv/ZARODU.ini";
  expected.seat = platform::FileSeat{1234567, std::nullopt};
  EXPECT_EQ(*second.note, expected);
  EXPECT_EQ(CounterNoteText(*second.note).find("lockfile="), std::string::npos) << "written as a seat";
}

// Seats: the same inode with birth times that differ is another seat; a
// side that knows none compares the inode alone.
TEST(CounterNoteTest, ASeatIsTheInodeAndWhereKnownItsBirth) {
  using platform::FileSeat;
  EXPECT_TRUE(platform::SameSeat(FileSeat{5, 100}, FileSeat{5, 100}));
  EXPECT_FALSE(platform::SameSeat(FileSeat{5, 100}, FileSeat{5, 101}));
  EXPECT_FALSE(platform::SameSeat(FileSeat{5, 100}, FileSeat{6, 100}));
  EXPECT_TRUE(platform::SameSeat(FileSeat{5, std::nullopt}, FileSeat{5, 100}));
  for (const FileSeat& seat : {FileSeat{0, std::nullopt}, FileSeat{UINT64_MAX, INT64_MAX}, FileSeat{9, -5}})
    EXPECT_EQ(settings::ReadSeat(settings::SeatText(seat)), seat);
  for (const char* bad : {"", "@1", "1@-0", "1@x", "18446744073709551616", "1@9223372036854775808"})
    EXPECT_FALSE(settings::ReadSeat(bad)) << bad;
}

settings::StationCounters Counters(std::optional<std::string> serial, std::optional<std::string> uid,
                                   std::optional<std::string> file = std::nullopt) {
  return settings::StationCounters{std::move(serial), std::move(uid), std::move(file)};
}

// A station's record keeps each product's counters apart per line and
// reads back as written; a record cut short or changed by hand is none,
// and says why.
TEST(StationRecordTest, AWrittenRecordReadsBackAndAnythingElseIsNone) {
  const settings::StationRecord record{
      {{"YJ##########", kLine}, Counters("0000000058", "000000058", "/srv/line 3/ZARODU.ini")},
      {{"YJ##########", "00000000000000000000000000000001"}, Counters("0000000003", std::nullopt)},
      {{"ZK_", ""}, Counters("0000000003", std::nullopt)}};
  const std::string text = settings::StationRecordText(record);
  const settings::StationRecordReading reading = settings::ReadStationRecord(text);
  EXPECT_EQ(reading.problem, "");
  EXPECT_EQ(reading.record, record);
  std::string changed = text;
  changed[changed.find("0000000058") + 9] = '7';
  for (const std::string& bytes : {text.substr(0, text.size() - 2), changed,
                                   settings::WithCheckLine("SerialNum=0000000005\n"),  // no mask before it
                                   settings::WithCheckLine("[YJ#]\n[YJ#]\n"),
                                   settings::WithCheckLine(std::string("format=3\n[YJ#]\nline=") + kLine + "\n[YJ#]\nline=" + kLine + "\n"),
                                   settings::WithCheckLine(std::string("format=3\n[YJ#]\nline=") + kLine + "\nline=" + kLine + "\n"),
                                   settings::WithCheckLine("format=2\n[YJ#]\nline=" + std::string(kLine) + "\n")}) {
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
      {{"[YJ]\r\n##\\x41", kLine}, Counters("0000000001", std::nullopt, "/srv/line [3]\n\\x/ZARODU.ini")},
      {{"", ""}, Counters(std::nullopt, "000000009")}};
  const std::string text = settings::StationRecordText(record);
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  const settings::StationRecordReading reading = settings::ReadStationRecord(text);
  EXPECT_EQ(reading.problem, "");
  EXPECT_EQ(reading.record, record);
  for (const char* escape : {"[\\x5]\n", "[\\x5b]\n", "[\\q41]\n", "[a\tb]\n"}) {
    const settings::StationRecordReading bad = settings::ReadStationRecord(settings::WithCheckLine(std::string("format=3\n") + escape));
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

// Two looks whose serial numbers may be the same, judged against every
// number their counters can write (here over a small alphabet, which the
// fixed characters are of too: a counter may write any of them) on the
// places both looks cover: a look may end where the counter goes on. Looks
// generated from a seed.
TEST(StationRecordTest, LooksMeetUnlessAPlaceFixedInBothDiffers) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string places = "01J", fixed = places, marks = "#%";
  const auto look = [&] {
    std::string made(1 + random() % 5, ' ');
    for (char& c : made) c = random() % 2 ? marks[random() % 2] : fixed[random() % fixed.size()];
    return made;
  };
  // Every number `l` can write on its first `n` places.
  const auto numbers = [&places](const std::string& l, size_t n) {
    std::set<std::string> all{""};
    for (size_t i = 0; i < n; ++i) {
      std::set<std::string> longer;
      for (const std::string& s : all)
        for (const char c : (l[i] == '#' || l[i] == '%') ? places : std::string(1, l[i])) longer.insert(s + c);
      all = std::move(longer);
    }
    return all;
  };
  for (int i = 0; i < 500; ++i) {
    const std::string a = look(), b = look();
    const size_t n = std::min(a.size(), b.size());
    const std::set<std::string> ofA = numbers(a, n), ofB = numbers(b, n);
    const bool meet = std::any_of(ofA.begin(), ofA.end(), [&ofB](const std::string& s) { return ofB.count(s) > 0; });
    EXPECT_EQ(settings::LooksMayMeet(a, b), meet) << a << " " << b;
    EXPECT_EQ(settings::LooksMayMeet(b, a), meet) << a << " " << b;
  }
}

// Records of earlier versions name no line. The first kept its products by
// the mask as spelled: they read into looks, two spellings of one look
// keeping the higher numbers of each, so an upgrade loses none. The second
// kept looks with the file and its lock file's inode number.
TEST(StationRecordTest, EarlierVersionsRecordsReadIntoLooksOfNoLine) {
  const std::string first = settings::WithCheckLine(
      "# The next numbers this program folder's STARTs saved, per serial mask\n"
      "[YJ0#########]\nSerialNum=000000012\nUID=000000003\n"
      "[YJ##########]\nSerialNum=0000000005\nUID=00000000A\n"
      "[ZK_]\nUID=000000007\n");
  const settings::StationRecordReading reading = settings::ReadStationRecord(first);
  EXPECT_EQ(reading.problem, "");
  const settings::StationRecord expected{{{"YJ##########", ""}, Counters("0000000012", "00000000A")},
                                         {{"ZK_", ""}, Counters(std::nullopt, "000000007")}};
  EXPECT_EQ(reading.record, expected);
  EXPECT_TRUE(settings::ReadStationRecord(settings::WithCheckLine("[YJ#]\nfile=/a\n")).record.empty())
      << "no file in the first version's record";

  const std::string second = settings::WithCheckLine(
      "format=2\n[YJ##########]\nfile=/srv/line\\x5B3\\x5D/ZARODU.ini\nlockfile=1234567\nSerialNum=0000000058\n");
  const settings::StationRecordReading secondReading = settings::ReadStationRecord(second);
  EXPECT_EQ(secondReading.problem, "");
  const settings::StationRecord secondExpected{
      {{"YJ##########", ""}, Counters("0000000058", std::nullopt, "/srv/line[3]/ZARODU.ini")}};
  EXPECT_EQ(secondReading.record, secondExpected);
}

// The numbers a START compares with: the product's, of every line and of
// none, with the file the highest serial number came from; another
// product's never. START's save folds them into the line's entry.
TEST(StationRecordTest, StartComparesWithEveryNumberTheStationHandedOut) {
  constexpr const char* kOther = "00000000000000000000000000000002";
  const std::string look = "YJ##########", here = "/srv/a/ZARODU.ini", there = "/srv/b/ZARODU.ini";
  settings::StationRecord record;
  record[{look, kLine}] = {"0000000005", "00000000A", here};
  record[{look, kOther}] = {"0000000009", "000000009", there};
  record[{look, ""}] = {"0000000003", std::nullopt, std::nullopt};
  record[{"ZK##########", kOther}] = {"0000000077", "000000077", here};
  const settings::StationCounters mine = settings::StationNumbersOf(record, look);
  EXPECT_EQ(mine.serial, "0000000009");
  EXPECT_EQ(mine.uid, "00000000A");
  EXPECT_EQ(mine.file, there);
  EXPECT_EQ(settings::StationNumbersOf(record, "QQ##########"), settings::StationCounters{});
  const std::string line = "0123456789abcdef0123456789abcdef";
  settings::StationCounters& taken = settings::TakenForTheLine(record, look, line, here);
  EXPECT_EQ(taken.file, here);
  for (const std::string& gone : {std::string(kLine), std::string(kOther), std::string()})
    EXPECT_EQ(record.count({look, gone}), 0u) << gone;
  EXPECT_EQ(record.count({"ZK##########", kOther}), 1u) << "another product";
}

}  // namespace
