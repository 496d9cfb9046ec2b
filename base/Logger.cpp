#include "base/Logger.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/Secrets.h"
#include "platform/ControlBytes.h"
#include "platform/DebugOutput.h"
#include "platform/LocalTime.h"
#include "platform/LogFile.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"

std::atomic<uint8_t> DumpDBG{0};
std::atomic<uint8_t> DumpPftFile{0};
std::atomic<uint8_t> DumpDebugFile{0};
std::atomic<uint8_t> bCodeDumpIndex{0};

namespace {

constexpr const char* kDebugViewLogName = "DebugViewLog.txt";
constexpr std::string_view kLinePrefix = "\n[RIR]";
constexpr size_t kStampLength = 16;  // "[MMDD-hh:mm:ss] "

// A log line's text as it may be written to a file: its control bytes
// escaped, as on standard error.
void WriteLogText(std::FILE* file, std::string_view text) {
  std::string room;
  const std::string_view line = platform::WritableText(text, room);
  std::fwrite(line.data(), 1, line.size(), file);
}

// DebugViewLog.txt, kept open between lines. It is opened on the first line
// and again when logging was switched off and on, when the program folder
// moved, or when someone removed the file meanwhile.
class DebugViewLog {
 public:
  void Append(const char* text, size_t len) {
    std::lock_guard lock(mutex_);
    if (DumpDBG.load() == 0) {
      CloseLocked();
      return;
    }
    if (!OpenLocked()) return;
    WriteLogText(file_, std::string_view(text, len));
    std::fflush(file_);  // a crash must not cost the last lines
  }

  void Close() {
    std::lock_guard lock(mutex_);
    CloseLocked();
  }

 private:
  bool OpenLocked() {
    const std::filesystem::path wanted = platform::ProgramFolder() / kDebugViewLogName;
    std::error_code ec;
    if (file_ && (wanted != path_ || !std::filesystem::exists(path_, ec))) CloseLocked();
    if (file_) return true;
    std::string refused;
    file_ = platform::OpenLogFile(wanted, platform::LogOpen::Append, &refused);
    if (!file_) {
      Tell(refused);
      return false;
    }
    told_.clear();
    path_ = wanted;
    return true;
  }

  // Why the log is not written, said once on standard error (the log
  // itself cannot say it) until the reason changes.
  void Tell(const std::string& refused) {
    if (refused == told_) return;
    told_ = refused;
    platform::WriteStandardError("The log is not written: " + refused + "\n");
  }

  void CloseLocked() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    path_.clear();
  }

  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
  std::string told_;
};

// Never destroyed: a thread may still log while the program exits.
DebugViewLog& TheDebugViewLog() {
  static DebugViewLog* log = new DebugViewLog;
  return *log;
}

// A stamp field always takes its two places, whatever the clock says.
unsigned TwoDigits(int value) {
  return static_cast<unsigned>(value) % 100;
}

// Formats into `out` (kMaxLogMessage + 1 bytes) and returns the length kept.
size_t FormatMessage(char* out, const char* fmt, va_list args) {
  const int n = std::vsnprintf(out, kMaxLogMessage + 1, fmt, args);
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(n) < kMaxLogMessage ? static_cast<size_t>(n) : kMaxLogMessage;
}

void Emit(char* text, size_t len) {
  MaskSecretsIn(text, len);
  platform::OutputDebugText(std::string_view(text, len));
  AppendDebugViewLog(text, len);
}

// Where a dump goes: relative names are taken in the program folder and
// reduced to their last component if they would climb out of it.
std::filesystem::path DumpPath(const char* name) {
  const std::filesystem::path given(platform::ToSlashes(name));
  if (given.is_absolute()) return given;
  const std::filesystem::path inside = given.lexically_normal();
  const bool climbsOut = inside.empty() || *inside.begin() == "..";
  return platform::ProgramFolder() / (climbsOut ? given.filename() : inside);
}

}  // namespace

bool LogLinesWanted() { return DumpDBG.load() != 0 || platform::DebugOutputWanted(); }

void MptDbgPrintV(const char* fmt, va_list args) {
  if (!LogLinesWanted()) return;
  char line[kLinePrefix.size() + kStampLength + kMaxLogMessage + 1];
  kLinePrefix.copy(line, kLinePrefix.size());
  const platform::LocalTime t = platform::GetLocalTime();
  char stamp[kStampLength + 1];
  std::snprintf(stamp, sizeof stamp, "[%02u%02u-%02u:%02u:%02u] ", TwoDigits(t.month), TwoDigits(t.day),
                TwoDigits(t.hour), TwoDigits(t.minute), TwoDigits(t.second));
  std::string_view(stamp, kStampLength).copy(line + kLinePrefix.size(), kStampLength);
  const size_t head = kLinePrefix.size() + kStampLength;
  const size_t len = FormatMessage(line + head, fmt, args);
  Emit(line, head + len);
}

void MptDbgPrint(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  MptDbgPrintV(fmt, args);
  va_end(args);
}

void MptDbgPrintRaw(const char* fmt, ...) {
  if (!LogLinesWanted()) return;
  char message[kMaxLogMessage + 1];
  va_list args;
  va_start(args, fmt);
  Emit(message, FormatMessage(message, fmt, args));
  va_end(args);
}

void MptDbgPrintFile(FILE* file, const char* fmt, ...) {
  const bool toFile = file && DumpPftFile.load() != 0;
  if (!toFile && !LogLinesWanted()) return;
  char message[kMaxLogMessage + 1];
  va_list args;
  va_start(args, fmt);
  const size_t len = FormatMessage(message, fmt, args);
  va_end(args);
  Emit(message, len);
  // The text is already formatted: written as it stands, never as a format.
  if (toFile) WriteLogText(file, std::string_view(message, len));
}

std::filesystem::path DebugViewLogFile() {
  return DumpDBG.load() != 0 ? platform::ProgramFolder() / kDebugViewLogName : std::filesystem::path();
}

void AppendDebugViewLog(const char* text, size_t len) {
  TheDebugViewLog().Append(text, len);
}

void CloseDebugViewLog() {
  TheDebugViewLog().Close();
}

void DumpRawFile(const char* name, const void* buf, size_t len) {
  if (DumpDebugFile.load() == 0 || !name || !*name) return;
  std::FILE* file = platform::OpenLogFile(DumpPath(name), platform::LogOpen::Replace);
  if (!file) return;
  if (len > 0 && AnySecretRegistered()) {
    std::vector<char> copy(static_cast<const char*>(buf), static_cast<const char*>(buf) + len);
    MaskSecretsIn(copy.data(), copy.size());
    std::fwrite(copy.data(), 1, len, file);
  } else if (len > 0) {
    std::fwrite(buf, 1, len, file);
  }
  std::fclose(file);
}
