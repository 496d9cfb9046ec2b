#pragma once
// The log lines a test's window writes, captured while one lives.
#include <mutex>
#include <string>

#include "platform/DebugOutput.h"

class CapturedLog {
 public:
  CapturedLog() {
    platform::SetDebugOutputSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      text_ += line;
    });
  }
  ~CapturedLog() { platform::SetDebugOutputSink({}); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // How often `line` was logged.
  size_t Count(const std::string& line) {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (size_t at = text_.find(line); at != std::string::npos; at = text_.find(line, at + 1)) ++n;
    return n;
  }
  std::string Text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};
