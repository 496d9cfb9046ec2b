// A line of stations as an administrator keeps it: runs (some cut short in
// their save, some killed once their drives were kept and before their
// daily log, some whose daily log could not be written), editors through
// links, edits in the share under its lock, cp -a and cp -al of a station,
// of the share and of the whole line, a plain cp of the line's file to a
// station the moves do not relink, restores, moves of a station, of the
// line and of the share, relinks. The administrator does what each refusal
// says: pastes the command on its last line, or sets the counters the box
// names and answers Yes; where a copy's numbers may meet the line's, at
// times gives it a serial mask of its own and makes it a line of its own at
// the box. Each station starts and runs in this process in turn (its
// program folder switched), as a program started anew would. The oracle is
// the rule alone: no serial number handed out twice across every station
// and every copy, no pasted command removes the line's file or its lock
// file (the line's record), and every drive of a run that ended before its
// daily log held it has a row in a daily log of its station or of a copy of
// it, or was named at a start of one of them. PELTRIX_LINE_SEED replays a
// run's choices.
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "../WriteSteps.h"
#include "../settings/SectionsTestFixture.h"
#include "base/ReportText.h"
#include "platform/FileLock.h"
#include "platform/ProgramFolder.h"
#include "platform/WriteFaults.h"
#include "run/production/PanelArrays.h"
#include "run/production/RunJournal.h"
#include "run/production/RunResultFiles.h"
#include "run/production/StaleSaves.h"
#include "settings/SerialCounters.h"

namespace {

namespace fs = std::filesystem;

std::string Text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// `text` with [DeviceSetting] `key` set to `value` (a line that holds it).
std::string WithValue(std::string text, const std::string& key, const std::string& value) {
  const size_t at = text.find("\r\n" + key + "=");
  if (at == std::string::npos) return text;
  const size_t end = text.find("\r\n", at + 2);
  return text.replace(at + 2, end - at - 2, key + "=" + value);
}

// Written as an editor or sed -i writes: a new file renamed into place
// (through a link, the link becomes a file).
void WriteAsEditor(const fs::path& file, const std::string& text) {
  const fs::path fresh = file.parent_path() / ".editor";
  std::ofstream(fresh, std::ios::binary) << text;
  fs::rename(fresh, file);
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }
std::string Q(const fs::path& path) { return "'" + path.string() + "'"; }

struct Inode {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const Inode&) const = default;
};
std::optional<Inode> InodeOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return Inode{st.st_dev, st.st_ino};
}

// How a run ends: whole, refused by its save cut short, killed once its
// drives were kept and before its daily log holds them, or with its daily
// log's save cut short.
enum class RunEnd { Whole, SaveCutShort, KilledAtJournal, LogSaveCutShort };

// The serial numbers in a daily log's rows (the fifth column) of every log
// in `folder`.
std::set<std::string> SerialsInRows(const fs::path& folder) {
  std::set<std::string> serials;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().extension() != ".txt") continue;
    std::istringstream in(Text(entry.path()));
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> fields;
      std::istringstream row(line);
      for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
      if (fields.size() > 4) serials.insert(fields[4]);
    }
  }
  return serials;
}

class GeneratedLineTest : public SectionsTest {
 protected:
  fs::path world() const { return tmp / "world"; }
  fs::path LineFile() const { return share_ / "ZARODU.ini"; }

  // The stations' folders: every folder under the world with a settings file
  // beside a log of its numbers (copies of stations included).
  std::vector<fs::path> Stations() const {
    std::vector<fs::path> found;
    for (auto it = fs::recursive_directory_iterator(world()); it != fs::recursive_directory_iterator(); ++it)
      if (it->is_directory() && fs::exists(it->path() / "numbers.txt")) found.push_back(it->path());
    std::sort(found.begin(), found.end());
    return found;
  }

