#include "run/settings/LayoutFiles.h"

#include <cstdint>
#include <functional>
#include <sstream>
#include <vector>

#include "base/LockWait.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/ProfileIni.h"
#include "platform/FileLock.h"
#include "platform/LogFile.h"
#include "platform/Paths.h"
#include "platform/TestStops.h"

std::optional<PanelPlace> ParsePanelPlace(const std::string& text) {
  if (text == "NULL") return std::nullopt;
  std::istringstream in(text);
  std::string word;
  PanelPlace place;
  if (!(in >> word >> place.left >> word >> place.top >> word >> place.width >> word >> place.height))
    return std::nullopt;
  return place;
}

std::string FormatPanelPlace(const PanelPlace& place) {
  return "Left " + std::to_string(place.left) + " Top " + std::to_string(place.top) + " Width " +
         std::to_string(place.width) + " Height " + std::to_string(place.height);
}

namespace {

// The yield counts as this program last read ORVSSD.log or wrote it: the
// record's counters less these are the runs booked here since. Another copy
// of the program may book into the same file meanwhile (two copies on one
// folder), so a write adds those runs to what the file holds then.
struct YieldCounts {
  uint32_t total = 0, pass = 0;
};
YieldCounts gYieldBase;

bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}

// A file that could not be read at start: what it holds is unknown, so this
// run never writes over it.
class UnreadAtStart {
 public:
  void Set(const std::filesystem::path& path) { path_ = path; }
  void Reset() { path_.reset(); }
  bool Holds(const std::filesystem::path& path) const { return path_ && (path == *path_ || IsSameFile(path, *path_)); }

 private:
  std::optional<std::filesystem::path> path_;
};
UnreadAtStart gUnreadCounters, gUnreadStyle;

platform::WriteResult Refused(const std::filesystem::path& path, const std::string& why) {
  return platform::WriteResult{false, "Cannot write " + platform::Quoted(path) + ": " + why};
}

platform::WriteResult KeptFileRefusal(const std::filesystem::path& path, const char* what) {
  return Refused(path, std::string("it could not be read at start, so the ") + what + " it holds are kept");
}

// Something that cannot be read now (a folder, a named pipe, a file grown
// past the limit) is never replaced by a file of ours.
platform::WriteResult UnreadableNowRefusal(const std::filesystem::path& path, const TIniFile& ini) {
  return Refused(path, "it cannot be read (" + ini.LoadError() + "), so it is not written over");
}

constexpr const char* kCounterSection = "TestRecord";

// A stored counter: decimal digits whose value fits the 32 bits it is kept
// in. Nothing for anything else.
std::optional<uint32_t> CounterValue(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// The counter, 0 when missing or bad; either is added to `bad`, since a
// file that is there always holds both counters when this program wrote it.
uint32_t ReadCounter(const TIniFile& ini, const char* key, std::vector<std::string>& bad) {
  const std::string name = std::string("[") + kCounterSection + "] " + key;
  if (!ini.ValueExists(kCounterSection, key)) {
    bad.push_back("no " + name);
    return 0;
  }
  const std::string text = ini.ReadString(kCounterSection, key, "");
  if (const std::optional<uint32_t> value = CounterValue(text)) return *value;
  bad.push_back(name + "=" + text.substr(0, 40));
  return 0;
}

platform::Notice LoggedWarning(const std::string& text) {
  MptDbgPrint("%s", text.c_str());
  return platform::Notice{platform::MessageKind::Warning, "Warning", text};
}

platform::Notice UnreadableCountersNotice(const std::filesystem::path& orvssdLog, const std::string& why) {
  gUnreadCounters.Set(orvssdLog);
  return LoggedWarning("The counters file cannot be read: " + why +
                         ".\nThe counters start from 0 and are not saved over that file while the program runs; "
                         "mend or remove it and start the program again.\n");
}

platform::Notice MendedCountersNotice(const std::filesystem::path& orvssdLog, const std::vector<std::string>& bad) {
  std::string text = "The counters in " + platform::Quoted(orvssdLog) + " are missing or not numbers from 0 to 4294967295: ";
  for (size_t i = 0; i < bad.size(); ++i) text += (i ? ", " : "") + bad[i];
  text += ".\nThey start again from 0; the file as it is now is kept as " + orvssdLog.filename().string() +
          ".<date>-<time>.orig before it is next written.\n";
  return LoggedWarning(text);
}

uint32_t AddedUpToTop(uint32_t counter, uint32_t more) {
  return more > UINT32_MAX - counter ? UINT32_MAX : counter + more;
}

// How long a booking waits for another copy's write of the counters.
constexpr uint32_t kCountersLockWaitMs = 2000;

// Writes the counts `counted` makes of those the file holds now, under the
// file's lock (FileLock: ORVSSD.log.lock beside it), so no other copy
// writes between the read and the rename. A file whose counters are missing
// or no numbers now (they count as 0) is kept as .orig before it changes.
// Once written, the record and the base are the file's counts; a write that
// fails keeps the runs booked since in the record for the next one.
platform::WriteResult WriteCounts(const std::filesystem::path& orvssdLog,
                                  const std::function<YieldCounts(const YieldCounts& inFile)>& counted) {
  if (gUnreadCounters.Holds(orvssdLog)) return KeptFileRefusal(orvssdLog, "counters");
  const platform::FileLock lock = platform::FileLock::TakeRefusingLinks(orvssdLog, LoggedLockWait(orvssdLog, kCountersLockWaitMs));
  if (lock.GetState() == platform::FileLock::State::Busy)
    return Refused(orvssdLog, "the runs are added at the next write. " +
                                  lock.HeldText({"a second copy on this folder, as it writes them", "the next write",
                                                 kCountersLockWaitMs}));
  if (lock.GetState() == platform::FileLock::State::Failed) return Refused(orvssdLog, lock.Error());
  TIniFile ini(orvssdLog, kLayoutFileLimit);
  if (ini.LoadStatus() == platform::ReadStatus::Unreadable) return UnreadableNowRefusal(orvssdLog, ini);
  std::vector<std::string> bad;
  YieldCounts inFile;
  if (ini.LoadStatus() == platform::ReadStatus::Ok)
    inFile = {ReadCounter(ini, "TotalTestCount", bad), ReadCounter(ini, "NumberOfPass", bad)};
  const std::string before = ini.Text();
  const YieldCounts now = counted(inFile);
  platform::StopHereForTests("yield-counts-read");
  ini.WriteString(kCounterSection, "TotalTestCount", std::to_string(now.total));
  ini.WriteString(kCounterSection, "NumberOfPass", std::to_string(now.pass));
  if (std::string read; !bad.empty() && ini.Text() != before &&
                        platform::ReadWholeFile(orvssdLog, read, nullptr, kLayoutFileLimit) == platform::ReadStatus::Ok) {
    std::filesystem::path copy;
    if (platform::WriteResult kept = platform::KeepOriginalCopy(orvssdLog, read, &copy); !kept)
      return Refused(orvssdLog, "the file as it was read could not be kept (" + kept.error + ")");
    MptDbgPrint("The counters file as it was read is kept as %s\n", copy.string().c_str());
  }
  if (ini.Modified())
    if (platform::WriteResult written = platform::WriteLogFileAtomically(orvssdLog, ini.Text()); !written)
      return written;
  platform::StopHereForTests("yield-counts-written");
  gYieldBase = now;
  AP_INIState.totalCount = now.total;
  AP_INIState.passCount = now.pass;
  return {true, {}};
}

}  // namespace

