#include "forms/dialogs/QtDialogService.h"
#include "forms/widgets/LocalText.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QTextBoundaryFinder>
#include <QThread>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/DebugOutput.h"

namespace {

// Where the quoted text that begins at `open` ends, past its closing
// quote; `open` when its line holds no closing quote.
qsizetype QuotedEnd(const QString& text, qsizetype open) {
  const qsizetype close = text.indexOf(u'"', open + 1);
  if (close < 0) return open;
  const qsizetype lineEnd = text.indexOf(u'\n', open);
  return lineEnd >= 0 && lineEnd < close ? open : close + 1;
}

// Where `text` holds a path: each word with a '/' in it, where a quoted
// text counts as part of its word whatever it holds (a path may hold
// spaces, and its quotes may stand inside a word: ("/a b/c"):).
std::vector<std::pair<qsizetype, qsizetype>> PathSpans(const QString& text) {
  std::vector<std::pair<qsizetype, qsizetype>> spans;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n;) {
    if (text[i].isSpace()) {
      ++i;
      continue;
    }
    qsizetype end = i;
    while (end < n && !text[end].isSpace()) {
      const qsizetype quoted = text[end] == u'"' ? QuotedEnd(text, end) : end;
      end = quoted > end ? quoted : end + 1;
    }
    if (QStringView(text).mid(i, end - i).contains(u'/')) spans.emplace_back(i, end);
    i = end;
  }
  return spans;
}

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

QString BoxText(const std::string& text) {
  QString shown = Q(text);
  // Inside a path a space becomes a no-break space, and a word joiner
  // stands at each other place a line could break (last place first, so
  // the earlier places stay where they were found).
  QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, shown);
  std::vector<qsizetype> joins;
  for (const auto& [begin, end] : PathSpans(shown))
    for (qsizetype p = begin + 1; p < end; ++p) {
      breaks.setPosition(p);
      if (breaks.isAtBoundary() && !shown[p - 1].isSpace()) joins.push_back(p);
    }
  for (auto p = joins.rbegin(); p != joins.rend(); ++p) shown.insert(*p, QChar(0x2060));
  for (const auto& [begin, end] : PathSpans(shown))
    for (qsizetype p = begin; p < end; ++p)
      if (shown[p] == u' ') shown[p] = QChar::Nbsp;
  return shown;
}

std::unique_ptr<QMessageBox> MakeMessageBox(platform::MessageKind kind, const std::string& title,
                                            const std::string& text, QWidget* owner) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (kind) {
    case platform::MessageKind::Error: icon = QMessageBox::Critical; break;
    case platform::MessageKind::Warning: icon = QMessageBox::Warning; break;
    case platform::MessageKind::Information: icon = QMessageBox::Information; break;
    case platform::MessageKind::Plain: break;
  }
  return std::make_unique<QMessageBox>(icon, title.empty() ? QApplication::applicationName() : Q(title), BoxText(text),
                                       QMessageBox::Ok, owner);
}

bool QtDialogService::Unshown(const char* what, const std::string& text) const {
  if (!answerUnshown_) return Unattended(what, text);
  SayUnanswered(what, "the program is ending", text);
  return true;
}

void QtDialogService::ShowMessage(platform::MessageKind kind, const std::string& title, const std::string& text) {
  platform::OutputDebugText("MessageBox: " + text + "\n");
  if (Unshown("Message", text)) return;
  OnUiThread([&] {
    MakeMessageBox(kind, title, text, owner_)->exec();
    return 0;
  });
}

bool QtDialogService::AskYesNo(const std::string& title, const std::string& text) {
  if (Unshown("Question", text)) return false;
  return OnUiThread([&] {
    return QMessageBox::question(owner_, Q(title), BoxText(text), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  });
}

std::unique_ptr<QMessageBox> MakeDefaultNoQuestion(const std::string& title, const std::string& text, QWidget* owner) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Question, title.empty() ? QApplication::applicationName() : Q(title),
                                           BoxText(text), QMessageBox::Yes | QMessageBox::No, owner);
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::No);
  return box;
}

bool QtDialogService::AskYesNoDefaultNo(const std::string& title, const std::string& text) {
  if (Unshown("Question", text)) return false;
  return OnUiThread([&] { return MakeDefaultNoQuestion(title, text, owner_)->exec() == QMessageBox::Yes; });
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