  // The highest counters every station keeps in its record, as README's
  // grep finds them (one product here).
  std::pair<std::string, std::string> HighestKept() const {
    std::string serial = "0000000001", uid = "000000001";
    for (const fs::path& station : Stations()) {
      std::istringstream in(Text(station / "peltrix.counters"));
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("SerialNum=", 0) == 0 && line.size() == 20) serial = std::max(serial, line.substr(10));
        if (line.rfind("UID=", 0) == 0 && line.size() == 13) uid = std::max(uid, line.substr(4));
      }
    }
    return {serial, uid};
  }

  // `file` edited in its folder under its lock, as README says
  // (flock ZARODU.ini.lock sed -i ...): [DeviceSetting] keys set.
  void EditUnderLock(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& values) {
    const fs::path behind = fs::canonical(file);
    const fs::path lockFile = platform::FileLock::LockFileOf(behind);
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    std::string text = Text(behind);
    for (const auto& [key, value] : values) text = WithValue(text, key, value);
    WriteAsEditor(behind, text);
    ::close(fd);
  }
  void SetCounters(const fs::path& file, const std::string& serial, const std::string& uid) {
    EditUnderLock(file, {{"SerialNum", serial}, {"UID", uid}});
  }

  // Pastes a command a box printed; the line's file and record stay.
  void Paste(const std::string& command) {
    const std::optional<Inode> lock = InodeOf(platform::FileLock::LockFileOf(LineFile()));
    ASSERT_TRUE(Shell(command)) << command;
    EXPECT_TRUE(fs::exists(LineFile())) << "the mend removed the line's file: " << command;
    EXPECT_EQ(InodeOf(platform::FileLock::LockFileOf(LineFile())), lock) << "the mend removed the line's record: " << command;
    ++pasted_;
  }

  // Which station folders `station` is or was copied from, its own last.
  static std::vector<std::string> Lineage(const fs::path& station) {
    std::vector<std::string> lineage;
    std::istringstream in(Text(station / "lineage"));
    for (std::string id; in >> id;) lineage.push_back(id);
    return lineage;
  }
  // Written anew and renamed into place: a hard-linked copy's is its own.
  void GiveLineage(const fs::path& station, std::vector<std::string> lineage) {
    lineage.push_back("station" + std::to_string(++stationIds_));
    std::ofstream out(station / ".lineage");
    for (const std::string& id : lineage) out << id << "\n";
    out.close();
    fs::rename(station / ".lineage", station / "lineage");
  }

  // The program started at `station`, as it starts before any run; the
  // serial numbers its boxes name, with the station they were named at.
  void Start(const fs::path& station) {
    platform::SetProgramFolder(station);
    const fs::path log = station / "log";
    fs::create_directories(log);
    RemoveStaleSaves({log, log / ""}, [&](const platform::Notice& notice) {
      if (std::getenv("PELTRIX_LINE_VERBOSE")) std::cout << "== " << station << " started:\n" << notice.text << std::endl;
      static const std::regex drive(R"(([^ ,]+) \(port [0-9]+\))");
      const std::vector<std::string> lineage = Lineage(station);
      for (std::sregex_iterator it(notice.text.begin(), notice.text.end(), drive), end; it != end; ++it)
        named_.push_back({{lineage.begin(), lineage.end()}, (*it)[1]});
    });
  }

  // The drives of a run kept before they start, as the run keeps them,
  // each START at a minute of its own.
  NumberedRun KeepRun(const fs::path& station, const std::vector<std::string>& serials) {
    const int minute = startMinutes_++;
    NumberedRun run{FormatText("2026/12/18 %02d:%02d:00", minute / 60 % 24, minute % 60), station / "log" / "", {}};
    for (size_t port = 0; port < serials.size(); ++port)
      run.drives.push_back({static_cast<int>(port), serials[port], "5000" + std::to_string(port)});
    EXPECT_TRUE(KeepNumberedRun(run));
    return run;
  }
  // The run's end: its rows in the daily log, and the run forgotten once
  // they are there, as the window's run ends. Whether they are.
  static bool WriteRows(const NumberedRun& run) {
    const auto records = std::make_unique<PortDevInfo_t[]>(MAX_PORT_NUM);
    RunResultInput in;
    in.logFolder = run.logFolder;
    in.resultIni = platform::ProgramFolder() / "result.ini";
    in.dailyLogBase = run.logFolder.string() + "20261218";
    in.runStartTime = run.start + "\t";
    in.end = {2026, 12, 18, std::stoi(run.start.substr(11, 2)), std::stoi(run.start.substr(14, 2)), 30};
    in.totalCount = in.portConnectedNum = static_cast<int32_t>(run.drives.size());
    for (const NumberedDrive& drive : run.drives) {
      PortDevInfo_t& rec = records[drive.port];
      CopyTextField(rec.sSN, drive.serial, "sSN");
      CopyTextField(rec.sWWN, drive.wwn, "sWWN");
      rec.nExecuteStatus = STATUS_PASS;
      in.ports.push_back(drive.port);
    }
    const RunResultOutcome out = WriteRunResultFiles(in, records.get());
    if (out.logWritten) ForgetNumberedRun();
    return out.logWritten;
  }

  // A station's program started and START pressed, as the administrator
  // answers: true when it numbered.
  bool Run(const fs::path& station, RunEnd how) {
    Start(station);
    for (int attempt = 0; attempt < 4; ++attempt) {
      platform::SetProgramFolder(station);
      IniResetAll();
      ClearSettingsRecords();
      ForgetSettingsLoad();
      const fs::path named = station / "ZARODU.ini";
      if (!ReadIni(named.string())) return false;
      AP_INIState.bSNDecimal = 1;
      AP_INIState.iSNLength = 13;
      GiveFileItsLine(named);
      std::optional<settings::CountersConfirmed> yes;
      if (asked_ && asked_->first == named) yes.emplace(settings::ConfirmCountersBelowFile(asked_->second));
      asked_.reset();
      const CounterHold hold = HoldCountersOfFile(named);
      if (!hold.result) {
        if (!Answer(named, hold)) return false;
        continue;
      }
      const std::string taken = TEXT_OF_SERIAL();
      const uint64_t first = std::stoull(taken);
      char next[16];
      std::snprintf(next, sizeof next, "%010llu", static_cast<unsigned long long>(first + 4));
      std::memset(AP_INIState.SerialNum, 0, sizeof AP_INIState.SerialNum);
      std::memcpy(AP_INIState.SerialNum, next, 10);
      if (how == RunEnd::SaveCutShort) {
        const platform::ScopedWriteFault full(ENOSPC, "ZARODU.ini", write_steps::kEvery[runs_ % 4].step);
        ++runs_;
        return !SaveINIToFile(named.string()) && false;
      }
      if (!SaveINIToFile(named.string())) return false;
      std::ofstream log(station / "numbers.txt", std::ios::app);
      ++runs_;
      // A serial number is its mask's fixed characters and its counter; the
      // masks given here differ in their first.
      const std::string mask(AP_INIState.SerialNum_String, strnlen(AP_INIState.SerialNum_String, sizeof AP_INIState.SerialNum_String));
      std::vector<std::string> serials;
      for (uint64_t n = first; n < first + 4; ++n) serials.push_back(mask + ":" + std::to_string(n));
      for (const std::string& serial : serials) log << "run" << seed_ << "-" << runs_ << " " << serial << "\n";
      numbered_ += 4;
      const NumberedRun kept = KeepRun(station, serials);
      if (how == RunEnd::Whole) {
        EXPECT_TRUE(WriteRows(kept));
      } else if (how == RunEnd::LogSaveCutShort) {
        const platform::ScopedWriteFault full(ENOSPC, "20261218_", write_steps::kEvery[logSaves_++ % 4].step);
        EXPECT_FALSE(WriteRows(kept));
      }
      if (how != RunEnd::Whole) withoutRows_.push_back({Lineage(station).back(), serials});
      if (std::getenv("PELTRIX_LINE_VERBOSE"))
        std::cout << "== run " << runs_ << " at " << station << " numbered " << first << " from " << fs::canonical(named)
                  << (yes ? " after a Yes" : "") << (how == RunEnd::Whole ? "" : ", its rows not written") << std::endl;
      return true;
    }
    return false;
  }
  std::string TEXT_OF_SERIAL() const { return std::string(AP_INIState.SerialNum, strnlen(AP_INIState.SerialNum, 11)); }

  // What the administrator does with a refusal: the command on its last
  // line pasted, or the counters set as the box says and Yes answered at
  // the next START. False when the box leaves nothing to do.
  bool Answer(const fs::path& named, const CounterHold& hold) {
    const std::string& told = hold.result.message;
    if (std::getenv("PELTRIX_LINE_VERBOSE")) std::cout << "== " << named << " refused:\n" << told << std::endl;
    const size_t from = told.rfind('\n', told.size() >= 2 ? told.size() - 2 : 0);
    std::string last = told.substr(from == std::string::npos ? 0 : from + 1);
    if (!last.empty() && last.back() == '\n') last.pop_back();
    // Every other time, a copy that may not be a line of its own yet is
    // given a serial mask of its own first, as the box says, then made one.
    if (told.find("serial numbers may meet the line's") != std::string::npos && (seed_ + runs_ + pasted_) % 2 == 0) {
      const int own = ownLines_++;
      const std::string mask = "Z" + std::string(1, static_cast<char>('A' + own / 26 % 26)) +
                               std::string(1, static_cast<char>('A' + own % 26)) + "_";
      EditUnderLock(named, {{"SerialString", mask}});
      EXPECT_NE(Text(named).find("\r\nSerialString=" + mask + "\r\n"), std::string::npos);
      ownMask_.insert(named);
      return true;
    }
    if (ownMask_.count(named) && !hold.below.empty() &&
        settings::BelowHandedOutQuestion(hold.below).find("as a line of its own?") != std::string::npos) {
      ownMask_.erase(named);
      ++yeses_;
      asked_.emplace(named, hold.below);
      return true;
    }
    for (const char* mend : {"ln -s", "mv '", "rm -f '"})
      if (last.rfind(mend, 0) == 0) {
        Paste(last);
        return true;
      }
    if (hold.below.empty()) return false;
    const std::string question = settings::BelowHandedOutQuestion(hold.below);
    if (question.find("Move line") != std::string::npos) return false;  // nothing was moved on purpose
    if (question.find("as a line of its own?") != std::string::npos) {
      return false;  // answered above, once its mask is its own
    } else if (hold.below.line) {
      const auto [serial, uid] = HighestKept();
      SetCounters(named, serial, uid);
    } else {
      // A counter set back: the line's next numbers typed, as the box says.
      const auto [serial, uid] = HighestKept();
      SetCounters(named, serial, uid);
      return true;
    }
    ++yeses_;
    asked_.emplace(named, hold.below);
    // The counters set since: the question is asked anew with them.
    platform::SetProgramFolder(named.parent_path());
    const CounterHold again = HoldCountersOfFile(named);
    if (again.result) {
      asked_.reset();
      return true;
    }
    asked_.emplace(named, again.below);
    return !again.below.empty();
  }

  void NewStation(const fs::path& folder) {
    fs::create_directories(folder);
    fs::create_symlink(LineFile(), folder / "ZARODU.ini");
    std::ofstream(folder / "numbers.txt");
    GiveLineage(folder, {});
  }
  // Every station linked to the line's file, as README's loop does; a
  // station given a plain copy of the line's file is one the administrator
  // does not know of, and keeps its copy until a box's command links it.
  void RelinkAll() {
    for (const fs::path& station : Stations())
      if (!fs::exists(station / kUnlinked) || fs::is_symlink(station / "ZARODU.ini")) {
        ASSERT_TRUE(Shell("ln -sf " + Q(LineFile()) + " " + Q(station / "ZARODU.ini")));
      }
  }
  static constexpr const char* kUnlinked = "unlinked";

  fs::path share_;
  uint64_t seed_ = 0;
  int runs_ = 0, numbered_ = 0, pasted_ = 0, yeses_ = 0, ownLines_ = 0;
  std::optional<std::pair<fs::path, settings::CountersBelowFile>> asked_;
  std::set<fs::path> ownMask_;  // given a mask of its own, to be made a line of its own
  int stationIds_ = 0, startMinutes_ = 0, logSaves_ = 0;
  // A run that ended before its daily log held its drives.
  struct RunWithoutRows {
    std::string station;  // the last of its lineage
    std::vector<std::string> serials;
  };
  std::vector<RunWithoutRows> withoutRows_;
  struct Named {
    std::set<std::string> lineage;  // of the station that named it
    std::string serial;
  };
  std::vector<Named> named_;
};

