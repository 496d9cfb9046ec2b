#include "forms/dialogs/QtDialogService.h"
#include "forms/widgets/LocalText.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <cstdio>

#include "platform/DebugOutput.h"

namespace {


// Runs `box` on the UI thread; a worker waits for the answer.
template <class F>
auto OnUiThread(F box) -> decltype(box()) {
  auto* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) return box();
  decltype(box()) answer{};
  QMetaObject::invokeMethod(app, [&] { answer = box(); }, Qt::BlockingQueuedConnection);
  return answer;
}

// A box answered without being shown leaves its text on standard error.
// A NUL byte in the text (one read from a damaged file) is shown as "\0"
// and does not end it.
void SayUnanswered(const char* what, const char* why, const std::string& text) {
  std::string line = std::string(what) + " (" + why + ", closed unanswered): ";
  std::string_view body = text;
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
  for (char c : body) {
    if (c == '\0') line += "\\0";
    else line += c;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// On a platform without a screen (QT_QPA_PLATFORM=offscreen or minimal) no
// one can see or answer a box, and a modal one would hold the program for
// good: its text goes to standard error and it is answered as a box closed
// with Escape is (OK, No, Cancel).
bool Unattended(const char* what, const std::string& text) {
  const QString platform = QGuiApplication::platformName();
  if (platform != "offscreen" && platform != "minimal") return false;
  SayUnanswered(what, "no screen", text);
  return true;
}

}  // namespace

bool QtDialogService::Unshown(const char* what, const std::string& text) const {
  if (!answerUnshown_) return Unattended(what, text);
  SayUnanswered(what, "the program is ending", text);
  return true;
}

void QtDialogService::ShowMessage(platform::MessageKind kind, const std::string& title, const std::string& text) {
  platform::OutputDebugText("MessageBox: " + text + "\n");
  if (Unshown("Message", text)) return;
  OnUiThread([&] {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (kind) {
      case platform::MessageKind::Error: icon = QMessageBox::Critical; break;
      case platform::MessageKind::Warning: icon = QMessageBox::Warning; break;
      case platform::MessageKind::Information: icon = QMessageBox::Information; break;
      case platform::MessageKind::Plain: break;
    }
    QMessageBox box(icon, title.empty() ? QApplication::applicationName() : Q(title), Q(text), QMessageBox::Ok, owner_);
    box.exec();
    return 0;
  });
}

bool QtDialogService::AskYesNo(const std::string& title, const std::string& text) {
  if (Unshown("Question", text)) return false;
  return OnUiThread([&] {
    return QMessageBox::question(owner_, Q(title), Q(text), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  });
}

std::optional<std::string> QtDialogService::AskText(const std::string& title, const std::string& prompt,
                                                    const std::string& initial, bool password) {
  if (Unshown("Input", prompt)) return std::nullopt;
  return OnUiThread([&]() -> std::optional<std::string> {
    bool ok = false;
    const QString value = QInputDialog::getText(owner_, Q(title), Q(prompt),
                                                password ? QLineEdit::Password : QLineEdit::Normal, Q(initial), &ok);
    if (!ok) return std::nullopt;
    return S(value);
  });
}

std::optional<std::string> QtDialogService::AskOpenFile(const std::string& title, const std::string& folder,
                                                        const std::string& filter) {
  if (Unshown("Open file", title)) return std::nullopt;
  return OnUiThread([&]() -> std::optional<std::string> {
    const QString file = QFileDialog::getOpenFileName(owner_, Q(title), Q(folder), Q(filter));
    if (file.isEmpty()) return std::nullopt;
    return S(file);
  });
}

std::optional<std::string> QtDialogService::AskSaveFile(const std::string& title, const std::string& folder,
                                                        const std::string& filter) {
  if (Unshown("Save file", title)) return std::nullopt;
  return OnUiThread([&]() -> std::optional<std::string> {
    const QString file = QFileDialog::getSaveFileName(owner_, Q(title), Q(folder), Q(filter));
    if (file.isEmpty()) return std::nullopt;
    return S(file);
  });
}

std::optional<unsigned> QtDialogService::AskColour(const std::string& title, unsigned initial) {
  if (Unshown("Colour", title)) return std::nullopt;
  return OnUiThread([&]() -> std::optional<unsigned> {
    const QColor colour = QColorDialog::getColor(QColor::fromRgb(initial & 0xFFFFFF), owner_, Q(title));
    if (!colour.isValid()) return std::nullopt;
    return static_cast<unsigned>(colour.rgb() & 0xFFFFFF);
  });
}

std::optional<std::string> QtDialogService::AskFolder(const std::string& title, const std::string& initial) {
  if (Unshown("Folder", title)) return std::nullopt;
  return OnUiThread([&]() -> std::optional<std::string> {
    const QString folder = QFileDialog::getExistingDirectory(owner_, Q(title), Q(initial));
    if (folder.isEmpty()) return std::nullopt;
    return S(folder);
  });
}
