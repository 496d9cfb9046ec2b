#pragma once
// The dialog service on Qt message boxes and choosers. Boxes asked for from
// a worker thread are shown by the UI thread while the worker waits.
#include <memory>

#include "platform/DialogService.h"

class QMessageBox;
class QString;
class QWidget;

// The text of a box as its label shows it: a path in it (a quoted text or a
// word holding a '/') is never broken across lines. Lines break where the
// text has other room; a path wider than the box stands on a line of its own.
QString BoxText(const std::string& text);
// The message box ShowMessage shows, not yet shown.
std::unique_ptr<QMessageBox> MakeMessageBox(platform::MessageKind kind, const std::string& title,
                                            const std::string& text, QWidget* owner);
// The yes/no box AskYesNoDefaultNo shows, not yet shown: Enter and Escape
// answer no.
std::unique_ptr<QMessageBox> MakeDefaultNoQuestion(const std::string& title, const std::string& text, QWidget* owner);

class QtDialogService final : public platform::DialogService {
 public:
  explicit QtDialogService(QWidget* owner = nullptr) : owner_(owner) {}
  void SetOwner(QWidget* owner) { owner_ = owner; }
  // From now on every box is answered unshown, as on a platform without a
  // screen: the program is ending and no one waits for its questions.
  void AnswerUnshown() { answerUnshown_ = true; }

  void ShowMessage(platform::MessageKind kind, const std::string& title, const std::string& text) override;
  bool AskYesNo(const std::string& title, const std::string& text) override;
  bool AskYesNoDefaultNo(const std::string& title, const std::string& text) override;
  std::optional<std::string> AskText(const std::string& title, const std::string& prompt, const std::string& initial,
                                     bool password) override;
  std::optional<std::string> AskOpenFile(const std::string& title, const std::string& folder,
                                         const std::string& filter) override;
  std::optional<std::string> AskSaveFile(const std::string& title, const std::string& folder,
                                         const std::string& filter) override;
  std::optional<unsigned> AskColour(const std::string& title, unsigned initial) override;
  std::optional<std::string> AskFolder(const std::string& title, const std::string& initial) override;

 private:
  bool Unshown(const char* what, const std::string& text) const;

  QWidget* owner_;
  bool answerUnshown_ = false;
};
