/*
 * Formats the table code's log lines into a bounded stack buffer and hands the finished text to a
 * sink. The variadic methods check their mute bit, if they have one, before formatting; emit then
 * picks the sink call by route.
 */
#include "tables/TableLog.h"

#include <algorithm>
#include <cstdarg>

#include "tables/TableSettings.h"

namespace tables {
namespace {

// The logger keeps at most 1,023 characters of a message.
constexpr size_t kLineBuffer = 1024;

std::string_view Format(char (&buf)[kLineBuffer], const char* fmt, va_list args) {
  // vsnprintf returns the length the full text would need, so a 2,000-character message gives 2000
  // and is cut to 1,023. The view points into buf and must not outlive it.
  int n = vsnprintf(buf, sizeof buf, fmt, args);
  if (n < 0) return {};
  return std::string_view(buf, std::min<size_t>(size_t(n), sizeof buf - 1));
}

class Discard final : public TableLogSink {
 public:
  void debugLine(std::string_view) override {}
  void rawLine(std::string_view) override {}
  void portLine(FILE*, std::string_view) override {}
};

}  // namespace

TableLogSink& DiscardSink() {
  static Discard sink;
  return sink;
}

void TableLog::emit(Route route, const char* fmt, va_list args) const {
  char buf[kLineBuffer];
  const std::string_view text = Format(buf, fmt, args);
  switch (route) {
    case Route::Debug: sink().debugLine(text); break;
    case Route::Raw: sink().rawLine(text); break;
    case Route::Port: sink().portLine(portFile_, text); break;
    case Route::Failure:
      // Each failure replaces the text of the one before; lastError_ is mutable because logging
      // methods are const.
      lastError_.assign(text);
      sink().debugLine(text);
      break;
  }
}

void TableLog::debug(const char* fmt, ...) const {
  va_list args;
  va_start(args, fmt);
  emit(Route::Debug, fmt, args);
  va_end(args);
}

void TableLog::port(const char* fmt, ...) const {
  if (mutedBy(kMuteRemapLog)) return;
  va_list args;
  va_start(args, fmt);
  emit(Route::Port, fmt, args);
  va_end(args);
}

void TableLog::entry(const char* fmt, ...) const {
  if (mutedBy(kMuteEntryLines)) return;
  va_list args;
  va_start(args, fmt);
  emit(Route::Raw, fmt, args);
  va_end(args);
}

void TableLog::fail(const char* fmt, ...) const {
  va_list args;
  va_start(args, fmt);
  emit(Route::Failure, fmt, args);
  va_end(args);
}

// Bypasses emit, so this text is not cut to the line buffer.
void TableLog::portText(std::string_view text) const {
  if (mutedBy(kMuteRemapLog)) return;
  sink().portLine(portFile_, text);
}

}  // namespace tables
