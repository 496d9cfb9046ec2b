#include "forms/dialogs/QtDialogService.h"
#include "forms/widgets/LocalText.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QScreen>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/Logger.h"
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

constexpr const char* kEnding = "the program is ending";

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

QString BoxText(const std::string& text, const QFontMetrics& metrics, BoxLineWidths widths) {
  QString shown = Q(text);
  // Where a line may break inside a path: nowhere in a path that fits a
  // line; after each '/' of a longer one; anywhere in a name wider than
  // the widest line (no box grows past its screen).
  std::vector<bool> breakable(static_cast<size_t>(shown.size()) + 1, true);
  std::vector<bool> forced(breakable.size(), false);  // made a place to break
  for (const auto& [begin, end] : PathSpans(shown)) {
    const bool whole = metrics.horizontalAdvance(shown.mid(begin, end - begin)) <= widths.line;
    for (qsizetype name = begin; name < end;) {
      qsizetype next = shown.indexOf(u'/', name);
      next = next < 0 || next >= end ? end : next + 1;
      const bool keep = metrics.horizontalAdvance(shown.mid(name, next - name)) <= widths.widest;
      for (qsizetype p = name + 1; p < next; ++p) {
        breakable[p] = !keep;
        forced[p] = !keep && !shown[p - 1].isSpace();
      }
      if (next < end) {
        breakable[next] = !whole;
        forced[next] = !whole;
      }
      name = next;
    }
  }
  // A space that must not break becomes a no-break space, a word joiner
  // stands at each other place a line could break there, and a zero-width
  // space where a line is to break that could not (last place first, so
  // the earlier places stay where they were found).
  QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, shown);
  std::vector<std::pair<qsizetype, QChar>> inserts;
  for (qsizetype p = 1; p < shown.size(); ++p) {
    if (forced[p]) {
      inserts.emplace_back(p, QChar(0x200B));
      continue;
    }
    if (breakable[p]) continue;
    breaks.setPosition(p);
    if (breaks.isAtBoundary() && !shown[p - 1].isSpace()) inserts.emplace_back(p, QChar(0x2060));
  }
  for (qsizetype p = 0; p < shown.size(); ++p)
    if (shown[p] == u' ' && !breakable[p + 1]) shown[p] = QChar::Nbsp;
  for (auto it = inserts.rbegin(); it != inserts.rend(); ++it) shown.insert(it->first, it->second);
  return shown;
}

BoxLineWidths BoxLineWidthsOf(const QMessageBox& box) {
  const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
  const int available = screen ? screen->availableGeometry().width() : 1024;
  // Besides its text a box holds its margins, its icon and the space
  // between them.
  const QLayout* layout = box.layout();
  const QMargins margins = layout ? layout->contentsMargins() : QMargins();
  const int icon = box.icon() == QMessageBox::NoIcon ? 0 : box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
  const int spacing = std::max(box.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing), 6);
  const int besides = margins.left() + margins.right() + icon + 15 + 2 * spacing;
  // As wide as a box grows for its text of its own accord; a name may
  // widen it to the screen less a window's frame.
  const int line = std::min(available / 2, 500) - besides;
  const int widest = std::min(available - 64, 1000) - besides;
  return {std::max(line, 100), std::max(widest, 100)};
}

namespace {

// The text's label takes the box's font.
void SetBoxText(QMessageBox& box, const std::string& text) {
  box.setText(BoxText(text, QFontMetrics(box.font()), BoxLineWidthsOf(box)));
}

}  // namespace

std::unique_ptr<QMessageBox> MakeYesNoQuestion(const std::string& title, const std::string& text, QWidget* owner) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Question, title.empty() ? QApplication::applicationName() : Q(title),
                                           QString(), QMessageBox::Yes | QMessageBox::No, owner);
  SetBoxText(*box, text);
  return box;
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
  auto box = std::make_unique<QMessageBox>(icon, title.empty() ? QApplication::applicationName() : Q(title), QString(),
                                           QMessageBox::Ok, owner);
  SetBoxText(*box, text);
  return box;
}

std::unique_ptr<QMessageBox> MakeDefaultNoQuestion(const std::string& title, const std::string& text, QWidget* owner) {
  auto box = MakeYesNoQuestion(title, text, owner);
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::No);
  return box;
}

