// The program on the main job with the small files an operator's line keeps
// beside it damaged the way a line damages them: huge, unreadable, with a
// NUL byte, line ends converted twice, counters at the top of their range.
// Each is either used or named with its reason in a box, and none is lost.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProgram.h"
#include "LineKeysText.h"
#include "TempFolder.h"

// Named: the folder's files build together, and the job test has helpers of
// these names.
namespace operator_files {

namespace fs = std::filesystem;

// As the job test: bounded, below the time the test command gives a test.
constexpr auto kRunLimit = std::chrono::minutes(4);
constexpr off_t kHugeFile = off_t{1} << 30;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A file of `size` bytes that takes no room on the disk (all a hole).
void MakeSparseFile(const fs::path& path, off_t size) {
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

struct stat StatOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// Written since `before`: other size, other time or room taken on the disk.
bool Untouched(const fs::path& path, const struct stat& before) {
  const struct stat now = StatOf(path);
  return now.st_size == before.st_size && now.st_blocks == before.st_blocks &&
         now.st_mtim.tv_sec == before.st_mtim.tv_sec && now.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

size_t DailyLogLines(const fs::path& log) {
  size_t lines = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(log, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.ends_with(".txt") && name[8] == '_') {
      const std::string text = ReadFile(entry.path());
      for (char c : text) lines += c == '\n';
    }
  }
  return lines;
}

class OperatorFilesTest : public ::testing::Test {
 protected:
  // Starts the program with AutoExecuteQuit, waits for its end (killing it
  // at the limit) and gives its exit code; its output goes to program.txt.
  std::optional<int> RunJob() {
    child_program::Start start;
    start.program = program_;
    start.words = {"AutoExecuteQuit"};
    start.folders = folders_;
    start.env = {std::string("PELTRIX_SIM_WORLD=") + PELTRIX_JOB_WORLD, "PELTRIX_SIM_SPEEDUP=20"};
    start.output = scratch_ / "program.txt";
    std::string failure;
    const std::optional<int> status = child_program::RunToEnd(start, kRunLimit, failure);
    if (!status) ADD_FAILURE() << failure << "\n" << Output();
    if (!status || !WIFEXITED(*status)) return std::nullopt;
    return WEXITSTATUS(*status);
  }

  std::string Output() const { return ReadFile(scratch_ / "program.txt"); }

  TempFolder scratch_;
  const child_program::Folders folders_ = child_program::MakeFolders(scratch_.path(), PELTRIX_TEST_DATA "/job");
  const fs::path job_ = folders_.job;
  const fs::path program_ = child_program::PlaceProgram(job_, PELTRIX_PROGRAM);
};

// A 1 GiB counters file and a 1 GiB panel layout file (holes, no data): each
// is named in a box and neither read nor written; the run counts from 0 and
// writes its daily log.
TEST_F(OperatorFilesTest, HugeCountersAndLayoutFilesAreToldAndLeftAsTheyAre) {
  fs::create_directories(job_ / "log");
  const fs::path counters = job_ / "log" / "ORVSSD.log", style = job_ / "Style.cs";
  MakeSparseFile(counters, kHugeFile);
  MakeSparseFile(style, kHugeFile);
  const struct stat countersBefore = StatOf(counters), styleBefore = StatOf(style);

  EXPECT_EQ(RunJob(), 0) << Output();
  const std::string output = Output();
  const std::string tooLarge = " has 1073741824 bytes, more than the 1048576 such a file may have";
  EXPECT_NE(output.find("The counters file cannot be read: \"" + counters.string() + "\"" + tooLarge), std::string::npos)
      << output;
  EXPECT_NE(output.find("The panel layout file cannot be read: \"" + style.string() + "\"" + tooLarge), std::string::npos)
      << output;
  EXPECT_EQ(DailyLogLines(job_ / "log"), 5u) << "the header and the four drives";
  EXPECT_TRUE(Untouched(counters, countersBefore));
  EXPECT_TRUE(Untouched(style, styleBefore));
  for (const auto& entry : fs::directory_iterator(job_ / "log"))
    EXPECT_EQ(entry.path().filename().string().find(".orig"), std::string::npos) << entry.path();
}

// A counters file that cannot be written (a folder at its name) is told in
// one box a run: the bookings' saves and the end's fail alike.
TEST_F(OperatorFilesTest, ACountersFileThatCannotBeWrittenIsToldOnce) {
  fs::create_directories(job_ / "log" / "ORVSSD.log");
  EXPECT_EQ(RunJob(), 0) << Output();
  const std::string output = Output(), told = "ORVSSD.log could not be written";
  size_t boxes = 0;
  for (size_t at = output.find(told); at != std::string::npos; at = output.find(told, at + 1)) ++boxes;
  EXPECT_EQ(boxes, 1u) << output;
  EXPECT_EQ(DailyLogLines(job_ / "log"), 5u) << "the header and the four drives";
}

// Counters two below the top of the signed range: the run books past it and
// the next start reads the file the program wrote without a word.
TEST_F(OperatorFilesTest, CountersPastTheSignedRangeAreReadBackAsWritten) {
  fs::create_directories(job_ / "log");
  const fs::path counters = job_ / "log" / "ORVSSD.log";
  WriteFile(counters, "[TestRecord]\r\nTotalTestCount=2147483646\r\nNumberOfPass=2147483646\r\n");
  for (const char* expected : {"TotalTestCount=2147483650\r\nNumberOfPass=2147483650\r\n",
                               "TotalTestCount=2147483654\r\nNumberOfPass=2147483654\r\n"}) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(RunJob(), 0) << Output();
    EXPECT_EQ(ReadFile(counters), std::string("[TestRecord]\r\n") + expected);
    EXPECT_EQ(Output().find("The counters in"), std::string::npos) << Output();
  }
}

// A NUL byte in a counter: the box printed for a line without a screen
// shows it and goes on to the end of the message.
TEST_F(OperatorFilesTest, ABoxWithANulByteIsPrintedWhole) {
  fs::create_directories(job_ / "log");
  WriteFile(job_ / "log" / "ORVSSD.log", std::string("[TestRecord]\r\nTotalTestCount=12") + '\0' + "34\r\nNumberOfPass=5\r\n");
  EXPECT_EQ(RunJob(), 0) << Output();
  const std::string output = Output();
  const size_t box = output.find("closed unanswered): The counters in");
  ASSERT_NE(box, std::string::npos) << output;
  EXPECT_NE(output.find("[TestRecord] TotalTestCount=12\\034.\nThey start again from 0", box), std::string::npos)
      << output.substr(box);
}

// A settings file whose line ends were converted twice (CR CR LF): its
// values hold no CR, so the logs go to the folder "log" it names.
TEST_F(OperatorFilesTest, LineEndsConvertedTwiceLeaveNoCrInTheValues) {
  std::string twice;
  for (char c : ReadFile(job_ / "ZARODU.ini")) {
    if (c == '\n') twice += '\r';
    twice += c;
  }
  ASSERT_NE(twice.find("\r\nLogPath=log\r\r\n"), std::string::npos);
  WriteFile(job_ / "ZARODU.ini", twice);
  EXPECT_EQ(RunJob(), 0) << Output();
  EXPECT_EQ(DailyLogLines(job_ / "log"), 5u) << Output();
  EXPECT_TRUE(fs::exists(job_ / "log" / "ORVSSD.log"));
  for (const auto& entry : fs::directory_iterator(job_))
    EXPECT_EQ(entry.path().filename().string().find('\r'), std::string::npos) << entry.path();
}

// Files that stop the start: each box names the file and the true reason.
TEST_F(OperatorFilesTest, FilesThatStopTheStartAreNamedWithTheirReason) {
  const fs::path settings = job_ / "ZARODU.ini", flash = job_ / "Flash.ini", log = job_ / "log";
  const std::string settingsText = ReadFile(settings);
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string told;
    std::function<void()> mend;
  } cases[] = {
      {"a huge settings file",
       [&] { MakeSparseFile(settings, kHugeFile); },
       "Read Ini: \"" + settings.string() + "\" is too long (\"" + settings.string() +
           "\" has 1073741824 bytes, more than the tool settings text holds (16383 characters)); settings not loaded",
       [&] { WriteFile(settings, settingsText); }},
      {"a NUL byte in the settings file",
       [&] { WriteFile(settings, std::string("; \0\r\n", 5) + settingsText); },
       "Read Ini: \"" + settings.string() + "\" cannot be read (\"" + settings.string() +
           "\" holds a NUL byte (character 2), so it is not a settings text); settings not loaded",
       [&] { WriteFile(settings, settingsText); }},
      // Root reads any file whatever its mode: a read that fails for real
      // comes from a file of the kernel's whose first bytes are no memory.
      {"a flash list that cannot be read",
       [&] {
         fs::rename(flash, job_ / "Flash.keep");
         fs::create_symlink("/proc/self/mem", flash);
       },
       "The flash file Flash.ini cannot be read: Cannot read \"" + flash.string() + "\" (Input/output error).",
       [&] {
         fs::remove(flash);
         fs::rename(job_ / "Flash.keep", flash);
       }},
      {"a file in the log folder's place",
       [&] {
         fs::remove_all(log);  // made by the starts before
         WriteFile(log, "not a folder");
       },
       "Cannot create log directory. \"" + (log / "").string() + "\": a file is in its place",
       [&] { fs::remove(log); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    EXPECT_EQ(RunJob(), 1) << Output();
    EXPECT_NE(Output().find("closed unanswered): " + c.told), std::string::npos) << Output();
    c.mend();
  }
  // Only the line's keys, which the first whole load gives the file.
  EXPECT_EQ(WithoutLineKeys(ReadFile(settings)), settingsText);
  EXPECT_FALSE(fs::exists(job_ / "result.ini"));
}

}  // namespace operator_files
