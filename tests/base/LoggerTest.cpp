/*
 * Drives the logger's print functions and raw dumps, then compares what reached the debug output,
 * DebugViewLog.txt and a port's file. The switches, the program folder, the clock and the debug
 * output sink are global, so the LoggerTest fixture sets a known state before a test and resets it
 * after. A test turns on the switches it needs, prints, and reads the files back with ReadAll. The
 * fixed clock is what lets whole lines be compared, stamp included.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/Logger.h"
#include "base/Secrets.h"
#include "OtherUser.h"
#include "TempFolder.h"
#include "platform/AtomicFile.h"
#include "platform/DebugOutput.h"
#include "platform/LocalTime.h"
#include "platform/ProgramFolder.h"

namespace {

// The outcome of the read isn't checked here, so tests that need a file to be absent ask Exists
// instead of comparing with empty text.
std::string ReadAll(const std::filesystem::path& path) {
  std::string text;
  platform::ReadWholeFile(path, text);
  return text;
}

platform::LocalTime At(int month, int day, int hour, int minute, int second) {
  platform::LocalTime t;
  // The stamp shows no year, so one fixed value serves every test.
  t.year = 2026;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

// Points the logger at a scratch program folder, a fixed clock and a
// captured debug output; puts everything back afterwards.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetProgramFolder(folder_.path());
    SetTime(At(12, 31, 23, 59, 59));
    // The sink holds `this`, so TearDown must take it away before debugOutput_ is destroyed.
    platform::SetDebugOutputSink([this](std::string_view text) { debugOutput_.emplace_back(text); });
  }
  void TearDown() override {
    // Closed first, while the program folder is still the scratch one.
    CloseDebugViewLog();
    DumpDBG = 0;
    DumpPftFile = 0;
    DumpDebugFile = 0;
    platform::SetDebugOutputSink({});
    platform::SetLocalTimeSource({});
    platform::SetProgramFolder({});
  }

  void SetTime(platform::LocalTime t) {
    // The time is captured by value because the clock source is called long after this function
    // has returned.
    platform::SetLocalTimeSource([t] { return t; });
  }
  std::string DebugViewLogText() const { return ReadAll(folder_ / "DebugViewLog.txt"); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(folder_ / name); }

  TempFolder folder_;
  std::vector<std::string> debugOutput_;  // written under the sink's own lock
};

TEST_F(LoggerTest, LineCarriesPrefixAndStampOfMonthDayAndTime) {
  DumpDBG = 1;
  struct Case { platform::LocalTime time; const char* stamp; };
  const Case cases[] = {
      {At(12, 31, 23, 59, 59), "[1231-23:59:59] "},
      {At(3, 14, 9, 5, 7), "[0314-09:05:07] "},
      {At(1, 1, 0, 0, 0), "[0101-00:00:00] "},
  };
  // Lines are joined with nothing between them: each brings its own leading "\n" and the line end
  // of its format.
  std::string expectedFile;
  for (const Case& c : cases) {
    SetTime(c.time);
    MptDbgPrint("port %d ready\r\n", 7);
    const std::string line = std::string("\n[RIR]") + c.stamp + "port 7 ready\r\n";
    EXPECT_EQ(debugOutput_.back(), line);
    expectedFile += line;
  }
  EXPECT_EQ(DebugViewLogText(), expectedFile);
}

TEST_F(LoggerTest, LongMessageIsCutTo1023CharactersBehindACompletePrefix) {
  DumpDBG = 1;
  DumpPftFile = 1;
  const std::string longText(1500, 'x');
  // The limit counts the message without its prefix: 1500 characters are cut to 1023, and the 22
  // of the prefix come on top, 1045 in all.
  const std::string kept(1023, 'x');
  const auto pft = folder_ / "PFT.log";
  std::FILE* file = std::fopen(pft.c_str(), "wb");
  ASSERT_NE(file, nullptr);

  MptDbgPrint("%s", longText.c_str());
  MptDbgPrintRaw("%s", longText.c_str());
  MptDbgPrintFile(file, "%s", longText.c_str());
  // Closing flushes the stdio buffer; before that, ReadAll could miss text already printed.
  std::fclose(file);

  const std::string stamped = "\n[RIR][1231-23:59:59] " + kept;
  ASSERT_EQ(debugOutput_.size(), 3u);
  EXPECT_EQ(debugOutput_[0], stamped);
  EXPECT_EQ(debugOutput_[1], kept);
  EXPECT_EQ(debugOutput_[2], kept);
  // All three functions feed DebugViewLog.txt, but only the first adds the prefix, and only
  // MptDbgPrintFile feeds the port's file.
  EXPECT_EQ(DebugViewLogText(), stamped + kept + kept);
  EXPECT_EQ(ReadAll(pft), kept);
}

// A line may quote another program or a drive: its control bytes reach no
// output as they are (a terminal would take them as commands), while its
// tabs and its own line end stay.
TEST_F(LoggerTest, ControlBytesAreWrittenEscapedEverywhere) {
  DumpDBG = 1;
  DumpPftFile = 1;
  const auto pft = folder_ / "PFT.log";
  std::FILE* file = std::fopen(pft.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  const char* answer = "MES_ERROR \x1B]0;OWNED\a\x1B[2J\tFAKE-PASS\r\n";
  // Each control byte turns into four visible characters, a backslash, x and two capital hex
  // digits: \a (7) is shown as \x07. The bytes come in through "%s", so the escaping has to cover
  // arguments and not just the format.
  const std::string shown = "MES_ERROR \\x1B]0;OWNED\\x07\\x1B[2J\tFAKE-PASS\r\n";
  MptDbgPrint("%s", answer);
  MptDbgPrintRaw("%s", answer);
  MptDbgPrintFile(file, "%s", answer);
  std::fclose(file);
  const std::string stamped = "\n[RIR][1231-23:59:59] " + shown;
  EXPECT_EQ(debugOutput_, (std::vector<std::string>{stamped, shown, shown}));
  EXPECT_EQ(DebugViewLogText(), stamped + shown + shown);
  EXPECT_EQ(ReadAll(pft), shown);
}

TEST_F(LoggerTest, WithDumpDbgOffNoFileIsWrittenButDebugOutputStillGoes) {
  const auto pft = folder_ / "PFT.log";
  std::FILE* file = std::fopen(pft.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  MptDbgPrint("a\n");
  MptDbgPrintRaw("b\n");
  MptDbgPrintFile(file, "c\n");  // DumpPftFile 0 too: the port's file stays empty
  // Called directly, this obeys DumpDBG as well. It writes to the file only, which is why the
  // debug output below holds no "d".
  AppendDebugViewLog("d\n", 2);
  std::fclose(file);

  EXPECT_EQ(debugOutput_, (std::vector<std::string>{"\n[RIR][1231-23:59:59] a\n", "b\n", "c\n"}));
  EXPECT_FALSE(Exists("DebugViewLog.txt"));
  EXPECT_EQ(ReadAll(pft), "");
}

// A line goes nowhere without a debug output and with DumpDBG off: it is not
// even formatted (its stamp's clock is not read), unless a port's file takes
// it; each of the outputs makes the lines wanted again.
TEST_F(LoggerTest, ALineNobodyReadsIsNotFormatted) {
  if (std::getenv("PELTRIX_DEBUG_OUTPUT")) GTEST_SKIP() << "standard error takes every line";
  int clockReads = 0;
  // The clock stands in for formatting: a stamped line can't be made without reading it, so a
  // count of 0 shows that the work was skipped.
  platform::SetLocalTimeSource([&clockReads] {
    ++clockReads;
    return At(1, 2, 3, 4, 5);
  });
  platform::SetDebugOutputSink({});
  EXPECT_FALSE(LogLinesWanted());
  MptDbgPrint("stamped %d\n", 1);
  EXPECT_EQ(clockReads, 0);

  DumpPftFile = 1;
  const auto pft = folder_ / "PFT.log";
  std::FILE* file = std::fopen(pft.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  MptDbgPrintFile(file, "port %d\n", 2);
  std::fclose(file);
  EXPECT_EQ(ReadAll(pft), "port 2\n");

  DumpDBG = 1;
  EXPECT_TRUE(LogLinesWanted());
  MptDbgPrint("to the file\n");
  // Exactly one read: the port's line above was formatted without a stamp and so never asked for
  // the time.
  EXPECT_EQ(clockReads, 1);
  DumpDBG = 0;
  // A sink that drops its text still counts as an output. DumpDBG goes back to 0 first, so only
  // the sink can make lines wanted here.
  platform::SetDebugOutputSink([](std::string_view) {});
  EXPECT_TRUE(LogLinesWanted());
}

TEST_F(LoggerTest, PerPortFileGetsTheFormattedTextUnchanged) {
  DumpPftFile = 1;
  const auto pft = folder_ / "PFT.log";
  std::FILE* file = std::fopen(pft.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // "%d%n%s" is an argument and must come out as plain text. Were the finished line used as a
  // format again, these would be read as conversions with no arguments behind them. DumpDBG is
  // off, so the port's file depends on DumpPftFile alone.
  MptDbgPrintFile(file, "ratio 100%% of %s\r\n", "%d%n%s");
  // A null file is allowed: the line still goes to the debug output.
  MptDbgPrintFile(nullptr, "no file to copy into\n");
  std::fclose(file);

  EXPECT_EQ(ReadAll(pft), "ratio 100% of %d%n%s\r\n");
  EXPECT_EQ(debugOutput_.front(), "ratio 100% of %d%n%s\r\n");
  EXPECT_EQ(debugOutput_.back(), "no file to copy into\n");
}

TEST_F(LoggerTest, DebugViewLogFollowsTheSwitchTheFolderAndARemovedFile) {
  // Text from before the test must survive, so the log is opened for appending.
  std::ofstream(folder_ / "DebugViewLog.txt", std::ios::binary) << "earlier run\n";
  DumpDBG = 1;
  MptDbgPrintRaw("one\n");
  DumpDBG = 0;
  MptDbgPrintRaw("muted\n");
  DumpDBG = 1;
  MptDbgPrintRaw("two\n");
  EXPECT_EQ(DebugViewLogText(), "earlier run\none\ntwo\n");

  // The log has already been written to when its file disappears. The next line must start a new
  // file holding only "three", not go on into the removed one.
  std::filesystem::remove(folder_ / "DebugViewLog.txt");
  MptDbgPrintRaw("three\n");
  EXPECT_EQ(DebugViewLogText(), "three\n");

  TempFolder moved;
  platform::SetProgramFolder(moved.path());
  MptDbgPrintRaw("four\n");
  // `moved` is destroyed at the end of this body, before TearDown runs, so the log in it is closed
  // here.
  CloseDebugViewLog();
  EXPECT_EQ(DebugViewLogText(), "three\n");
  EXPECT_EQ(ReadAll(moved / "DebugViewLog.txt"), "four\n");
}

// Another user's file left at DebugViewLog.txt's name in the program
// folder: no line goes into it, and standard error says why, once.
TEST_F(LoggerTest, DebugViewLogIsNotWrittenIntoAnotherUsersFile) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  other_user::MakeClosed(folder_.path());
  // The file is left with mode 0666, so its owner is what the refusal has to go by.
  ASSERT_TRUE(other_user::LeaveFile(folder_ / "DebugViewLog.txt", "theirs\n", 0666));
  DumpDBG = 1;
  ::testing::internal::CaptureStderr();
  MptDbgPrintRaw("one\n");
  MptDbgPrintRaw("two\n");
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(DebugViewLogText(), "theirs\n");
  const std::string why = "The log is not written: \"" + (folder_ / "DebugViewLog.txt").string() +
                          "\" belongs to user 1234, neither root nor this station's user";
  // Position 0 means the reason opens the captured text; the search from position 1 then finds no
  // second one, though two lines were printed.
  EXPECT_EQ(told.find(why), 0u) << told;
  EXPECT_EQ(told.find(why, 1), std::string::npos) << "said once: " << told;
}

TEST_F(LoggerTest, UnwritableFolderIsSkippedSilently) {
  DumpDBG = 1;
  DumpDebugFile = 1;
  // Several missing levels, so the final check also shows that the logger creates none of them.
  platform::SetProgramFolder(folder_ / "no" / "such" / "folder");
  MptDbgPrint("still sent\n");
  DumpRawFile("dump.raw", "x", 1);
  EXPECT_EQ(debugOutput_.back(), "\n[RIR][1231-23:59:59] still sent\n");
  EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
}

TEST_F(LoggerTest, RawDumpOnlyWithItsSwitchAndReplacingTheFile) {
  // The length is given because the first byte is a NUL, where a plain C string would end.
  const std::string bytes("\x00\x01\xFF\r\n", 5);
  DumpRawFile("defect.raw", bytes.data(), bytes.size());
  EXPECT_FALSE(Exists("defect.raw"));  // not even an empty file

  DumpDebugFile = 1;
  DumpRawFile("defect.raw", bytes.data(), bytes.size());
  EXPECT_EQ(ReadAll(folder_ / "defect.raw"), bytes);
  // Two bytes over five: neither appended nor followed by the rest of the longer dump.
  DumpRawFile("defect.raw", "ab", 2);
  EXPECT_EQ(ReadAll(folder_ / "defect.raw"), "ab");
  // A null pointer is accepted when the size is 0.
  DumpRawFile("empty.raw", nullptr, 0);
  EXPECT_EQ(ReadAll(folder_ / "empty.raw"), "");
}

TEST_F(LoggerTest, ARegisteredSecretIsMaskedInEveryLineAndDump) {
  // Of 32 characters the last four stay readable and 28 become stars. The length is kept, so a
  // masked dump is as long as its data.
  EXPECT_EQ(MaskedSecret("PSID0123456789ABCDEFGHIJKLMNOPQR"), std::string(28, '*') + "OPQR");
  EXPECT_EQ(MaskedSecret("ABCDE"), "*****");  // too short to show any of it
  const std::string psid = "PSID0123456789ABCDEFGHIJKLMNOPQR";
  RegisterSecret(psid);
  RegisterSecret("short");  // never registered: it would mask ordinary words
  DumpDBG = 1;
  DumpDebugFile = 1;
  MptDbgPrint("a=%s b=%s short\n", psid.c_str(), psid.c_str());
  const std::string masked = MaskedSecret(psid);
  EXPECT_EQ(debugOutput_.back(), "\n[RIR][1231-23:59:59] a=" + masked + " b=" + masked + " short\n");
  EXPECT_EQ(DebugViewLogText().find(psid), std::string::npos);
  // The secret sits between bytes that aren't text, so the search must run over raw data and leave
  // the 20 bytes before and the 5 after as they were.
  const std::string page = std::string(20, '\xFF') + psid + std::string(5, '\0');
  DumpRawFile("page.raw", page.data(), page.size());
  EXPECT_EQ(ReadAll(folder_ / "page.raw"), std::string(20, '\xFF') + masked + std::string(5, '\0'));
  // Registered secrets are global and TearDown doesn't clear them; left in place they would mask
  // lines of later tests.
  ForgetSecrets();
  MptDbgPrint("%s\n", psid.c_str());
  EXPECT_NE(debugOutput_.back().find(psid), std::string::npos);
}

TEST_F(LoggerTest, RawDumpNamesStayInsideTheProgramFolder) {
  DumpDebugFile = 1;
  // Made up front, so that the case under "log" doesn't rest on the logger creating folders.
  std::filesystem::create_directories(folder_ / "log");
  TempFolder elsewhere;
  const std::string absolute = (elsewhere / "report.raw").string();
  struct Case { std::string name; std::filesystem::path lands; };
  // Backslashes separate folders just as slashes do, and ".." can't climb above the program
  // folder: in "log/../../climb.raw" the first ".." cancels "log", the second has no effect, and
  // the file lands at the top. An absolute path is used as given.
  const Case cases[] = {
      {"early.raw", folder_ / "early.raw"},
      {"log\\pages.raw", folder_ / "log" / "pages.raw"},
      {"..\\..\\escape.raw", folder_ / "escape.raw"},
      {"../up.raw", folder_ / "up.raw"},
      {"log/../../climb.raw", folder_ / "climb.raw"},
      {absolute, elsewhere / "report.raw"},  // a caller's own report folder
  };
  for (const Case& c : cases) {
    DumpRawFile(c.name.c_str(), "z", 1);
    EXPECT_EQ(ReadAll(c.lands), "z") << c.name;
  }
  const auto parent = folder_.path().parent_path();
  for (const char* escaped : {"escape.raw", "up.raw", "climb.raw"})
    EXPECT_FALSE(std::filesystem::exists(parent / escaped)) << escaped;
}

TEST_F(LoggerTest, LinesOfManyThreadsNeverInterleave) {
  DumpDBG = 1;
  platform::SetDebugOutputSink({});  // only the file matters here
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  auto payload = [](int thread, int line) { return std::string(1 + (thread * 37 + line * 13) % 300, 'a' + thread); };
  {
    // The jthreads join at the end of this block, so all lines are written before the file is
    // read, and `payload` outlives its users.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([t, &payload] {
        for (int i = 0; i < kLines; ++i) MptDbgPrint("T%d L%d %s\r\n", t, i, payload(t, i).c_str());
      });
  }
  CloseDebugViewLog();

  const std::string text = DebugViewLogText();
  // The fixed clock gives every line the same prefix, which therefore serves to split the text.
  const std::string separator = "\n[RIR][1231-23:59:59] ";
  ASSERT_EQ(text.rfind(separator, 0), 0u);
  std::map<std::pair<int, int>, int> seen;
  for (size_t at = 0; at < text.size();) {
    // The search starts behind the current prefix, or it would find that one again. The last line
    // has no successor and runs to the end of the text.
    const size_t next = text.find(separator, at + separator.size());
    const std::string line = text.substr(at + separator.size(), (next == std::string::npos ? text.size() : next) - at - separator.size());
    int t = -1, i = -1;
    char body[400] = {};
    // The width 399 leaves room for the terminator in `body`.
    ASSERT_EQ(std::sscanf(line.c_str(), "T%d L%d %399[a-z]", &t, &i, body), 3) << line;
    // sscanf stops at the first character that doesn't fit, so only this full comparison catches a
    // foreign or missing tail.
    EXPECT_EQ(line, "T" + std::to_string(t) + " L" + std::to_string(i) + " " + payload(t, i) + "\r\n");
    ++seen[{t, i}];
    at = next == std::string::npos ? text.size() : next;
  }
  // 8 threads with 400 lines make 3200 different keys, so none was lost; a count of 1 for each
  // shows none was written twice.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
  for (const auto& [key, count] : seen) EXPECT_EQ(count, 1) << key.first << "/" << key.second;
}

}  // namespace
