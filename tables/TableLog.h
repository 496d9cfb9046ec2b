#pragma once
// The log lines of the table code. Three routes, as the logger offers them:
// the debug log (never muted here), bare entry lines, and the per-port log
// of a remap run. A sink receives the finished text; by default the logger,
// in tests a capture.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tables {

class TableLogSink {
 public:
  virtual ~TableLogSink() = default;
  virtual void debugLine(std::string_view text) = 0;               // MptDbgPrint
  virtual void rawLine(std::string_view text) = 0;                 // MptDbgPrintRaw
  virtual void portLine(FILE* portFile, std::string_view text) = 0;  // MptDbgPrintFile
};

// The logger of the program; lines reach the debug output and the files.
TableLogSink& LoggerSink();
// Drops every line (benchmarks).
TableLogSink& DiscardSink();

class TableLog {
 public:
  TableLog() = default;
  TableLog(uint16_t disableMask, FILE* portFile, TableLogSink* sink)
      : mask_(disableMask), portFile_(portFile), sink_(sink) {}

  // Debug log: always written.
  void debug(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
  // Per-port log of the run, muted by DisableMptLog bit 0x01.
  void port(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
  // Per-die and per-entry lines (bare), muted by bit 0x04.
  void entry(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
  // Per-port log line under any mute bit (the detail map uses 0x02 as well).
  bool mutedBy(uint16_t bit) const { return (mask_ & bit) != 0; }
  // Per-port line that the caller has already formatted.
  void portText(std::string_view text) const;

  // The failure text of the last step that failed, for messages and tests.
  const std::string& lastError() const { return lastError_; }
  // Logs a failure on the debug log and keeps it as lastError.
  void fail(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));

  uint16_t mask() const { return mask_; }

 private:
  enum class Route { Debug, Raw, Port, Failure };
  void emit(Route route, const char* fmt, va_list args) const __attribute__((format(printf, 3, 0)));
  TableLogSink& sink() const { return sink_ ? *sink_ : LoggerSink(); }
  uint16_t mask_ = 0x1E;
  FILE* portFile_ = nullptr;
  TableLogSink* sink_ = nullptr;
  mutable std::string lastError_;
};

}  // namespace tables
