// The program itself on the main job, started as an operator's line starts
// it: "peltrix AutoExecuteQuit" in a job folder that holds the program and a
// copy of tests/data/job, offscreen, on the simulated bench of the job's four
// drives. It must find the drives, press START by itself, run the job, leave
// its result files, save its settings and end through its normal shutdown
// with exit code 0.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ChildProgram.h"
#include "LineKeysText.h"
#include "LockHolding.h"
#include "OtherUser.h"
#include "PrintedMend.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Generous for a job that downloads under the sanitizers on a busy machine,
// and still bounded: the program is killed when it runs longer. It stays
// below the 300 s that scripts/test.sh gives a test, so the test itself
// kills the program before ctest kills the test.
constexpr auto kRunLimit = std::chrono::minutes(4);
// As the in-process job test: a 10 s command time-out stays 500 ms of real time.
constexpr const char* kSpeedup = "20";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The value of `key` in `section` of an INI text; nothing when absent.
std::optional<std::string> IniValue(const std::string& text, const std::string& section, const std::string& key) {
  bool inSection = false;
  for (const std::string& line : Lines(text)) {
    if (!line.empty() && line.front() == '[') {
      inSection = line == "[" + section + "]";
    } else if (inSection && line.rfind(key + "=", 0) == 0) {
      return line.substr(key.size() + 1);
    }
  }
  return std::nullopt;
}

bool IniFlag(const std::string& text, const std::string& section, const std::string& key) {
  return IniValue(text, section, key).value_or("0") == "1";
}

// The serial counter `steps` drives further on, as wide as it was.
std::string Advanced(const std::string& counter, int steps, bool decimal) {
  const int base = decimal ? 10 : 16;
  const unsigned long long value = std::stoull(counter, nullptr, base) + static_cast<unsigned long long>(steps);
  char text[32];
  std::snprintf(text, sizeof text, decimal ? "%0*llu" : "%0*llX", static_cast<int>(counter.size()), value);
  return text;
}

std::vector<std::string> FileNames(const fs::path& folder, const std::regex& pattern) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, pattern)) names.push_back(name);
  }
  return names;
}

// The name of the first daily log of the local day `ahead` from now.
std::string DailyLogOfTheDay(std::chrono::minutes ahead = std::chrono::minutes(0)) {
  const std::time_t at = std::time(nullptr) + static_cast<std::time_t>(ahead.count()) * 60;
  std::tm local{};
  localtime_r(&at, &local);
  char name[32];
  std::strftime(name, sizeof name, "%Y%m%d_000.txt", &local);
  return name;
}

// The job's settings with each key=value of `values` in place of the one
// there (a value of nothing removes the key's line).
std::string WithValues(std::string settings, const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
  for (const auto& [key, value] : values) {
    const size_t at = settings.find("\r\n" + key + "=");
    EXPECT_NE(at, std::string::npos) << key;
    if (at == std::string::npos) continue;
    const size_t end = settings.find("\r\n", at + 2);
    settings.replace(at, end - at, value ? "\r\n" + key + "=" + *value : "");
  }
  return settings;
}

// The tab-separated fields of a daily log's line.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

// The daily log's line of each port, by port (1-based); empty without a log.
std::vector<std::string> DailyLogLines(const fs::path& log) {
  const auto logs = FileNames(log, std::regex(R"(\d{8}_\d{3,5}\.txt)"));
  if (logs.size() != 1) return {};
  std::vector<std::string> lines = Lines(ReadFile(log / logs.front()));
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

// The first `passed` ports passed; the others failed on their serial number.
void ExpectPassedThenSnFail(const std::vector<std::string>& lines, size_t passed) {
  for (size_t p = 0; p < lines.size(); ++p) {
    if (p < passed) EXPECT_NE(lines[p].find("\tPass\t"), std::string::npos) << lines[p];
    else EXPECT_TRUE(lines[p].ends_with("\tSN Fail\t")) << lines[p];
  }
}

class AutoExecuteQuitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settingsBefore_ = ReadFile(job_ / "ZARODU.ini");
    settingsTimeBefore_ = fs::last_write_time(job_ / "ZARODU.ini");
  }

  // Starts the program with `words`, waits for its end (killing it at the
  // limit) and gives its wait status; its output goes to program.txt.
  std::optional<int> RunProgram(const std::vector<std::string>& words, const fs::path& world = PELTRIX_JOB_WORLD,
                                const std::vector<std::string>& env = {}) {
    child_program::Start start;
    start.program = program_;
    start.words = words;
    start.folders = folders_;
    start.env = {"PELTRIX_SIM_WORLD=" + world.string(),
                 std::string("PELTRIX_SIM_SPEEDUP=") + kSpeedup, "PELTRIX_DEBUG_OUTPUT=1"};
    start.env.insert(start.env.end(), env.begin(), env.end());
    start.output = scratch_ / "program.txt";
    std::string failure;
    const std::optional<int> status = child_program::RunToEnd(start, kRunLimit, failure);
    if (!status) ADD_FAILURE() << failure << "\n" << ProgramOutputTail();
    return status;
  }

  // Runs the job on the settings text `settings` and expects the exit
  // status `exit`; the program's output.
  std::string RunSettingsExpecting(const std::string& settings, int exit) {
    std::ofstream(job_ / "ZARODU.ini", std::ios::binary | std::ios::trunc) << settings;
    const std::optional<int> status = RunProgram({"AutoExecuteQuit"});
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == exit)
        << "wait status " << status.value_or(-1) << "\n" << ProgramOutputTail();
    return ReadFile(scratch_ / "program.txt");
  }

  // Runs the job with `values` in its settings; the daily log's port lines.
  std::vector<std::string> RunJobWith(const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
    std::ofstream(job_ / "ZARODU.ini", std::ios::binary | std::ios::trunc) << WithValues(settingsBefore_, values);
    const std::optional<int> status = RunProgram({"AutoExecuteQuit"});
    EXPECT_TRUE(status && WIFEXITED(*status)) << ProgramOutputTail();
    std::vector<std::string> lines = DailyLogLines(job_ / "log");
    EXPECT_EQ(lines.size(), 4u) << ProgramOutputTail();
    lines.resize(4);
    return lines;
  }

  // Ports 3 and 4 were refused, each with a box naming the counter of
  // [DeviceSetting] `key` and what it wrapped round to.
  void ExpectPortsThreeAndFourRefusedBy(const std::string& key, const std::string& wrappedTo) const {
    const std::string output = ReadFile(scratch_ / "program.txt");
    for (int port : {3, 4})
      EXPECT_NE(output.find("Port(" + std::to_string(port) + ") refused: the counter \"" +
                            (key == "UID" ? "UID (9)" : "Start SN") + "\" ([DeviceSetting] " + key +
                            ") went past its last number and wrapped round to " + wrappedTo),
                std::string::npos)
          << ProgramOutputTail();
  }

  // The boxes the program told and the end of its output, for a failure.
  std::string ProgramOutputTail() const {
    std::vector<std::string> lines;
    std::string told;
    for (const std::string& line : Lines(ReadFile(scratch_ / "program.txt"))) {
      if (line.find("closed unanswered") != std::string::npos) told += line + "\n";
      if (!line.empty()) lines.push_back(line);
    }
    std::string tail;
    for (size_t i = lines.size() > 60 ? lines.size() - 60 : 0; i < lines.size(); ++i) tail += lines[i] + "\n";
    return "boxes:\n" + told + "last lines of the output:\n" + tail;
  }

  TempFolder scratch_;
  const child_program::Folders folders_ = child_program::MakeFolders(scratch_.path(), PELTRIX_TEST_DATA "/job");
  const fs::path job_ = folders_.job, tmp_ = folders_.tmp;
  std::string settingsBefore_;
  fs::file_time_type settingsTimeBefore_;
  fs::path program_ = child_program::PlaceProgram(job_, PELTRIX_PROGRAM);
};

