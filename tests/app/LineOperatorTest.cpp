// The line test's operator at the window of a station whose settings file's
// serial counter was set back below the next number its lock file records:
// START asks whether to number from the lower value, and the operator's
// answer decides.
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProgram.h"
#include "StationOperator.h"
#include "TempFolder.h"

namespace line_operator_test {

namespace fs = std::filesystem;

constexpr auto kLimit = std::chrono::minutes(4);
const std::string kQuestion = "Number the drives from the lower value all the same?";

std::string WholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The settings text's line "SerialNum=...", without its line end.
std::string SerialNumLine(const fs::path& settings) {
  const std::string text = WholeFile(settings);
  const size_t at = text.find("\nSerialNum=");
  return at == std::string::npos ? "(none)" : text.substr(at + 1, text.find_first_of("\r\n", at + 1) - at - 1);
}

// An editor's save of SerialNum: a new file renamed over the old one.
void SetSerialNum(const fs::path& settings, const std::string& value) {
  std::string text = WholeFile(settings);
  const size_t at = text.find("\nSerialNum=");
  ASSERT_NE(at, std::string::npos);
  text.replace(at + 1, text.find_first_of("\r\n", at + 1) - at - 1, "SerialNum=" + value);
  const fs::path fresh = settings.parent_path() / ".editor.tmp";
  std::ofstream(fresh, std::ios::binary) << text;
  fs::rename(fresh, settings);
}

struct Ended {
  std::optional<int> status;  // the exit status; nothing when it did not end by itself
  std::string output;
};

Ended RunToEnd(const child_program::Start& start) {
  std::string failure;
  const std::optional<int> status = child_program::RunToEnd(start, kLimit, failure);
  Ended ended{std::nullopt, failure + WholeFile(start.output)};
  if (status && WIFEXITED(*status)) ended.status = WEXITSTATUS(*status);
  return ended;
}

// The station numbered YJ...01-04 headless (its lock file records 5 as the
// next number), then an editor set its counter back to 2. Its log folder
// is then moved aside, so what the operator's runs number stands alone.
class LineOperatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    station_ = child_program::MakeFolders(scratch_.path(), PELTRIX_TEST_DATA "/job");
    child_program::Start headless;
    headless.program = child_program::PlaceProgram(station_.job, PELTRIX_PROGRAM);
    headless.words = {"AutoExecuteQuit"};
    headless.folders = station_;
    headless.env = {std::string("PELTRIX_SIM_WORLD=") + PELTRIX_JOB_WORLD, "PELTRIX_SIM_SPEEDUP=20"};
    headless.output = scratch_.path() / "headless.txt";
    const Ended numbered = RunToEnd(headless);
    ASSERT_EQ(numbered.status, 0) << numbered.output;
    ASSERT_NE(WholeFile(station_.job / "ZARODU.ini.lock").find("\nSerialNum=0000000005\n"), std::string::npos);
    SetSerialNum(station_.job / "ZARODU.ini", "0000000002");
    fs::rename(station_.job / "log", station_.job / "log-headless");
  }

  Ended Operator(const std::vector<std::string>& words, const std::string& name) {
    return RunToEnd(station_operator::OperatorStart(station_, words, scratch_.path() / (name + ".txt")));
  }

  TempFolder scratch_;
  child_program::Folders station_;
};

// The question, whole, between the markers of the operator's output.
std::string AskedQuestion(const fs::path& settings) {
  const std::string file = "\"" + settings.string() + "\"";
  return "==== box\n\"Start SN\" ([DeviceSetting] SerialNum) in " + file + " is 0000000002, below 0000000005, the "
         "next number a START saved to " + file + " (its record in \"" + settings.string() + ".lock\"); something set "
         "the file's counter back: the numbers 0000000002 to 0000000004 may already be on drives.\nNumbered from the "
         "lower value, those numbers would go on a second drive.\n" + kQuestion + "\n==== end of box\n";
}

// In turn on the one station: No, then a question other than expected (Yes
// ordered, No given), number nothing; Yes numbers from the lower value.
TEST_F(LineOperatorTest, TheAnswerToTheQuestionDecides) {
  const struct {
    const char* name;
    std::vector<std::string> words;
    int ending;
    std::string said;
    std::vector<std::string> numbered;
    const char* next;  // SerialNum after it
  } cases[] = {
      {"no", {"--answer", "no", "--expect", kQuestion}, station_operator::kNoRun,
       "== operator: answers No: the question holds every expected text\n"
       "== operator: START refused: no run began\n",
       {}, "0000000002"},
      {"another question", {"--answer", "yes", "--expect", kQuestion, "--expect", "Number the drives from 0000000005?"},
       station_operator::kUnexpectedQuestion,
       "== operator: answers No: the question lacks \"Number the drives from 0000000005?\"\n"
       "== operator: START refused: no run began\n",
       {}, "0000000002"},
      {"yes", {"--answer", "yes", "--expect", kQuestion}, station_operator::kRunEnded,
       "== operator: answers Yes: the question holds every expected text\n"
       "== operator: the run began\n"
       "== operator: the run ended\n",
       {"YJ0000000002", "YJ0000000003", "YJ0000000004", "YJ0000000005"}, "0000000006"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ended ended = Operator(c.words, c.name);
    EXPECT_EQ(ended.status, c.ending) << ended.output;
    EXPECT_NE(ended.output.find(AskedQuestion(station_.job / "ZARODU.ini")), std::string::npos) << ended.output;
    EXPECT_NE(ended.output.find(c.said), std::string::npos) << ended.output;
    EXPECT_EQ(station_operator::SortedPassedSerials(station_.job / "log"), c.numbered);
    EXPECT_EQ(SerialNumLine(station_.job / "ZARODU.ini"), std::string("SerialNum=") + c.next);
  }
  EXPECT_NE(WholeFile(station_.job / "ZARODU.ini.lock").find("\nSerialNum=0000000006\n"), std::string::npos);
}

}  // namespace line_operator_test
