#pragma once
// Every message, question, input, password, file and colour box goes through
// this service. The main window installs the Qt implementation; tests
// install a scripted fake that answers in order; without either, boxes are
// only logged to the debug output and questions take their default answer.
#include <optional>
#include <string>

#include "platform/Notice.h"

namespace platform {

class DialogService {
 public:
  virtual ~DialogService() = default;
  // A notice box. `title` "Error" for file and start-up errors.
  virtual void ShowMessage(MessageKind kind, const std::string& title, const std::string& text) = 0;
  // A yes/no question; true for yes.
  virtual bool AskYesNo(const std::string& title, const std::string& text) = 0;
  // A yes/no question whose default button is No: a step that may put a
  // number on a second drive goes ahead only on a deliberate yes.
  virtual bool AskYesNoDefaultNo(const std::string& title, const std::string& text) { return AskYesNo(title, text); }
  // The same with a warning icon: a step that destroys what cannot be had
  // back (every log file).
  virtual bool AskWarningYesNo(const std::string& title, const std::string& text) { return AskYesNoDefaultNo(title, text); }
  // A text input box (password boxes hide what is typed); nothing on cancel.
  virtual std::optional<std::string> AskText(const std::string& title, const std::string& prompt,
                                             const std::string& initial, bool password) = 0;
  // File choosers; `filter` in Qt form ("INI files (*.ini)"). Nothing on
  // cancel. A name saved to without a suffix gets the filter's; a file that
  // exists is replaced only on a Yes to the question about it.
  virtual std::optional<std::string> AskOpenFile(const std::string& title, const std::string& folder,
                                                 const std::string& filter) = 0;
  virtual std::optional<std::string> AskSaveFile(const std::string& title, const std::string& folder,
                                                 const std::string& filter) = 0;
  // A colour chooser; 0x00RRGGBB, nothing on cancel.
  virtual std::optional<unsigned> AskColour(const std::string& title, unsigned initial) = 0;
  // A folder chooser starting at `initial`; nothing on cancel (and from a
  // service that has no chooser).
  virtual std::optional<std::string> AskFolder(const std::string& title, const std::string& initial) {
    (void)title;
    (void)initial;
    return std::nullopt;
  }
};

// The installed service (never null).
DialogService& Dialogs();
// Installs a service (nullptr restores the non-interactive default). The
// caller keeps ownership.
void SetDialogService(DialogService* service);

// Shorthands for the commonest boxes.
inline void ShowError(const std::string& text) { Dialogs().ShowMessage(MessageKind::Error, "Error", text); }
inline void ShowInfo(const std::string& text) { Dialogs().ShowMessage(MessageKind::Information, "", text); }

// Shows notices a lower layer returned, one box each, in order.
inline void ShowNotice(const Notice& notice) { Dialogs().ShowMessage(notice.kind, notice.title, notice.text); }
inline void ShowNotices(const Notices& notices) {
  for (const Notice& notice : notices) ShowNotice(notice);
}

}  // namespace platform