TEST_F(AutoExecuteQuitTest, RunsTheJobOnFourDrivesAndQuits) {
  // Temporary files of saves killed in an earlier session.
  fs::create_directories(job_ / "log");
  const std::vector<fs::path> stale = {job_ / ".ZARODU.ini.tmpAb12Cd", job_ / "log" / ".result.ini.tmpXyZ123"};
  for (const fs::path& path : stale) {
    std::ofstream(path) << "[Setting]\r\n";
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(10));
  }
  const std::optional<int> status = RunProgram({"AutoExecuteQuit"});
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << "wait status " << *status << "\n" << ProgramOutputTail();

  // The daily result log: its header and one passed line for each port.
  const fs::path log = job_ / "log";
  const auto dailyLogs = FileNames(log, std::regex(R"(\d{8}_\d{3,5}\.txt)"));
  ASSERT_EQ(dailyLogs.size(), 1u) << ProgramOutputTail();
  const std::vector<std::string> lines = Lines(ReadFile(log / dailyLogs.front()));
  ASSERT_EQ(lines.size(), 5u) << ReadFile(log / dailyLogs.front());
  EXPECT_EQ(lines[0].rfind("  No.\t Port.\t", 0), 0u) << lines[0];
  // The window's test list, as the job's settings fill it, gives the columns.
  EXPECT_NE(lines[0].find("\tModule\tSATA\tFlash\tDram\tP_F\tDown\tR/W\tCheck Table\tResult\t"), std::string::npos)
      << lines[0];
  for (int port = 1; port <= 4; ++port) {
    const std::string& line = lines[static_cast<size_t>(port)];
    char portField[16];
    std::snprintf(portField, sizeof portField, "\t%06d\t", port);
    EXPECT_EQ(line.find(portField), 6u) << line;
    EXPECT_NE(line.find("\tPass\t"), std::string::npos) << line;
  }

  EXPECT_EQ(ReadFile(job_ / "result.ini"),
            "[Result]\r\nsim:sdb=Pass\t\r\nsim:sdc=Pass\t\r\nsim:sdd=Pass\t\r\nsim:sde=Pass\t\r\n");
  EXPECT_EQ(FileNames(log, std::regex(R"(MP_.*_PASS(\(\d+\))?\.log)")).size(), 4u);
  EXPECT_TRUE(FileNames(log, std::regex(R"(MP_.*_FAIL.*)")).empty());

  // The settings were saved; the serial counter moved on by four drives only
  // when the job downloads with an advancing counter.
  const std::string settings = ReadFile(job_ / "ZARODU.ini");
  EXPECT_NE(fs::last_write_time(job_ / "ZARODU.ini"), settingsTimeBefore_);
  const std::string counter = IniValue(settingsBefore_, "DeviceSetting", "SerialNum").value_or("0123456789");
  const bool advances = IniFlag(settingsBefore_, "TestItems", "EnDownload") &&
                        IniFlag(settingsBefore_, "DeviceSetting", "SNAutoInc") &&
                        !IniFlag(settingsBefore_, "DeviceSetting", "SNInherit") &&
                        !IniFlag(settingsBefore_, "Setting", "EnBarCode");
  const bool decimal = IniFlag(settingsBefore_, "DeviceSetting", "SNDecimal");
  EXPECT_EQ(IniValue(settings, "DeviceSetting", "SerialNum"), advances ? Advanced(counter, 4, decimal) : counter);
  EXPECT_TRUE(IniValue(settings, "FwSetting", "EnPldlockcpu")) << "a key the earlier edition does not write";

  // The session saved at START, at the end of the run and at quit; only the
  // first changed the file, so the backup holds the file the session began
  // with, and the line's keys its load gave it.
  const std::string backup = ReadFile(job_ / "ZARODU.ini.bak");
  EXPECT_NE(backup.find("\r\nLineId="), std::string::npos);
  EXPECT_EQ(WithoutLineKeys(backup), settingsBefore_);
  for (const fs::path& path : stale) EXPECT_FALSE(fs::exists(path)) << path;

  // The normal shutdown: the window's places saved, the bench's folder gone.
  EXPECT_TRUE(fs::exists(job_ / "Style.cs"));
  EXPECT_TRUE(fs::is_empty(tmp_)) << "left in the temporary folder: " << fs::directory_iterator(tmp_)->path();
}

// The earlier edition's program runs the same job: its download writes the
// MP-setting page behind the code and keeps its copy beside the program.
TEST_F(AutoExecuteQuitTest, TheEarlierProgramRunsTheJobWithItsMpSettingPage) {
  program_ = child_program::PlaceProgram(job_, PELTRIX_EARLIER_PROGRAM);
  const std::vector<std::string> currentOnly = {"EnPldlockcpu", "Level6_Value", "MaxPlane", "ForceInheritRDT",
                                                "EnKWString"};
  {
    // That edition's own file has none of the keys only the current one writes.
    std::string own;
    for (const std::string& line : Lines(settingsBefore_)) {
      bool drop = false;
      for (const std::string& key : currentOnly) drop = drop || line.starts_with(key + "=");
      if (!drop) own += line + "\r\n";
    }
    std::ofstream(job_ / "ZARODU.ini", std::ios::binary | std::ios::trunc) << own;
  }
  const std::optional<int> status = RunProgram({"AutoExecuteQuit"});
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << "wait status " << *status << "\n" << ProgramOutputTail();
  EXPECT_EQ(ReadFile(job_ / "result.ini"),
            "[Result]\r\nsim:sdb=Pass\t\r\nsim:sdc=Pass\t\r\nsim:sdd=Pass\t\r\nsim:sde=Pass\t\r\n");
  // Its daily log names the last column "Free".
  const auto dailyLogs = FileNames(job_ / "log", std::regex(R"(\d{8}_\d{3,5}\.txt)"));
  ASSERT_EQ(dailyLogs.size(), 1u) << ProgramOutputTail();
  const std::vector<std::string> logLines = Lines(ReadFile(job_ / "log" / dailyLogs.front()));
  ASSERT_FALSE(logLines.empty());
  const std::string& header = logLines.front();
  EXPECT_TRUE(header.ends_with("\tResult\tFree\t")) << header;
  const std::string page = ReadFile(job_ / "MPSetting.raw");
  EXPECT_EQ(page.substr(0, 31), std::string("MP SETTING PAGE V0.9.12 R210\xB6\x2D\x5A", 31));
  EXPECT_NE(ReadFile(scratch_ / "program.txt").find("Save MP setting page"), std::string::npos);
  // Its save writes only the keys that edition has.
  const std::string settings = ReadFile(job_ / "ZARODU.ini");
  EXPECT_NE(settings.find("\r\nLevel5_Value="), std::string::npos);
  for (const std::string& key : currentOnly) EXPECT_EQ(settings.find("\r\n" + key + "="), std::string::npos) << key;
}

// A job whose settings cannot be loaded ends before any run: the box is told
// on the output (there is no screen to show it on and no one to close it),
// the exit code says it failed, and the settings file stays as it was.
TEST_F(AutoExecuteQuitTest, AJobWithoutItsFlashListEndsWithAnError) {
  const std::string flashFile = IniValue(settingsBefore_, "FlashSetting", "ExtFlashFile").value_or("Flash.ini");
  fs::remove(job_ / flashFile);
  const std::optional<int> status = RunProgram({"AutoExecuteQuit"});
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
  EXPECT_NE(ReadFile(scratch_ / "program.txt").find("Please make sure the flash file " + flashFile + " exist!"),
            std::string::npos)
      << ProgramOutputTail();
  EXPECT_EQ(ReadFile(job_ / "ZARODU.ini"), settingsBefore_);
  EXPECT_FALSE(fs::exists(job_ / "result.ini"));
  EXPECT_TRUE(fs::is_empty(tmp_));
}