TEST_F(GeneratedLineTest, NoNumberTwiceAndNoMendRemovesTheLinesFileOrRecord) {
  const char* given = std::getenv("PELTRIX_LINE_SEED");
  seed_ = given ? std::strtoull(given, nullptr, 10) : std::random_device{}();
  std::cout << "PELTRIX_LINE_SEED=" << seed_ << std::endl;
  SCOPED_TRACE("PELTRIX_LINE_SEED=" + std::to_string(seed_));
  std::mt19937_64 random(seed_);
  const auto pick = [&random](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };

  share_ = world() / "line" / "share";
  fs::create_directories(share_);
  ASSERT_TRUE(ReadIni(LineFile().string()));
  ASSERT_TRUE(SaveINIToFile(LineFile().string()));
  fs::remove(platform::FileLock::LockFileOf(LineFile()));
  const size_t stations = 3 + pick(4);
  for (size_t i = 1; i <= stations; ++i) NewStation(world() / "line" / ("st" + std::to_string(i)));
  ASSERT_TRUE(Run(Stations().front(), RunEnd::Whole));
  // How a run ends is drawn on a stream of its own: a seed's other steps
  // stay as they were.
  std::mt19937_64 kills(~seed_);

  int copies = 0;
  std::vector<fs::path> backups;
  std::map<std::string, int> steps;
  constexpr int kSteps = 120;
  for (int step = 0; step < kSteps; ++step) {
    const std::vector<fs::path> all = Stations();
    const fs::path station = all[pick(all.size())];
    const std::string n = std::to_string(++copies);
    const size_t what = pick(18);
    if (std::getenv("PELTRIX_LINE_VERBOSE")) std::cout << "== step " << step << ": " << what << " " << station << std::endl;
    switch (what) {
      case 0: case 1: case 2: case 3: case 4:
        if (const uint64_t end = kills() % 12; end < 2) {
          steps["run killed at its journal"]++;
          Run(station, RunEnd::KilledAtJournal);
        } else if (end == 2) {
          steps["run whose daily log's save is cut short"]++;
          Run(station, RunEnd::LogSaveCutShort);
        } else {
          steps["run"]++;
          Run(station, RunEnd::Whole);
        }
        break;
      case 5:
        steps["run cut short in its save"]++;
        Run(station, RunEnd::SaveCutShort);
        break;
      case 6: {
        steps["editor through a link"]++;
        const fs::path file = station / "ZARODU.ini";
        WriteAsEditor(file, WithValue(Text(file), "TimeOut", std::to_string(5 + pick(9))));
        break;
      }
      case 7:
        steps["edit in the share under its lock"]++;
        EditUnderLock(LineFile(), {{"TimeOut", std::to_string(5 + pick(9))}});
        break;
      case 8:
        steps["cp -a of a station"]++;
        ASSERT_TRUE(Shell("cp -a " + Q(station) + " " + Q(station.string() + ".copy" + n)));
        GiveLineage(station.string() + ".copy" + n, Lineage(station));
        break;
      case 9:
        steps["cp -al of a station"]++;
        ASSERT_TRUE(Shell("cp -al " + Q(station) + " " + Q(station.string() + ".snap" + n)));
        GiveLineage(station.string() + ".snap" + n, Lineage(station));
        break;
      case 10:
        steps["cp -al of the share"]++;
        ASSERT_TRUE(Shell("cp -al " + Q(share_) + " " + Q(share_.string() + ".snap" + n)));
        break;
      case 11:
        steps["cp -a of the share (a backup)"]++;
        backups.push_back(world() / "backups" / n);
        fs::create_directories(backups.back().parent_path());
        ASSERT_TRUE(Shell("cp -a " + Q(share_) + " " + Q(backups.back())));
        break;
      case 12:
        if (backups.empty()) break;
        steps["restore of the share, counters set as README says"]++;
        ASSERT_TRUE(Shell("cp -a " + Q(backups[pick(backups.size())]) + "/. " + Q(share_)));
        SetCounters(LineFile(), HighestKept().first, HighestKept().second);
        break;
      case 13:
        steps["move of a station"]++;
        fs::rename(station, station.string() + ".moved" + n);
        break;
      case 14: {
        steps["move of the line, relinked"]++;
        const fs::path line = share_.parent_path(), moved = world() / ("line" + n);
        fs::rename(line, moved);
        share_ = moved / share_.filename();
        RelinkAll();
        break;
      }
      case 16: {
        // A station that held the line's file itself, copied whole (cp -a).
        steps["cp -a of a station that holds the line's file"]++;
        const fs::path copy = world() / ("holder" + n);
        ASSERT_TRUE(Shell("mkdir " + Q(copy) + " && cp -a " + Q(LineFile()) + " " +
                          Q(platform::FileLock::LockFileOf(LineFile())) + " " + Q(copy) + " && cp -a " +
                          Q(station / "peltrix.counters") + " " + Q(station / "numbers.txt") + " " + Q(copy) +
                          " 2>/dev/null; test -f " + Q(copy / "numbers.txt") + " || touch " + Q(copy / "numbers.txt")));
        GiveLineage(copy, {});
        break;
      }
      case 17: {
        // A plain copy of the line's file at a station of its own (cp), made
        // before the line moved (mv): it names where the line's file was.
        // The line numbers on where it went, the copy's START comes, and the
        // line numbers on again.
        steps["cp of the line's file to a station, then a move of the line"]++;
        const fs::path copy = world() / ("plain" + n);
        fs::create_directories(copy);
        ASSERT_TRUE(Shell("cp " + Q(LineFile()) + " " + Q(copy / "ZARODU.ini")));
        std::ofstream(copy / "numbers.txt");
        std::ofstream(copy / kUnlinked);
        GiveLineage(copy, {});
        const fs::path line = share_.parent_path(), moved = world() / ("line" + n);
        fs::rename(line, moved);
        share_ = moved / share_.filename();
        RelinkAll();
        fs::path linked = station;
        for (const fs::path& at : Stations())
          if (!fs::is_symlink(linked / "ZARODU.ini")) linked = at;
        for (const fs::path& at : {linked, copy, linked}) Run(at, RunEnd::Whole);
        break;
      }
      case 15: {
        steps["move of the share, relinked"]++;
        const fs::path moved = share_.parent_path() / ("share" + n);
        fs::rename(share_, moved);
        share_ = moved;
        RelinkAll();
        break;
      }
    }
    if (HasFatalFailure()) return;
  }

  // Every number once, whichever copy's log holds it.
  std::map<std::string, std::set<std::string>> runsOf;
  for (const fs::path& station : Stations()) {
    std::istringstream in(Text(station / "numbers.txt"));
    for (std::string run, number; in >> run >> number;) runsOf[number].insert(run);
  }
  std::string twice;
  for (const auto& [number, runs] : runsOf)
    if (runs.size() > 1) twice += " " + number;
  EXPECT_EQ(twice, "") << "numbers handed out twice";

  // Every station and copy started once more: the drives of each run that
  // ended before its daily log held them have rows in a daily log of the
  // station they ran at or of a copy of it, or were named at a start of one
  // of them.
  for (const fs::path& station : Stations()) Start(station);
  std::string untold;
  for (const RunWithoutRows& run : withoutRows_)
    for (const std::string& serial : run.serials) {
      bool told = false;
      for (const Named& named : named_) told |= named.serial == serial && named.lineage.contains(run.station);
      for (const fs::path& station : Stations()) {
        const std::vector<std::string> lineage = Lineage(station);
        told |= std::find(lineage.begin(), lineage.end(), run.station) != lineage.end() &&
                SerialsInRows(station / "log").contains(serial);
      }
      if (!told) untold += " " + serial + " (" + run.station + ")";
    }
  EXPECT_EQ(untold, "") << "drives of runs killed or unlogged neither in a daily log nor named";
  std::cout << "steps:";
  for (const auto& [name, count] : steps) std::cout << " " << name << " " << count << ";";
  std::cout << "\n" << runs_ << " runs, " << numbered_ << " numbers, " << pasted_ << " commands pasted, " << yeses_
            << " Yes answered, " << ownLines_ << " lines of their own, " << withoutRows_.size() << " runs without rows, "
            << named_.size() << " drives named at starts" << std::endl;
  EXPECT_GT(numbered_, 0);
}

}  // namespace
