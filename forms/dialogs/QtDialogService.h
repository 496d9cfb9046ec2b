#pragma once
// The dialog service on Qt message boxes and choosers. Boxes asked for from
// a worker thread are shown by the UI thread while the worker waits.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <QtContainerFwd>

#include "platform/DialogService.h"

class QFontMetrics;
class QMessageBox;
class QString;
class QWidget;

// How wide a box's text may run, in pixels: a path wider than `line`
// breaks after its '/'s; a name in it wider than `widest` breaks where its
// own text allows (a space, a '-').
struct BoxLineWidths {
  int line;
  int widest;
};
// The text of a box as its label shows it: a path in it (a quoted text or a
// word holding a '/') that fits a line is never broken across lines, a
// longer one only after a '/'. Lines break where the text has other room.
// `marks`, where given, gets where the text shown holds a mark BoxText put
// in (a word joiner, a zero-width space), in ascending order.
QString BoxText(const std::string& text, const QFontMetrics& metrics, BoxLineWidths widths,
                QList<qsizetype>* marks = nullptr);
// The text as written again, from a box's text or a part of it, for a text
// with no no-break space, word joiner or zero-width space of its own:
// without the marks BoxText puts in, its lines broken by '\n'. (What is
// copied from a box is the text it was given, whatever it holds.)
QString PlainBoxText(QString shown);
// The widths for `box` on its screen: a box is never wider than half the
// screen (at most 500 px) for a path, nor than the screen for a name.
BoxLineWidths BoxLineWidthsOf(const QMessageBox& box);
// Every box below answers no plain letter, and no key typed in its first
// half second on the screen; what is copied from its text is the plain text.
// The message box ShowMessage shows, not yet shown.
std::unique_ptr<QMessageBox> MakeMessageBox(platform::MessageKind kind, const std::string& title,
                                            const std::string& text, QWidget* owner);
// The yes/no box AskYesNoDefaultNo shows, not yet shown: Enter and Escape
// answer no.
std::unique_ptr<QMessageBox> MakeDefaultNoQuestion(const std::string& title, const std::string& text, QWidget* owner);
// The box AskWarningYesNo shows: the same with the warning icon.
std::unique_ptr<QMessageBox> MakeWarningQuestion(const std::string& title, const std::string& text, QWidget* owner);
// The yes/no box AskYesNo shows: Enter answers yes.
std::unique_ptr<QMessageBox> MakeYesNoQuestion(const std::string& title, const std::string& text, QWidget* owner);

class QtDialogService final : public platform::DialogService {
 public:
  explicit QtDialogService(QWidget* owner = nullptr) : owner_(owner) {}
  void SetOwner(QWidget* owner) { owner_ = owner; }
  // From now on every box is answered unshown, as on a platform without a
  // screen: the program is ending and no one waits for its questions. The
  // boxes open now are told as closed unanswered (the caller closes them).
  void AnswerUnshown();
  // Something answers the boxes at the window (a bench's operator clicks
  // them, a test presses keys on them): they are shown and waited for on a
  // platform without a screen too.
  void ShowWithoutScreen() { showWithoutScreen_ = true; }

  void ShowMessage(platform::MessageKind kind, const std::string& title, const std::string& text) override;
  bool AskYesNo(const std::string& title, const std::string& text) override;
  bool AskYesNoDefaultNo(const std::string& title, const std::string& text) override;
  bool AskWarningYesNo(const std::string& title, const std::string& text) override;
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
  // The window a box is shown over.
  QWidget* Owner() const;
  // Runs `box` on the UI thread, noted as open while it is shown.
  template <class F>
  auto WhileOpen(const char* what, const std::string& text, F box) -> decltype(box());

  struct OpenBox {
    const char* what;
    std::string text;
  };

  QWidget* owner_;
  std::atomic<bool> answerUnshown_{false};
  bool showWithoutScreen_ = false;
  std::vector<OpenBox> open_;  // the boxes shown now, innermost last (UI thread only)
};