// START refused (the job wants three drives, the bench has four): the run
// writes no result, and a script sees it in the exit status.
TEST_F(AutoExecuteQuitTest, ARefusedStartEndsWithStatusTwo) {
  std::string settings = settingsBefore_;
  const size_t at = settings.find("ConnectDevNum=4");
  ASSERT_NE(at, std::string::npos);
  settings.replace(at, 15, "ConnectDevNum=3");
  std::ofstream(job_ / "ZARODU.ini", std::ios::binary) << settings;
  const std::optional<int> status = RunProgram({"AutoExecuteQuit"});
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << "wait status " << *status << "\n"
                                                               << ProgramOutputTail();
  EXPECT_NE(ReadFile(scratch_ / "program.txt").find("Please Make sure the Connection devices Number!!"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(job_ / "result.ini"));
}

// An empty settings file (a copy that went wrong) is refused, and so is one
// that begins with a byte-order mark, saying how to save it without: the
// program does not start and nothing is saved over the file.
TEST_F(AutoExecuteQuitTest, AnEmptyOrMarkedSettingsFileIsRefusedAndKept) {
  const struct {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"empty", "", "ZARODU.ini\" is empty or has no [Setting] section"},
      {"marked", "\xEF\xBB\xBF" + settingsBefore_,
       "ZARODU.ini\" begins with a UTF-8 byte-order mark, which hides its first section; settings not loaded. Save "
       "it again without the mark (in a text editor, the encoding \"UTF-8\" rather than \"UTF-8 with BOM\"), or "
       "remove its first three bytes (EF BB BF)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(job_ / "ZARODU.ini", std::ios::binary | std::ios::trunc) << c.bytes;
    const std::optional<int> status = RunProgram({"AutoExecuteQuit"});
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
    EXPECT_NE(ReadFile(scratch_ / "program.txt").find(c.says), std::string::npos) << ProgramOutputTail();
    EXPECT_EQ(ReadFile(job_ / "ZARODU.ini"), c.bytes);
    EXPECT_FALSE(fs::exists(job_ / "ZARODU.ini.bak"));
  }
}

// A lock file beside the settings file that no program can lock (a link,
// a folder, a named pipe) refuses START and the quit's save, and says what
// to do about it; nothing is handed out and the file is left as it was.
TEST_F(AutoExecuteQuitTest, ALockFileInTheWayRefusesStartAndSaysWhatToDo) {
  const fs::path lockFile = job_ / "ZARODU.ini.lock";
  const std::string kMadeAnew = ", and the next START or save makes the lock file anew";
  const struct {
    const char* name;
    std::function<void()> make;
    std::string says;
  } cases[] = {
      {"link", [&] { fs::create_symlink(scratch_ / "elsewhere", lockFile); },
       "is a symbolic link: remove the link (what it leads to is not touched)" + kMadeAnew},
      {"folder", [&] { fs::create_directory(lockFile); }, "is not a regular file (a folder): remove it" + kMadeAnew},
      {"named pipe", [&] { ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0); },
       "is not a regular file (a named pipe): remove it" + kMadeAnew},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(lockFile);
    c.make();
    const std::optional<int> status = RunProgram({"AutoExecuteQuit"});
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << "wait status " << *status << "\n"
                                                                 << ProgramOutputTail();
    EXPECT_NE(ReadFile(scratch_ / "program.txt").find("The lock file \"" + lockFile.string() + "\" " + c.says),
              std::string::npos)
        << ProgramOutputTail();
    EXPECT_EQ(ReadFile(job_ / "ZARODU.ini"), settingsBefore_);
    EXPECT_FALSE(fs::exists(job_ / "result.ini"));
  }
}

// A Dram.ini or named PARA file that is there but empty is named at start,
// and the program carries on with their defaults; START's section check
// then refuses the run, which a script sees in the exit status.
TEST_F(AutoExecuteQuitTest, AnEmptyDramOrParaFileIsToldAndStartRefusesTheRun) {
  struct Case {
    const char* file;
    const char* refusal;
  };
  for (const Case& c : {Case{"Dram.ini", "[DRAM_PROFILE_000] is not exist! Please check Dram setting"},
                        Case{"PARA/Para.ini", "[PARA_4] is not exist! Please check Para setting"}}) {
    SCOPED_TRACE(c.file);
    const std::string kept = ReadFile(job_ / c.file);
    std::ofstream(job_ / c.file, std::ios::trunc);
    const std::optional<int> status = RunProgram({"AutoExecuteQuit"});
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << "wait status " << *status << "\n"
                                                                 << ProgramOutputTail();
    const std::string output = ReadFile(scratch_ / "program.txt");
    EXPECT_NE(output.find("\"" + (job_ / c.file).string() + "\" is empty or holds no [section]; it is not used, and its keys "
                                                     "take their defaults."),
              std::string::npos)
        << ProgramOutputTail();
    EXPECT_NE(output.find(c.refusal), std::string::npos) << ProgramOutputTail();
    EXPECT_FALSE(fs::exists(job_ / "result.ini"));
    std::ofstream(job_ / c.file, std::ios::binary | std::ios::trunc) << kept;
  }
}

// A copy cut short in the middle of a key of [RDT]: the job still runs on
// the defaults, the box says what was missing, and its three saves (START,
// end of run, quit) leave the cut copy beside the completed file.
TEST_F(AutoExecuteQuitTest, ACutSettingsFileRunsAndIsKeptBesideTheCompletedOne) {
  const size_t at = settingsBefore_.find("\r\nLDPCTLCThreshold=");
  ASSERT_NE(at, std::string::npos);
  const std::string cut = settingsBefore_.substr(0, at + 8);
  const std::string output = RunSettingsExpecting(cut, 0);
  EXPECT_NE(output.find("is incomplete or holds values that do not fit their keys.\nMissing keys: [RDT] LDPCTLCThreshold, "),
            std::string::npos)
      << ProgramOutputTail();
  const std::vector<std::string> kept = FileNames(job_, std::regex(R"(ZARODU\.ini\.\d{8}-\d{6}\.orig)"));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadFile(job_ / kept[0]), cut);
  EXPECT_NE(ReadFile(job_ / "ZARODU.ini").find("\r\n[RDT]\r\n"), std::string::npos) << "completed";
}

