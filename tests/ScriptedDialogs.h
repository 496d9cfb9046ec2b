/*
 * Construction installs the object as the platform's dialog service, and destruction takes it out
 * again. The Expect calls append steps to one queue, so their order is the order in which the
 * boxes must come. Each Show or Ask override takes the front step through Next, compares the text
 * where the step holds one, and returns the scripted answer. A mismatch is recorded as a non-fatal
 * failure, so the calling code carries on.
 */
#pragma once
// A dialog service for tests: it answers boxes in the order the test
// scripted them and fails the test on any box it did not expect.
#include <deque>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "platform/DialogService.h"

class ScriptedDialogs final : public platform::DialogService {
 public:
  struct Message { platform::MessageKind kind; std::string title; std::string text; };
  // A part of the text is enough here, and an empty textContains matches any question.
  struct Question { std::string textContains; bool answer; };
  struct Input { std::string textContains; std::optional<std::string> answer; };
  struct OpenFile { std::optional<std::string> answer; };
  struct SaveFile { std::optional<std::string> answer; };
  struct Colour { std::optional<unsigned> answer; };
  struct Folder { std::optional<std::string> answer; };
  using Step = std::variant<Message, Question, Input, OpenFile, SaveFile, Colour, Folder>;

  ScriptedDialogs() { platform::SetDialogService(this); }
  ~ScriptedDialogs() override {
    // Sets no service rather than the one before, so the lifetimes of two of these must not
    // overlap.
    platform::SetDialogService(nullptr);
    EXPECT_TRUE(script_.empty()) << script_.size() << " scripted box(es) never shown";
  }

  // Title and text must match in full, unlike the part that ExpectQuestion and ExpectInput look
  // for.
  ScriptedDialogs& ExpectMessage(platform::MessageKind kind, std::string title, std::string text) {
    script_.push_back(Message{kind, std::move(title), std::move(text)});
    return *this;
  }
  ScriptedDialogs& ExpectError(std::string text) { return ExpectMessage(platform::MessageKind::Error, "Error", std::move(text)); }
  ScriptedDialogs& ExpectQuestion(std::string textContains, bool answer) {
    script_.push_back(Question{std::move(textContains), answer});
    return *this;
  }
  ScriptedDialogs& ExpectInput(std::string textContains, std::optional<std::string> answer) {
    script_.push_back(Input{std::move(textContains), std::move(answer)});
    return *this;
  }
  ScriptedDialogs& ExpectOpenFile(std::optional<std::string> answer) { script_.push_back(OpenFile{std::move(answer)}); return *this; }
  ScriptedDialogs& ExpectSaveFile(std::optional<std::string> answer) { script_.push_back(SaveFile{std::move(answer)}); return *this; }
  ScriptedDialogs& ExpectColour(std::optional<unsigned> answer) { script_.push_back(Colour{answer}); return *this; }
  ScriptedDialogs& ExpectFolder(std::optional<std::string> answer) { script_.push_back(Folder{std::move(answer)}); return *this; }

  void ShowMessage(platform::MessageKind kind, const std::string& title, const std::string& text) override {
    // Next has already failed the test when it returns null, so the callers only need a harmless
    // answer.
    auto* step = Next<Message>("message box \"" + text + "\"");
    if (!step) return;
    EXPECT_EQ(static_cast<int>(step->kind), static_cast<int>(kind)) << text;
    EXPECT_EQ(step->title, title) << text;
    EXPECT_EQ(step->text, text);
  }
  bool AskYesNo(const std::string&, const std::string& text) override {
    auto* step = Next<Question>("question \"" + text + "\"");
    if (!step) return false;
    EXPECT_NE(text.find(step->textContains), std::string::npos) << text;
    return step->answer;
  }
  // Only the prompt is checked; the other arguments are ignored.
  std::optional<std::string> AskText(const std::string&, const std::string& prompt, const std::string&, bool) override {
    auto* step = Next<Input>("input box \"" + prompt + "\"");
    if (!step) return std::nullopt;
    EXPECT_NE(prompt.find(step->textContains), std::string::npos) << prompt;
    return step->answer;
  }
  std::optional<std::string> AskOpenFile(const std::string& title, const std::string&, const std::string&) override {
    auto* step = Next<OpenFile>("open-file box \"" + title + "\"");
    // An empty result is either a scripted empty answer or an unexpected box; only the second
    // fails the test.
    return step ? step->answer : std::nullopt;
  }
  std::optional<std::string> AskSaveFile(const std::string& title, const std::string&, const std::string&) override {
    auto* step = Next<SaveFile>("save-file box \"" + title + "\"");
    return step ? step->answer : std::nullopt;
  }
  std::optional<unsigned> AskColour(const std::string& title, unsigned) override {
    auto* step = Next<Colour>("colour box \"" + title + "\"");
    return step ? step->answer : std::nullopt;
  }
  std::optional<std::string> AskFolder(const std::string& title, const std::string&) override {
    auto* step = Next<Folder>("folder box \"" + title + "\"");
    return step ? step->answer : std::nullopt;
  }

 private:
  // T is the kind of box being shown. The front step is used up even when its kind differs: with a
  // Question then an Input scripted, a message box fails and drops the Question, and a following
  // input box still finds its step.
  template <class T>
  T* Next(const std::string& what) {
    if (script_.empty()) {
      ADD_FAILURE() << "unexpected " << what;
      return nullptr;
    }
    // Copied out before the pop, so the returned pointer stays valid until the next call
    // overwrites current_.
    current_ = script_.front();
    script_.pop_front();
    if (auto* step = std::get_if<T>(&current_)) return step;
    ADD_FAILURE() << "unexpected " << what << " (a different box was scripted next)";
    return nullptr;
  }
  std::deque<Step> script_;
  Step current_;
};
