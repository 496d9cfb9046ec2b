#pragma once
// A dialog service for tests of long sequences whose file checks may show
// boxes of their own: it keeps every message box and answers the file boxes
// from a script, so a test checks only the boxes it is about.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/DialogService.h"

class RecordingDialogs final : public platform::DialogService {
 public:
  RecordingDialogs() { platform::SetDialogService(this); }
  ~RecordingDialogs() override {
    platform::SetDialogService(nullptr);
    EXPECT_TRUE(files.empty()) << files.size() << " scripted file box(es) never shown";
  }
  void ShowMessage(platform::MessageKind kind, const std::string&, const std::string& text) override {
    kinds.push_back(kind);
    messages.push_back(text);
  }
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&, bool) override {
    return std::nullopt;
  }
  std::optional<std::string> AskOpenFile(const std::string& title, const std::string&, const std::string&) override {
    return NextFile(title);
  }
  std::optional<std::string> AskSaveFile(const std::string& title, const std::string&, const std::string&) override {
    return NextFile(title);
  }
  std::optional<unsigned> AskColour(const std::string&, unsigned) override { return std::nullopt; }

  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (const std::string& m : messages) n += m == text;
    return n;
  }

  std::deque<std::optional<std::string>> files;  // answers of the file boxes, in order
  std::vector<std::string> titles;               // titles of the file boxes shown
  std::vector<std::string> messages;
  std::vector<platform::MessageKind> kinds;  // of each message, in order

 private:
  std::optional<std::string> NextFile(const std::string& title) {
    titles.push_back(title);
    if (files.empty()) {
      ADD_FAILURE() << "unexpected file box " << title;
      return std::nullopt;
    }
    std::optional<std::string> answer = files.front();
    files.pop_front();
    return answer;
  }
};