platform::WriteResult SaveStyleFile(const std::filesystem::path& styleFile, const PanelPlace (&panels)[kStylePanels],
                                    const PanelPlace& window) {
  if (gUnreadStyle.Holds(styleFile)) return KeptFileRefusal(styleFile, "panel places");
  TIniFile style(styleFile, kLayoutFileLimit);
  if (style.LoadStatus() == platform::ReadStatus::Unreadable) return UnreadableNowRefusal(styleFile, style);
  style.EraseSection("Style");
  for (int n = 0; n < kStylePanels; ++n)
    style.WriteString("Style", "PortPanel" + std::to_string(n), FormatPanelPlace(panels[n]));
  style.WriteInteger("Main", "Left", window.left);
  style.WriteInteger("Main", "Top", window.top);
  style.WriteInteger("Main", "Width", window.width);
  style.WriteInteger("Main", "Height", window.height);
  return style.UpdateFile();
}


std::optional<platform::Notice> ReadYieldCounters(const std::filesystem::path& orvssdLog) {
  gUnreadCounters.Reset();
  AP_INIState.totalCount = 0;
  AP_INIState.passCount = 0;
  gYieldBase = {};
  const TIniFile ini(orvssdLog, kLayoutFileLimit);
  if (ini.LoadStatus() == platform::ReadStatus::Missing) return std::nullopt;  // the first write makes it
  if (ini.LoadStatus() == platform::ReadStatus::Unreadable) return UnreadableCountersNotice(orvssdLog, ini.LoadError());
  std::vector<std::string> bad;
  AP_INIState.totalCount = ReadCounter(ini, "TotalTestCount", bad);
  AP_INIState.passCount = ReadCounter(ini, "NumberOfPass", bad);
  gYieldBase = {AP_INIState.totalCount, AP_INIState.passCount};
  if (bad.empty()) return std::nullopt;
  return MendedCountersNotice(orvssdLog, bad);
}

platform::WriteResult WriteYieldCounters(const std::filesystem::path& orvssdLog) {
  return WriteCounts(orvssdLog, [](const YieldCounts& inFile) {
    const auto booked = [](uint32_t now, uint32_t base) { return now > base ? now - base : 0u; };
    return YieldCounts{AddedUpToTop(inFile.total, booked(AP_INIState.totalCount, gYieldBase.total)),
                       AddedUpToTop(inFile.pass, booked(AP_INIState.passCount, gYieldBase.pass))};
  });
}

platform::WriteResult ResetYieldCounters(const std::filesystem::path& orvssdLog) {
  AP_INIState.totalCount = AP_INIState.passCount = 0;
  gYieldBase = {};
  return WriteCounts(orvssdLog, [](const YieldCounts&) { return YieldCounts{}; });
}

TIniFile ReadStyleFile(const std::filesystem::path& styleFile, std::optional<platform::Notice>& unread) {
  gUnreadStyle.Reset();
  unread.reset();
  TIniFile style(styleFile, kLayoutFileLimit);
  if (style.LoadStatus() != platform::ReadStatus::Unreadable) return style;
  gUnreadStyle.Set(styleFile);
  unread = LoggedWarning("The panel layout file cannot be read: " + style.LoadError() +
                         ".\nThe panels keep their default places, and the file is not saved over while the program "
                         "runs; mend or remove it and start the program again.\n");
  return style;
}