// A value outside its field in a key the saves write, and one in a key no
// save writes: two sessions. The first box promises the completion and the
// kept copy; the second, after the saves wrote the first, names only the
// key left for a hand, and no second copy is kept.
TEST_F(AutoExecuteQuitTest, ValuesNoSaveWritesAreLeftToAHandWithOneCopyKept) {
  std::string settings = settingsBefore_;
  const size_t timeOut = settings.find("\r\nTimeOut=10\r\n");
  ASSERT_NE(timeOut, std::string::npos);
  settings.replace(timeOut, 14, "\r\nTimeOut=-1\r\n");
  ASSERT_NE(settings.find("[RDSetting]"), std::string::npos);
  settings += "DisableMptLog=0x10000\r\n";
  std::ofstream(job_ / "ZARODU.ini", std::ios::binary | std::ios::trunc) << settings;

  const std::regex keptName(R"(ZARODU\.ini\.\d{8}-\d{6}(-\d+)?\.orig)");
  for (int session = 1; session <= 2; ++session) {
    SCOPED_TRACE(session);
    const std::optional<int> status = RunProgram({"AutoExecuteQuit"});
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status << "\n"
                                                                 << ProgramOutputTail();
    const std::string output = ReadFile(scratch_ / "program.txt");
    EXPECT_NE(output.find("[RDSetting] DisableMptLog=0x10000 became 0x0"), std::string::npos);
    EXPECT_NE(output.find("No save writes [RDSetting] DisableMptLog: correct them in the file by hand"),
              std::string::npos)
        << ProgramOutputTail();
    EXPECT_EQ(output.find("[Setting] TimeOut=-1 (0 to 71582)") != std::string::npos, session == 1);
    EXPECT_EQ(output.find("The next save writes the others into the file") != std::string::npos, session == 1);
    const std::vector<std::string> kept = FileNames(job_, keptName);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadFile(job_ / kept[0]), settings);
  }
  const std::string saved = ReadFile(job_ / "ZARODU.ini");
  EXPECT_EQ(IniValue(saved, "Setting", "TimeOut"), "200");
  EXPECT_EQ(IniValue(saved, "RDSetting", "DisableMptLog"), "0x10000");
}

// Values that are not plain numbers read as the number they begin with, as
// the box tells: ConnectDevNum=3x asks for three drives where the bench
// has four, so START is refused; TimeOut=  30 is 0, saved as 5 minutes.
TEST_F(AutoExecuteQuitTest, ValuesThatAreNotPlainNumbersReadAsTheNumberTheyBeginWith) {
  std::string settings = WithValues(settingsBefore_, {{"TimeOut", "  30"}, {"ConnectDevNum", "3x"}, {"AutoSaveIni", " 0"}});
  ASSERT_TRUE(settings.ends_with("\r\n")) << "the last section is [RDSetting]";
  settings += "DisableMptLog=0xZZ\r\n";
  const std::string output = RunSettingsExpecting(settings, 2);
  EXPECT_NE(output.find("Please Make sure the Connection devices Number!!"), std::string::npos) << ProgramOutputTail();
  EXPECT_NE(output.find("Not plain numbers, which read as the number they begin with (0 when none): [Setting] "
                        "TimeOut=  30 became 5, [Setting] ConnectDevNum=3x became 3, [Setting] AutoSaveIni= 0 "
                        "became 0, [RDSetting] DisableMptLog=0xZZ became 0x0."),
            std::string::npos)
      << ProgramOutputTail();
  const std::string saved = ReadFile(job_ / "ZARODU.ini");
  EXPECT_EQ(IniValue(saved, "Setting", "TimeOut"), "5");
  EXPECT_EQ(IniValue(saved, "Setting", "ConnectDevNum"), "3");
  EXPECT_EQ(IniValue(saved, "Setting", "AutoSaveIni"), "0");
}

// A named pipe in the settings file's place never holds the start.
TEST_F(AutoExecuteQuitTest, ANamedPipeAsSettingsFileIsRefusedAtOnce) {
  fs::remove(job_ / "ZARODU.ini");
  ASSERT_EQ(::mkfifo((job_ / "ZARODU.ini").c_str(), 0600), 0);
  const std::optional<int> status = RunProgram({"AutoExecuteQuit"});
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
  EXPECT_NE(ReadFile(scratch_ / "program.txt").find("ZARODU.ini\" is not a regular file (a named pipe)"),
            std::string::npos)
      << ProgramOutputTail();
  EXPECT_TRUE(fs::is_fifo(job_ / "ZARODU.ini"));
}


// A folder where the settings file's backup goes: START cannot save the
// serial counters, so it is refused before any drive is started.
TEST_F(AutoExecuteQuitTest, AStartThatCannotSaveTheCountersIsRefused) {
  fs::create_directory(job_ / "ZARODU.ini.bak");
  const std::optional<int> status = RunProgram({"AutoExecuteQuit"});
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << "wait status " << *status << "\n"
                                                               << ProgramOutputTail();
  EXPECT_NE(ReadFile(scratch_ / "program.txt").find("START refused: the serial numbers could not be saved"),
            std::string::npos)
      << ProgramOutputTail();
  // Only the line's keys, which the load gave the file.
  EXPECT_EQ(WithoutLineKeys(ReadFile(job_ / "ZARODU.ini")), settingsBefore_);
  EXPECT_FALSE(fs::exists(job_ / "result.ini"));
}

