#include "tables/TableLog.h"

#include <cstdarg>

#include "tables/TableSettings.h"

namespace tables {
namespace {

// The logger keeps at most 1,023 characters of a message.
constexpr size_t kLineBuffer = 1024;

std::string_view Format(char (&buf)[kLineBuffer], const char* fmt, va_list args) {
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

#define TABLE_LOG_FORMAT(text)       \
  char buf_[kLineBuffer];            \
  va_list args_;                     \
  va_start(args_, fmt);              \
  std::string_view text = Format(buf_, fmt, args_); \
  va_end(args_)

void TableLog::debug(const char* fmt, ...) const {
  TABLE_LOG_FORMAT(text);
  sink().debugLine(text);
}

void TableLog::port(const char* fmt, ...) const {
  if (mutedBy(kMuteRemapLog)) return;
  TABLE_LOG_FORMAT(text);
  sink().portLine(portFile_, text);
}

void TableLog::entry(const char* fmt, ...) const {
  if (mutedBy(kMuteEntryLines)) return;
  TABLE_LOG_FORMAT(text);
  sink().rawLine(text);
}

void TableLog::portText(std::string_view text) const {
  if (mutedBy(kMuteRemapLog)) return;
  sink().portLine(portFile_, text);
}

void TableLog::fail(const char* fmt, ...) const {
  TABLE_LOG_FORMAT(text);
  lastError_.assign(text);
  sink().debugLine(text);
}

}  // namespace tables