std::unique_ptr<QMessageBox> MakeWarningQuestion(const std::string& title, const std::string& text, QWidget* owner) {
  auto box = MakeDefaultNoQuestion(title, text, owner);
  box->setIcon(QMessageBox::Warning);
  // The icon's room changed: the text is broken for the box as it is now.
  SetBoxText(*box, text);
  return box;
}

template <class F>
auto QtDialogService::WhileOpen(const char* what, const std::string& text, F box) -> decltype(box()) {
  return OnUiThread([&]() -> decltype(box()) {
    // A worker's box that waited for the UI thread while the signal came.
    if (answerUnshown_) {
      SayUnanswered(what, kEnding, text);
      return {};
    }
    open_.push_back({what, text});
    auto answer = box();
    open_.pop_back();
    return answer;
  });
}

void QtDialogService::AnswerUnshown() {
  if (answerUnshown_) return;
  answerUnshown_ = true;
  for (const OpenBox& box : open_) {
    SayUnanswered(box.what, kEnding, box.text);
    MptDbgPrint("%s (%s, closed unanswered): %s\n", box.what, kEnding, box.text.c_str());
  }
}

bool QtDialogService::Unshown(const char* what, const std::string& text) const {
  if (!answerUnshown_) return !showWithoutScreen_ && Unattended(what, text);
  SayUnanswered(what, kEnding, text);
  return true;
}

void QtDialogService::ShowMessage(platform::MessageKind kind, const std::string& title, const std::string& text) {
  platform::OutputDebugText("MessageBox: " + text + "\n");
  if (Unshown("Message", text)) return;
  WhileOpen("Message", text, [&] {
    MakeMessageBox(kind, title, text, owner_)->exec();
    return 0;
  });
}

bool QtDialogService::AskYesNo(const std::string& title, const std::string& text) {
  if (Unshown("Question", text)) return false;
  return WhileOpen("Question", text, [&] {
    return MakeYesNoQuestion(title, text, owner_)->exec() == QMessageBox::Yes;
  });
}

bool QtDialogService::AskYesNoDefaultNo(const std::string& title, const std::string& text) {
  if (Unshown("Question", text)) return false;
  return WhileOpen("Question", text, [&] { return MakeDefaultNoQuestion(title, text, owner_)->exec() == QMessageBox::Yes; });
}

bool QtDialogService::AskWarningYesNo(const std::string& title, const std::string& text) {
  if (Unshown("Question", text)) return false;
  return WhileOpen("Question", text, [&] { return MakeWarningQuestion(title, text, owner_)->exec() == QMessageBox::Yes; });
}

std::optional<std::string> QtDialogService::AskText(const std::string& title, const std::string& prompt,
                                                    const std::string& initial, bool password) {
  if (Unshown("Input", prompt)) return std::nullopt;
  return WhileOpen("Input", prompt, [&]() -> std::optional<std::string> {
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
  return WhileOpen("Open file", title, [&]() -> std::optional<std::string> {
    const QString file = QFileDialog::getOpenFileName(owner_, Q(title), Q(folder), Q(filter));
    if (file.isEmpty()) return std::nullopt;
    return S(file);
  });
}

std::optional<std::string> QtDialogService::AskSaveFile(const std::string& title, const std::string& folder,
                                                        const std::string& filter) {
  if (Unshown("Save file", title)) return std::nullopt;
  return WhileOpen("Save file", title, [&]() -> std::optional<std::string> {
    const QString file = QFileDialog::getSaveFileName(owner_, Q(title), Q(folder), Q(filter));
    if (file.isEmpty()) return std::nullopt;
    return S(file);
  });
}

std::optional<unsigned> QtDialogService::AskColour(const std::string& title, unsigned initial) {
  if (Unshown("Colour", title)) return std::nullopt;
  return WhileOpen("Colour", title, [&]() -> std::optional<unsigned> {
    const QColor colour = QColorDialog::getColor(QColor::fromRgb(initial & 0xFFFFFF), owner_, Q(title));
    if (!colour.isValid()) return std::nullopt;
    return static_cast<unsigned>(colour.rgb() & 0xFFFFFF);
  });
}

std::optional<std::string> QtDialogService::AskFolder(const std::string& title, const std::string& initial) {
  if (Unshown("Folder", title)) return std::nullopt;
  return WhileOpen("Folder", title, [&]() -> std::optional<std::string> {
    const QString folder = QFileDialog::getExistingDirectory(owner_, Q(title), Q(initial));
    if (folder.isEmpty()) return std::nullopt;
    return S(folder);
  });
}