// A serial counter that wraps round hands out no number twice: the two
// drives before the wrap get the counter's last numbers, the two after it
// fail with a box that names the counter; the file counts the number the
// counter reached, which the next session does not read as written, so its
// START hands out nothing.
TEST_F(AutoExecuteQuitTest, ASerialCounterThatWrapsHandsOutNoNumberTwice) {
  const std::vector<std::string> lines = RunJobWith({{"SerialNum", "9999999998"}});
  EXPECT_NE(lines[0].find("\tYJ9999999998\t"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\tYJ9999999999\t"), std::string::npos) << lines[1];
  ExpectPassedThenSnFail(lines, 2);
  ExpectPortsThreeAndFourRefusedBy("SerialNum", "0000000000");
  EXPECT_EQ(IniValue(ReadFile(job_ / "ZARODU.ini"), "DeviceSetting", "SerialNum"), "10000000000");

  const std::optional<int> second = RunProgram({"AutoExecuteQuit"});
  ASSERT_TRUE(second);
  EXPECT_TRUE(WIFEXITED(*second) && WEXITSTATUS(*second) == 2) << "wait status " << *second << "\n"
                                                               << ProgramOutputTail();
  const std::string again = ReadFile(scratch_ / "program.txt");
  EXPECT_NE(again.find("[DeviceSetting] SerialNum: the file held 10000000000, it became 0000000000"), std::string::npos)
      << ProgramOutputTail();
  EXPECT_NE(again.find("START refused: the counter \"Start SN\" ([DeviceSetting] SerialNum) holds 0000000000, made "
                       "from \"10000000000\""),
            std::string::npos)
      << ProgramOutputTail();
  EXPECT_EQ(DailyLogLines(job_ / "log").size(), 4u) << "no drive of the second session got a number";
  EXPECT_EQ(IniValue(ReadFile(job_ / "ZARODU.ini"), "DeviceSetting", "SerialNum"), "10000000000");
}

// A hexadecimal UID wraps from FFFFFFFFF to 000000000 the same way: the
// drives after the second fail, naming the UID, and take no serial number.
// Their rows and files name none either: the counters stay for the next
// drives, so a number named there would be found twice on the line.
TEST_F(AutoExecuteQuitTest, AHexadecimalUidThatWrapsHandsOutNoNumberTwice) {
  ASSERT_FALSE(IniFlag(settingsBefore_, "DeviceSetting", "UIDDecimal"));
  const std::vector<std::string> lines = RunJobWith({{"UID", "FFFFFFFFE"}});
  EXPECT_NE(lines[0].find("\tYJ0000000001\tFFFFFFFFE\t"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\tYJ0000000002\tFFFFFFFFF\t"), std::string::npos) << lines[1];
  ExpectPassedThenSnFail(lines, 2);
  const auto logs = FileNames(job_ / "log", std::regex(R"(\d{8}_\d{3,5}\.txt)"));
  ASSERT_EQ(logs.size(), 1u);
  const std::vector<std::string> header = Fields(Lines(ReadFile(job_ / "log" / logs.front())).at(0));
  const auto column = [&header](const std::string& title) {
    return static_cast<size_t>(std::find(header.begin(), header.end(), title) - header.begin());
  };
  for (size_t port : {2u, 3u}) {
    const std::vector<std::string> row = Fields(lines[port]);
    ASSERT_GT(row.size(), std::max(column(" SerialNumber"), column(" WWN"))) << lines[port];
    EXPECT_EQ(row[column(" SerialNumber")], "") << lines[port];
    EXPECT_EQ(row[column(" WWN")], "") << lines[port];
  }
  ExpectPortsThreeAndFourRefusedBy("UID", "000000000");
  const std::string saved = ReadFile(job_ / "ZARODU.ini");
  EXPECT_EQ(IniValue(saved, "DeviceSetting", "UID"), "1000000000");
  EXPECT_EQ(IniValue(saved, "DeviceSetting", "SerialNum"), "0000000003");
  // The markers of the refused drives name no number (nothing between the
  // underscores); result.ini names the ports' paths only.
  EXPECT_EQ(FileNames(job_ / "log", std::regex(R"(MP_YJ000000000[12]_\d{8}_\d{6}_PASS\.log)")).size(), 2u);
  EXPECT_EQ(FileNames(job_ / "log", std::regex(R"(MP__\d{8}_\d{6}_FAIL(\(\d+\))?\.log)")).size(), 2u);
  EXPECT_EQ(ReadFile(job_ / "result.ini"),
            "[Result]\r\nsim:sdb=Pass\t\r\nsim:sdc=Pass\t\r\nsim:sdd=SN Fail\t\r\nsim:sde=SN Fail\t\r\n");
}

// With the end serial number set, every port at or past it is refused with
// the end check's box, and the counter stays at the end.
TEST_F(AutoExecuteQuitTest, EveryPortAtTheEndSerialNumberIsRefused) {
  const std::vector<std::string> lines =
      RunJobWith({{"SerialNum", "9999999998"}, {"EnEndSN", "1"}, {"EndSerialNum", "9999999999"}});
  EXPECT_NE(lines[0].find("\tYJ9999999998\t"), std::string::npos) << lines[0];
  ExpectPassedThenSnFail(lines, 1);
  const std::string output = ReadFile(scratch_ / "program.txt");
  for (int port = 2; port <= 4; ++port)
    EXPECT_NE(output.find("Load SN = End SN,Port(" + std::to_string(port) + ")Err(9999999999)"), std::string::npos)
        << ProgramOutputTail();
  EXPECT_EQ(IniValue(ReadFile(job_ / "ZARODU.ini"), "DeviceSetting", "SerialNum"), "9999999999");
}

// A serial counter the load made up (the decimal rule, a cut to the mask's
// places, a missing key): the load's box names it with what the file held
// and what it became, START hands out no number, and the file keeps what
// it held.
TEST_F(AutoExecuteQuitTest, ASerialCounterTheLoadMadeUpRefusesStart) {
  struct Case {
    std::optional<std::string> held;
    const char* finding;
    const char* refusal;
  };
  const Case cases[] = {
      {"00012A4567", "[DeviceSetting] SerialNum: the file held 00012A4567, it became 0000000000",
       "START refused: the counter \"Start SN\" ([DeviceSetting] SerialNum) holds 0000000000, made from "
       "\"00012A4567\""},
      {"12345678901", "[DeviceSetting] SerialNum: the file held 12345678901, it became 2345678901",
       "START refused: the counter \"Start SN\" ([DeviceSetting] SerialNum) holds 2345678901, made from "
       "\"12345678901\""},
      {std::nullopt, "[DeviceSetting] SerialNum: the file had no such key, it became 0123456789",
       "START refused: the counter \"Start SN\" ([DeviceSetting] SerialNum) holds 0123456789, made from nothing"},
  };
  ASSERT_TRUE(IniFlag(settingsBefore_, "DeviceSetting", "SNDecimal"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held.value_or("(no key)"));
    const std::string settings = WithValues(settingsBefore_, {{"SerialNum", c.held}});
    std::ofstream(job_ / "ZARODU.ini", std::ios::binary | std::ios::trunc) << settings;
    const std::optional<int> status = RunProgram({"AutoExecuteQuit"});
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << "wait status " << *status << "\n"
                                                                 << ProgramOutputTail();
    const std::string output = ReadFile(scratch_ / "program.txt");
    EXPECT_NE(output.find(c.finding), std::string::npos) << ProgramOutputTail();
    EXPECT_NE(output.find(c.refusal), std::string::npos) << ProgramOutputTail();
    EXPECT_FALSE(fs::exists(job_ / "result.ini"));
    EXPECT_EQ(IniValue(ReadFile(job_ / "ZARODU.ini"), "DeviceSetting", "SerialNum"), c.held);
  }
}

// A used drive back on the bench (its system firmware, an NTFS partition)
// with a job that deletes volumes before the run: a START that its
// counters' save refuses has removed no volume and written no sector; once
// the save works, the volume goes after it and before the first worker.
TEST_F(AutoExecuteQuitTest, VolumesAreRemovedOnlyAfterTheCountersAreSaved) {
  const fs::path world = scratch_.path() / "used.world";
  std::ofstream(world) << "roothub 1 0000:00:14.0 2.00 4\n"
                          "drive 1-1 production partition=ntfs\n"
                          "drive 1-2 production\ndrive 1-3 production\ndrive 1-4 production\n";
  std::string settings = settingsBefore_;
  const size_t at = settings.find("EnDeleteVolumeBeforeMP=0");
  ASSERT_NE(at, std::string::npos);
  settings.replace(at, 24, "EnDeleteVolumeBeforeMP=1");
  std::ofstream(job_ / "ZARODU.ini", std::ios::binary | std::ios::trunc) << settings;
  fs::create_directory(job_ / "ZARODU.ini.bak");
  const std::optional<int> status = RunProgram({"AutoExecuteQuit"}, world);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << "wait status " << *status << "\n"
                                                               << ProgramOutputTail();
  std::string output = ReadFile(scratch_ / "program.txt");
  EXPECT_NE(output.find("VP_IsSystemMode Port(1) - bSystemMode = 1"), std::string::npos) << ProgramOutputTail();
  EXPECT_NE(output.find("START refused: the serial numbers could not be saved"), std::string::npos)
      << ProgramOutputTail();
  EXPECT_EQ(output.find("DelVolumeMode"), std::string::npos) << "a volume was removed before the refusal";
  EXPECT_FALSE(fs::exists(job_ / "result.ini"));

  fs::remove(job_ / "ZARODU.ini.bak");
  const std::optional<int> second = RunProgram({"AutoExecuteQuit"}, world);
  ASSERT_TRUE(second);
  EXPECT_TRUE(WIFEXITED(*second) && WEXITSTATUS(*second) == 0) << "wait status " << *second << "\n"
                                                               << ProgramOutputTail();
  output = ReadFile(scratch_ / "program.txt");
  const size_t lastNumber = output.find("SN  = YJ0000000004"), removal = output.find("DelVolumeMode = 0"),
               firstWorker = output.find("ExecuteThread ####");
  ASSERT_NE(removal, std::string::npos) << ProgramOutputTail();
  EXPECT_LT(lastNumber, removal);
  EXPECT_LT(removal, firstWorker);
  EXPECT_EQ(ReadFile(job_ / "result.ini"),
            "[Result]\r\nsim:sdb=Pass\t\r\nsim:sdc=Pass\t\r\nsim:sdd=Pass\t\r\nsim:sde=Pass\t\r\n");
}

// A disk without room for what a run of the four drives writes (each
// drive's table pages above all): START is refused before any drive is
// touched, the box names the folder and the space, and a script sees it.
TEST_F(AutoExecuteQuitTest, ADiskWithoutRoomForTheRunRefusesStart) {
  const std::optional<int> status =
      RunProgram({"AutoExecuteQuit"}, PELTRIX_JOB_WORLD, {"PELTRIX_FREE_SPACE_FOR_TESTS=2097152"});
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << "wait status " << *status << "\n"
                                                               << ProgramOutputTail();
  const std::string output = ReadFile(scratch_ / "program.txt");
  EXPECT_NE(output.find("START refused: the disk of \"" + (job_ / "log").string() + "\""), std::string::npos)
      << ProgramOutputTail();
  EXPECT_NE(output.find(" has 2.0 MB free, and a run of 4 drives may write "), std::string::npos) << ProgramOutputTail();
  // README's example, as the job shows it.
  EXPECT_NE(output.find(" may write 2.9 MB there (0.4 MB of table pages a drive). No drive was started and no number "
                        "was used.\nMake room there and press START again. File > Clear Log Files"),
            std::string::npos)
      << ProgramOutputTail();
  EXPECT_EQ(output.find("ExecuteThread ####"), std::string::npos) << "a drive was started";
  EXPECT_EQ(IniValue(ReadFile(job_ / "ZARODU.ini"), "DeviceSetting", "SerialNum"),
            IniValue(settingsBefore_, "DeviceSetting", "SerialNum"));
  EXPECT_FALSE(fs::exists(job_ / "result.ini"));
  EXPECT_TRUE(FileNames(job_ / "log", std::regex(R"(TablePages_.*)")).empty());
}

// The daily logs' lock held by another program for the whole wait (a
// previous release's 0644 lock file a shell's `flock LOCK sleep` holds,
// this user's or, where users can be made, another user's): START is
// refused before it hands out a number, as the run could not write the
// drives' rows; every holder is named, with the command that ends them.
TEST_F(AutoExecuteQuitTest, ADailyLogsLockThatCannotBeHadRefusesStartBeforeNumbering) {
  other_user::MakeClosed(job_);
  other_user::MakeClosed(job_ / "log");
  const fs::path lockFile = job_ / "log" / "DailyLog.lock";
  std::ofstream(lockFile).close();
  ASSERT_EQ(::chmod(lockFile.c_str(), 0644), 0);
  for (const bool theirs : {false, true}) {
    if (theirs && !other_user::Available()) continue;
    SCOPED_TRACE(theirs ? "another user's shell" : "this user's shell");
    const uid_t uid = theirs ? other_user::kUid : ::geteuid();
    const struct passwd* entry = ::getpwuid(uid);
    const std::string user = entry ? entry->pw_name : std::to_string(uid);
    const lock_holding::Holding holding = lock_holding::Hold(lockFile, lock_holding::Kind::Inherited, uid);
    ASSERT_TRUE(holding.ok) << "the holders did not start";
    const std::optional<int> status = RunProgram({"AutoExecuteQuit"});
    lock_holding::EndAll(holding);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << "wait status " << *status << "\n"
                                                                 << ProgramOutputTail();
    const std::string output = ReadFile(scratch_ / "program.txt");
    EXPECT_NE(output.find("START refused: the run could not write its drives' rows to its daily log. No drive was "
                          "started and no number was used.\nCannot write the daily logs in \"" +
                          (job_ / "log").string() + "\": "),
              std::string::npos)
        << ProgramOutputTail();
    const std::string pids = std::to_string(holding.taker) + " (sleep) and " + std::to_string(holding.child);
    EXPECT_NE(output.find("DailyLog.lock\" was held locked for 5 s by user " + user + "'s processes " + pids +
                          " (sleep), not by a station or a copy of Peltrix"),
              std::string::npos)
        << ProgramOutputTail();
    EXPECT_NE(output.find("\nkill " + std::to_string(holding.taker) + " " + std::to_string(holding.child) + "\n"),
              std::string::npos)
        << ProgramOutputTail();
    EXPECT_EQ(output.find("ExecuteThread ####"), std::string::npos) << "a drive was started";
    EXPECT_EQ(IniValue(ReadFile(job_ / "ZARODU.ini"), "DeviceSetting", "SerialNum"),
              IniValue(settingsBefore_, "DeviceSetting", "SerialNum"));
    EXPECT_FALSE(fs::exists(job_ / "peltrix.run"));
  }
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot << " for another user's hold";
}

// A settings file shared through a link that leads nowhere is an error naming
// the link and where it leads; no file of defaults takes its place.
TEST_F(AutoExecuteQuitTest, ADanglingSettingsLinkIsRefusedAndKept) {
  fs::remove(job_ / "ZARODU.ini");
  const fs::path gone = scratch_ / "line" / "ZARODU.ini";
  fs::create_symlink(gone, job_ / "ZARODU.ini");
  const std::optional<int> status = RunProgram({"AutoExecuteQuit"});
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
  EXPECT_NE(ReadFile(scratch_ / "program.txt")
                .find("ZARODU.ini\" is a symbolic link to \"" + gone.string() + "\", which does not exist"),
            std::string::npos)
      << ProgramOutputTail();
  EXPECT_TRUE(fs::is_symlink(job_ / "ZARODU.ini"));
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_FALSE(fs::exists(job_ / "ZARODU.ini.bak"));
}

// A folder in result.ini's place: the run writes its other files, and one
// box at its end names result.ini and the reason; the exit status says a
// result file is missing.
TEST_F(AutoExecuteQuitTest, AResultFileThatCannotBeWrittenIsNamedInABox) {
  fs::create_directory(job_ / "result.ini");
  const std::optional<int> status = RunProgram({"AutoExecuteQuit"});
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << "wait status " << *status << "\n"
                                                               << ProgramOutputTail();
  const std::string output = ReadFile(scratch_ / "program.txt");
  const size_t box = output.find("closed unanswered): These result files of the run could not be written:\n");
  ASSERT_NE(box, std::string::npos) << ProgramOutputTail();
  const size_t second = output.find('\n', box) + 1;
  const std::string named = output.substr(second, output.find('\n', second) - second);
  EXPECT_TRUE(named.starts_with("Cannot write ") && named.ends_with("/result.ini\" (rename: Is a directory)")) << named;
  EXPECT_TRUE(fs::is_directory(job_ / "result.ini"));
  EXPECT_EQ(FileNames(job_ / "log", std::regex(R"(MP_.*_PASS(\(\d+\))?\.log)")).size(), 4u);
  EXPECT_EQ(FileNames(job_ / "log", std::regex(R"(\d{8}_\d{3,5}\.txt)")).size(), 1u);
}

// Another user's link left in the job folder, at a name the program writes
// by its own choosing, to a file only root may read: the run's result, the
// settings file's backup, the station's record. The write is refused with a
// box naming the link, the exit status says the run did not end whole, and
// the file the link leads to keeps its bytes and its mode.
TEST_F(AutoExecuteQuitTest, AnotherUsersLinkAtAFileTheProgramWritesIsRefused) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  other_user::MakeClosed(job_);
  const fs::path secret = scratch_ / "secret";
  std::ofstream(secret) << "root only";
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  struct Case {
    const char* name;
    const char* told;  // what the box says before the link's sentence
  };
  for (const Case& c : {Case{"result.ini", "These result files of the run could not be written:\n"},
                        Case{"ZARODU.ini.bak", "START refused: the serial numbers could not be saved"},
                        Case{"peltrix.counters", "This station's record "}}) {
    SCOPED_TRACE(c.name);
    const fs::path link = job_ / c.name;
    fs::remove(link);
    ASSERT_TRUE(other_user::PlantLink(secret, link));
    const std::optional<int> status = RunProgram({"AutoExecuteQuit"});
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << "wait status " << *status << "\n"
                                                                 << ProgramOutputTail();
    const std::string output = ReadFile(scratch_ / "program.txt");
    const size_t box = output.find(c.told);
    ASSERT_NE(box, std::string::npos) << ProgramOutputTail();
    EXPECT_NE(output.find("\"" + link.string() + "\" is a symbolic link to \"" + secret.string() + "\"", box),
              std::string::npos)
        << ProgramOutputTail();
    EXPECT_EQ(ReadFile(secret), "root only");
    struct stat st {};
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(fs::is_symlink(link));
    fs::remove(link);
  }
}

// Before the run an empty file writable by all was left at the name of a
// lock file: the settings file's (the line's record goes in it), the
// program folder's, the daily logs' or the yield counts'; another user's,
// or the station user's own that others may write (they could hold it
// locked or rewrite the line's record in it). The run takes none of them:
// it says so naming the file, and nothing is written to it. The exit
// status says the run did not end whole, but for the yield counts, which
// the next write adds.
TEST_F(AutoExecuteQuitTest, ALockFileNotTheStationsOwnIsNotTaken) {
  other_user::MakeClosed(job_);
  other_user::MakeClosed(job_ / "log");
  const std::pair<fs::path, int> files[] = {{job_ / "ZARODU.ini.lock", 2},
                                            {job_ / "peltrix.lock", 2},
                                            {job_ / "log" / "DailyLog.lock", 2},
                                            {job_ / "log" / "ORVSSD.log.lock", 0}};
  // The yield counts' last: the runs it lets end give the line its record.
  for (const auto& [lockFile, exitStatus] : files) {
    for (const bool theirs : {false, true}) {
      if (theirs && !other_user::Available()) continue;
      SCOPED_TRACE(lockFile.filename().string() + (theirs ? ", another user's" : ", open to others' writes"));
      fs::remove(lockFile);
      if (theirs) {
        ASSERT_TRUE(other_user::LeaveFile(lockFile, "", 0666));
      } else {
        std::ofstream(lockFile).close();
        ASSERT_EQ(::chmod(lockFile.c_str(), 0666), 0);
      }
      const std::optional<int> status = RunProgram({"AutoExecuteQuit"});
      ASSERT_TRUE(status);
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == exitStatus) << "wait status " << *status << "\n"
                                                                            << ProgramOutputTail();
      const std::string why = theirs ? "\" belongs to user 1234" : "\" may be written by others (mode 0666)";
      EXPECT_NE(ReadFile(scratch_ / "program.txt").find("\"" + lockFile.string() + why), std::string::npos)
          << ProgramOutputTail();
      EXPECT_EQ(ReadFile(lockFile), "");
      fs::remove(lockFile);
    }
  }
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot << " for another user's";
}

// A station's folder snapshotted with hard links (as `cp -al` and backup
// tools make): its lock files, record and logs have two names each, and so
// do its settings file and that file's lock file where it has a settings
// file of its own. No one else could have made them in a folder no one else
// may write, so the station whose file the line's record names numbers on
// unasked, and writes its daily log, result and markers.
// The parameter: whether the station has a settings file of its own.
class HardLinkSnapshotTest : public AutoExecuteQuitTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HardLinkSnapshotTest, TheStationNumbersOn) {
  other_user::MakeClosed(job_);
  fs::path settings = job_ / "ZARODU.ini";
  std::vector<std::string> twoNames = {"peltrix.lock", "peltrix.counters", "log/DailyLog.lock", "log/ORVSSD.log.lock"};
  if (!GetParam()) {
    // The station linked to its line's file, as a line's stations are.
    settings = scratch_ / "line" / "ZARODU.ini";
    other_user::MakeClosed(settings.parent_path());
    fs::rename(job_ / "ZARODU.ini", settings);
    fs::create_symlink(settings, job_ / "ZARODU.ini");
  } else {
    twoNames.insert(twoNames.end(), {"ZARODU.ini", "ZARODU.ini.lock"});
  }
  std::optional<int> status = RunProgram({"AutoExecuteQuit"});
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << ProgramOutputTail();
  const fs::path snapshot = scratch_ / "snapshot";
  fs::create_directories(snapshot);
  ASSERT_EQ(std::system(("cp -al '" + job_.string() + "' '" + snapshot.string() + "/'").c_str()), 0);
  for (const std::string& name : twoNames) ASSERT_EQ(fs::hard_link_count(job_ / name), 2u) << name;
  status = RunProgram({"AutoExecuteQuit"});
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status << "\n"
                                                               << ProgramOutputTail();
  EXPECT_EQ(ReadFile(scratch_ / "program.txt").find("hard links"), std::string::npos) << ProgramOutputTail();
  EXPECT_EQ(FileNames(job_ / "log", std::regex(R"(MP_YJ000000000[5-8]_\d{8}_\d{6}_PASS\.log)")).size(), 4u);
  EXPECT_TRUE(fs::exists(job_ / "result.ini"));
  EXPECT_NE(ReadFile(settings).find("SerialNum=0000000009"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(AutoExecuteQuit, HardLinkSnapshotTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OwnSettingsFile" : "LinkedToTheLine";
                         });

// Where the station may not write what its start or START needs (its
// program folder, its log folder, the day's log), it ends or refuses before
// a number is handed out, saying so once with its mend alone on the last
// line; the mend pasted, the job runs. A folder the station may make no file
// in is one of its own without its write bit (root makes files whatever a
// folder's mode: those cases skip as root). The day's log a folder is made
// for now and 20 minutes on, so a run over midnight meets one too.
TEST_F(AutoExecuteQuitTest, WhereTheStationMayNotWriteItEndsOrRefusesWithTheMend) {
  const fs::path log = job_ / "log", logs = scratch_ / "logs";
  const std::string refusedStart =
      "START refused: the run could not write its drives' rows to its daily log. No drive was started and no number "
      "was used.\n";
  const auto takesNoFile = [](const fs::path& folder) {
    return "\"" + folder.string() + "\" takes no new file of this user's (Permission denied): let this user make files "
           "in it, run:\nchmod u+wx '" + folder.string() + "'\n";
  };
  const auto closed = [](const fs::path& folder) { ASSERT_EQ(::chmod(folder.c_str(), 0555), 0) << folder; };
  struct Case {
    const char* what;
    bool folderMode;  // made by a folder's mode, which root passes over
    std::function<void()> setUp;
    int exit;
    std::string told;
  };
  const Case cases[] = {
      {"a folder in the day's log's place", false,
       [&] {
         for (const auto ahead : {std::chrono::minutes(0), std::chrono::minutes(20)})
           fs::create_directories(log / DailyLogOfTheDay(ahead));
       },
       2, refusedStart + "Cannot write the day's log: \"" + (log / DailyLogOfTheDay()).string() +
              "\" is not a regular file (a folder).\nMove it aside, and the run writes the day's log anew, run:\nmv -nT '" +
              (log / DailyLogOfTheDay()).string() + "' '" + (log / DailyLogOfTheDay()).string() + ".moved'\n"},
      // After a run: its daily logs' lock file is there and the station's.
      {"a log folder the station may make no file in", true, [&] { closed(log); }, 2,
       refusedStart + "Cannot write the daily logs in \"" + log.string() + "\": " + takesNoFile(log)},
      {"a program folder the station may make no file in", true, [&] { closed(job_); }, 1,
       "Peltrix does not start: it makes its lock, its record, its logs and its results in its program folder, and " +
           takesNoFile(job_)},
      {"a log folder that cannot be made", true,
       [&] {
         fs::create_directories(logs);
         closed(logs);
         const std::string settings = ReadFile(job_ / "ZARODU.ini");
         std::ofstream(job_ / "ZARODU.ini", std::ios::binary | std::ios::trunc)
             << std::regex_replace(settings, std::regex("(^|\n)LogPath=[^\r\n]*"), "$1LogPath=" + (logs / "line3").string());
       },
       1, "Cannot create log directory. \"" + (logs / "line3").string() + "/\": Permission denied.\n" + takesNoFile(logs)},
  };
  bool skipped = false;
  for (const Case& c : cases) {
    if (c.folderMode && ::geteuid() == 0) {
      skipped = true;
      continue;
    }
    SCOPED_TRACE(c.what);
    c.setUp();
    const std::optional<std::string> numberBefore = IniValue(ReadFile(job_ / "ZARODU.ini"), "DeviceSetting", "SerialNum");
    std::optional<int> status = RunProgram({"AutoExecuteQuit"});
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.exit) << "wait status " << *status << "\n"
                                                                      << ProgramOutputTail();
    const std::string output = ReadFile(scratch_ / "program.txt");
    ASSERT_NE(output.find(c.told), std::string::npos) << c.told << "\n" << ProgramOutputTail();
    // The first box is the refusal's, and a start that ends shows no other.
    const size_t box = output.find("closed unanswered): ");
    if (box != std::string::npos) {
      EXPECT_EQ(output.find(c.told.substr(0, c.told.find('\n')), box), box + 20) << ProgramOutputTail();
    }
    if (c.exit == 1) {
      EXPECT_EQ(output.find("closed unanswered): ", box + 1), std::string::npos) << "a second box\n" << ProgramOutputTail();
    }
    EXPECT_EQ(output.find("ExecuteThread ####"), std::string::npos) << "a drive was started";
    EXPECT_EQ(IniValue(ReadFile(job_ / "ZARODU.ini"), "DeviceSetting", "SerialNum"), numberBefore);
    const std::string mend = printed_mend::PrintedMend(c.told);
    ASSERT_TRUE(printed_mend::Pasted(mend)) << mend;
    // The folder made for a run over midnight, where that is another day's.
    if (const fs::path later = log / DailyLogOfTheDay(std::chrono::minutes(20)); fs::is_directory(later))
      fs::remove(later);
    status = RunProgram({"AutoExecuteQuit"});
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "after " << mend << ": wait status " << *status
                                                                 << "\n" << ProgramOutputTail();
  }
  if (skipped) GTEST_SKIP() << "root makes files in a folder whatever its mode, so a folder it may not write is "
                               "made only for a plain user";
}

// A run killed while its daily log was being saved left the log's new text in
// the save's temporary file, in the log folder beside the program or in one
// LogPath names elsewhere (a share). The next start adds the line the log
// lacks to it and says so; that run's lines follow.
TEST_F(AutoExecuteQuitTest, TheLinesOfARunKilledInItsDailyLogSaveAreKeptAtTheNextStart) {
  const std::string saved = "  No.\t Port.\t     StartTime \t     EndTime \t SerialNumber\t WWN\tResult\tError code\t\r\n"
                            "000001\t000001\t2026/12/14 09:00:00\t2026/12/14 09:02:00\tSN01\t000000001\tPass\t\r\n";
  const std::string lost = "000002\t000002\t2026/12/14 09:10:00\t2026/12/14 09:12:00\tSN02\t000000001\tPass\t\r\n";
  const fs::path share = scratch_ / "share" / "line 3 logs";
  const struct {
    const char* where;
    fs::path folder;
    std::string logPath;  // as stored in the settings
  } cases[] = {{"beside the program", job_ / "log", "log"}, {"on a share", share, share.string()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    fs::create_directories(c.folder);
    const fs::path log = c.folder / DailyLogOfTheDay();
    std::ofstream(log, std::ios::binary) << saved;
    const fs::path leftover = log.parent_path() / ("." + log.filename().string() + ".tmpK1ll9d");
    std::ofstream(leftover, std::ios::binary) << saved + lost;

    // The settings as the last run saved them (its counters), LogPath set.
    const std::string settings = WithValues(ReadFile(job_ / "ZARODU.ini"), {{"LogPath", c.logPath}});
    std::ofstream(job_ / "ZARODU.ini", std::ios::binary | std::ios::trunc) << settings;
    const std::optional<int> status = RunProgram({"AutoExecuteQuit"});
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status << "\n"
                                                                 << ProgramOutputTail();
    EXPECT_FALSE(fs::exists(leftover));
    const std::string after = ReadFile(log);
    EXPECT_EQ(after.rfind(saved + lost, 0), 0u) << after;
    EXPECT_NE(ReadFile(scratch_ / "program.txt").find("the 1 result line it had not saved is now in \"" + log.string()),
              std::string::npos)
        << ProgramOutputTail();
  }
}

// A killed run's leftovers, bounded: one larger than any daily log's save
// (a sparse gibibyte) is never read or copied but stays where it is, named;
// and however many there are, the start tells them in one box.
TEST_F(AutoExecuteQuitTest, LeftoversOfKilledRunsAreBoundedAndToldInOneBox) {
  fs::create_directories(job_ / "log");
  const std::string header = "  No.\t Port.\t     StartTime \t     EndTime \t SerialNumber\t WWN\tResult\tError code\t\r\n";
  const fs::path large = job_ / "log" / ".20200101_000.txt.tmpB1gL0g";
  std::ofstream(large, std::ios::binary) << header;
  fs::resize_file(large, uint64_t{1} << 30);
  constexpr int kSmall = 200;
  for (int day = 1; day <= kSmall; ++day) {
    char name[40];
    std::snprintf(name, sizeof name, ".2020%02d%02d_000.txt.tmpSm4llA", 2 + day / 28, 1 + day % 28);
    std::ofstream(job_ / "log" / name, std::ios::binary)
        << header << "000001\t000001\t2020/01/01 09:00:00\t2020/01/01 09:02:00\tSN01\t000000001\tPass\t\r\n";
  }

  // With the program's log on, the box names it: every leftover is there.
  std::ofstream(job_ / "ZARODU.ini", std::ios::binary | std::ios::trunc) << WithValues(settingsBefore_, {{"DumpDBG", "1"}});
  const std::optional<int> status = RunProgram({"AutoExecuteQuit"});
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status << "\n"
                                                               << ProgramOutputTail();
  std::error_code ec;
  EXPECT_EQ(fs::file_size(large, ec), uint64_t{1} << 30) << "the large leftover is gone";
  EXPECT_FALSE(fs::exists(job_ / "log" / "20200101_000_unsaved-lines.txt"));
  const std::string output = ReadFile(scratch_ / "program.txt");
  size_t boxes = 0;
  for (const std::string& line : Lines(output))
    if (line.find("closed unanswered") != std::string::npos && line.find("being saved") != std::string::npos) ++boxes;
  EXPECT_EQ(boxes, 1u) << ProgramOutputTail();
  const std::string told = "Runs were ended while their daily logs were being saved: " + std::to_string(kSmall + 1) +
                           " of their temporary files are in ";
  EXPECT_NE(output.find(told), std::string::npos) << ProgramOutputTail();
  EXPECT_NE(output.find(std::to_string(kSmall) + " now have their result lines in their logs:"), std::string::npos)
      << ProgramOutputTail();
  EXPECT_NE(output.find("1 is left as it is:\n- its temporary file cannot be read (\"" + large.string() +
                        "\" has 1073741824 bytes"),
            std::string::npos)
      << ProgramOutputTail();
  const fs::path log = job_ / "DebugViewLog.txt";
  EXPECT_NE(output.find("\nThe program's log \"" + log.string() + "\" names every one."), std::string::npos)
      << ProgramOutputTail();
  size_t named = 0;
  for (const std::string& line : Lines(ReadFile(log)))
    if (line.find("A daily log's save was ended") != std::string::npos) ++named;
  EXPECT_EQ(named, static_cast<size_t>(kSmall + 1));
}

}  // namespace
