#include "forms/dialogs/QtDialogService.h"
#include "forms/widgets/LocalText.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "base/Logger.h"
#include "forms/main/ScanKeys.h"
#include "platform/DebugOutput.h"
#include "platform/Paths.h"

namespace {

// Where the quoted text that begins at `open` ends, past its closing
// quote; `open` when its line holds no closing quote.
qsizetype QuotedEnd(const QString& text, qsizetype open) {
  const qsizetype close = text.indexOf(u'"', open + 1);
  if (close < 0) return open;
  const qsizetype lineEnd = text.indexOf(u'\n', open);
  return lineEnd >= 0 && lineEnd < close ? open : close + 1;
}

// Where a command's word that begins at `begin` with a single quote ends:
// single-quoted texts and backslash escapes are part of it ('a b'\''c').
qsizetype ShellWordEnd(const QString& text, qsizetype begin) {
  const qsizetype n = text.size();
  qsizetype end = begin;
  while (end < n && !text[end].isSpace()) {
    if (text[end] == u'\\') {
      end = std::min(end + 2, n);
      continue;
    }
    if (text[end] != u'\'') {
      ++end;
      continue;
    }
    const qsizetype close = text.indexOf(u'\'', end + 1);
    const qsizetype lineEnd = text.indexOf(u'\n', end);
    if (close < 0 || (lineEnd >= 0 && lineEnd < close)) return end + 1;
    end = close + 1;
  }
  return end;
}

// Where `text` holds a path: each word with a '/' in it, where a quoted
// text counts as part of its word whatever it holds (a path may hold
// spaces, and its quotes may stand inside a word: ("/a b/c"):), and so
// does a command's single-quoted word ('/a b/c').
std::vector<std::pair<qsizetype, qsizetype>> PathSpans(const QString& text) {
  std::vector<std::pair<qsizetype, qsizetype>> spans;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n;) {
    if (text[i].isSpace()) {
      ++i;
      continue;
    }
    qsizetype end = text[i] == u'\'' ? ShellWordEnd(text, i) : i;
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
// and does not end it; other control bytes are escaped there.
void SayUnanswered(const char* what, const char* why, const std::string& text) {
  std::string line = std::string(what) + " (" + why + ", closed unanswered): ";
  std::string_view body = text;
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
  for (char c : body) {
    if (c == '\0') line += "\\0";
    else line += c;
  }
  line += '\n';
  platform::WriteStandardError(line);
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

// How long a box is on the screen before a key answers it: keys typed
// before it could be read (meant for the window, or a scan's) answer
// nothing. A key counts from when it came, not from when a busy program
// got to it.
constexpr std::chrono::milliseconds kBoxReadMs{500};

bool PlainLetterKey(const QKeyEvent& key) {
  if (key.modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) return false;
  const int k = key.key();
  return (k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9);
}

// The label that shows the box's text (set before the box is guarded).
QLabel* TextLabelOf(const QMessageBox& box) {
  for (QLabel* label : box.findChildren<QLabel*>())
    if (label->text() == box.text()) return label;
  return nullptr;
}

// What SetBoxText keeps on a box: the text it was given, and where its
// label shows a mark BoxText put in, none of the text's own.
constexpr const char* kWrittenText = "peltrixWrittenText";
constexpr const char* kShownMarks = "peltrixShownMarks";

QString WrittenText(const QMessageBox& box) { return box.property(kWrittenText).toString(); }

// The text the box was given that its label shows from `from` on for
// `length` characters: its own characters, the marks left out.
QString WrittenPart(const QMessageBox& box, qsizetype from, qsizetype length) {
  const QString written = WrittenText(box);
  const QList<qsizetype> marks = box.property(kShownMarks).value<QList<qsizetype>>();
  const auto writtenAt = [&](qsizetype shown) {
    return shown - (std::lower_bound(marks.begin(), marks.end(), shown) - marks.begin());
  };
  const qsizetype begin = writtenAt(from);
  return written.mid(begin, writtenAt(from + length) - begin);
}

// The keys a box takes, and what is copied from it. A plain letter presses
// nothing (a Qt box presses the button whose underlined letter it is: a
// scan's "Y" pressed Yes); in the box's first half second on the screen no
// key typed and no Alt with a letter does; Tab, Space, Return, Escape and
// Alt with a letter do after. What is copied from its label (selected and
// Ctrl+C, the mouse's selection, the label's menu) is the text as it was
// given to the box: without the marks that say where a path may break, its
// own no-break spaces kept, which the label's own copy would make plain
// spaces.
class BoxKeyRules final : public QObject {
 public:
  explicit BoxKeyRules(QMessageBox& box) : QObject(&box), box_(box), label_(TextLabelOf(box)) {
    box.installEventFilter(this);
    for (QAbstractButton* button : box.buttons()) button->installEventFilter(this);
    if (!label_) return;
    label_->installEventFilter(this);
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, label_,
                     [this](QClipboard::Mode mode) { TakeWritten(mode); });
    // The selection, or the whole text when nothing is selected.
    auto* copy = new QAction("&Copy", label_);
    QObject::connect(copy, &QAction::triggered, label_, [this] {
      QGuiApplication::clipboard()->setText(label_->hasSelectedText() ? Selected() : WrittenText(box_));
    });
    label_->addAction(copy);
    label_->setContextMenuPolicy(Qt::ActionsContextMenu);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
        if (watched == &box_) Shown();
        return false;
      case QEvent::KeyPress:
        if (watched == box_.windowHandle() && Unread(*event)) return true;
        if (watched == label_ && CopiesSelection(*static_cast<QKeyEvent*>(event))) {
          QGuiApplication::clipboard()->setText(Selected());
          return true;
        }
        return watched == &box_ && PlainLetterKey(*static_cast<QKeyEvent*>(event));
      case QEvent::Shortcut: return watched != &box_ && Unread(*event);
      default: return false;
    }
  }

 private:
  void Shown() {
    shown_ = std::chrono::steady_clock::now();
    // Keys as the window system brings them, before any control has them.
    if (QWindow* window = box_.windowHandle(); window && window != watchedWindow_) {
      window->installEventFilter(this);
      watchedWindow_ = window;
    }
  }
  bool Unread(const QEvent& key) const { return !shown_ || KeyCameAt(key) - *shown_ < kBoxReadMs; }

  bool CopiesSelection(const QKeyEvent& key) const {
    return key.matches(QKeySequence::Copy) && label_->hasSelectedText();
  }
  QString Selected() const { return WrittenPart(box_, label_->selectionStart(), label_->selectedText().size()); }

  // A copy the label made itself (the mouse's selection) as the text was given.
  void TakeWritten(QClipboard::Mode mode) {
    if (!label_->hasSelectedText()) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (const QString written = Selected(); clipboard->text(mode) != written) clipboard->setText(written, mode);
  }

  QMessageBox& box_;
  QLabel* label_;
  std::optional<std::chrono::steady_clock::time_point> shown_;
  QPointer<QWindow> watchedWindow_;
};

}  // namespace

QString PlainBoxText(QString shown) {
  return shown.remove(QChar(0x2060))
      .remove(QChar(0x200B))
      .replace(QChar::Nbsp, u' ')
      .replace(QChar::ParagraphSeparator, u'\n')
      .replace(QChar::LineSeparator, u'\n');
}

namespace {

// The file chooser as a window of the program's own (not the desktop's),
// so its keys follow the program's rules: a scan accepts nothing there.
QFileDialog::Options OwnChooser() { return QFileDialog::DontUseNativeDialog; }

// The suffix of a filter's first pattern ("INI file(*.ini)": "ini").
QString FilterSuffix(const QString& filter) {
  static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
  const QRegularExpressionMatch match = pattern.match(filter);
  return match.hasMatch() ? match.captured(1) : QString();
}

// The chooser's list with its Size, Type and Date Modified columns as wide
// as what they show, and the chooser as wide as they need, within its
// screen (a station's 1024 x 768 cut them).
void FitColumns(QFileDialog& chooser) {
  // The chooser's one tree is its detail list.
  const QList<QTreeView*> lists = chooser.findChildren<QTreeView*>();
  if (lists.size() != 1) return;
  QHeaderView* header = lists.front()->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int column = 1; column < header->count(); ++column)
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  const QScreen* screen = chooser.screen() ? chooser.screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const QSize wanted(std::min(area.width() - 64, 960), std::min(area.height() - 96, 560));
  chooser.resize(chooser.size().expandedTo(wanted));
}

}  // namespace

QString BoxText(const std::string& text, const QFontMetrics& metrics, BoxLineWidths widths, QList<qsizetype>* marks) {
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
  if (marks) {
    marks->clear();
    for (size_t k = 0; k < inserts.size(); ++k) marks->push_back(inserts[k].first + static_cast<qsizetype>(k));
  }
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
// A box's text comes from paths, commands and other programs' answers: it
// is shown as written, never read as markup or a link.
void SetBoxText(QMessageBox& box, const std::string& text) {
  box.setTextFormat(Qt::PlainText);
  QList<qsizetype> marks;
  box.setText(BoxText(text, QFontMetrics(box.font()), BoxLineWidthsOf(box), &marks));
  box.setProperty(kWrittenText, Q(text));
  box.setProperty(kShownMarks, QVariant::fromValue(marks));
}

}  // namespace

std::unique_ptr<QMessageBox> MakeYesNoQuestion(const std::string& title, const std::string& text, QWidget* owner) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Question, title.empty() ? QApplication::applicationName() : Q(title),
                                           QString(), QMessageBox::Yes | QMessageBox::No, owner);
  SetBoxText(*box, text);
  new BoxKeyRules(*box);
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
  new BoxKeyRules(*box);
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

QWidget* QtDialogService::Owner() const {
  // Over the window the operator works in (a box asked from the INI editor
  // stands over the editor, which would otherwise drop behind the main
  // window), else over the main window.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return active;
  return owner_;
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
    MakeMessageBox(kind, title, text, Owner())->exec();
    return 0;
  });
}

bool QtDialogService::AskYesNo(const std::string& title, const std::string& text) {
  if (Unshown("Question", text)) return false;
  return WhileOpen("Question", text, [&] {
    return MakeYesNoQuestion(title, text, Owner())->exec() == QMessageBox::Yes;
  });
}

bool QtDialogService::AskYesNoDefaultNo(const std::string& title, const std::string& text) {
  if (Unshown("Question", text)) return false;
  return WhileOpen("Question", text, [&] { return MakeDefaultNoQuestion(title, text, Owner())->exec() == QMessageBox::Yes; });
}

bool QtDialogService::AskWarningYesNo(const std::string& title, const std::string& text) {
  if (Unshown("Question", text)) return false;
  return WhileOpen("Question", text, [&] { return MakeWarningQuestion(title, text, Owner())->exec() == QMessageBox::Yes; });
}

std::optional<std::string> QtDialogService::AskText(const std::string& title, const std::string& prompt,
                                                    const std::string& initial, bool password) {
  if (Unshown("Input", prompt)) return std::nullopt;
  return WhileOpen("Input", prompt, [&]() -> std::optional<std::string> {
    QInputDialog dialog(Owner());
    dialog.setWindowTitle(Q(title));
    dialog.setLabelText(Q(prompt));
    for (QLabel* label : dialog.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    dialog.setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    dialog.setTextValue(Q(initial));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return S(dialog.textValue());
  });
}

std::optional<std::string> QtDialogService::AskOpenFile(const std::string& title, const std::string& folder,
                                                        const std::string& filter) {
  if (Unshown("Open file", title)) return std::nullopt;
  return WhileOpen("Open file", title, [&]() -> std::optional<std::string> {
    QFileDialog chooser(Owner(), Q(title), Q(folder), Q(filter));
    chooser.setOptions(OwnChooser());
    chooser.setFileMode(QFileDialog::ExistingFile);
    FitColumns(chooser);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return std::nullopt;
    return S(chooser.selectedFiles().front());
  });
}

std::optional<std::string> QtDialogService::AskSaveFile(const std::string& title, const std::string& folder,
                                                        const std::string& filter) {
  if (Unshown("Save file", title)) return std::nullopt;
  return WhileOpen("Save file", title, [&]() -> std::optional<std::string> {
    QString start = Q(folder);
    for (;;) {
      QFileDialog chooser(Owner(), Q(title), start, Q(filter));
      chooser.setOptions(OwnChooser() | QFileDialog::DontConfirmOverwrite);
      FitColumns(chooser);
      chooser.setAcceptMode(QFileDialog::AcceptSave);
      // A name typed without a suffix gets the filter's.
      chooser.setDefaultSuffix(FilterSuffix(Q(filter)));
      if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return std::nullopt;
      const std::string file = S(chooser.selectedFiles().front());
      // Replacing a file is asked as the program's other questions are.
      if (!std::filesystem::exists(file) ||
          AskYesNoDefaultNo(title, platform::Quoted(file) + " already exists.\nReplace it?"))
        return file;
      start = Q(file);
    }
  });
}

std::optional<unsigned> QtDialogService::AskColour(const std::string& title, unsigned initial) {
  if (Unshown("Colour", title)) return std::nullopt;
  return WhileOpen("Colour", title, [&]() -> std::optional<unsigned> {
    const QColor colour = QColorDialog::getColor(QColor::fromRgb(initial & 0xFFFFFF), Owner(), Q(title),
                                                 QColorDialog::DontUseNativeDialog);
    if (!colour.isValid()) return std::nullopt;
    return static_cast<unsigned>(colour.rgb() & 0xFFFFFF);
  });
}

std::optional<std::string> QtDialogService::AskFolder(const std::string& title, const std::string& initial) {
  if (Unshown("Folder", title)) return std::nullopt;
  return WhileOpen("Folder", title, [&]() -> std::optional<std::string> {
    const QString folder =
        QFileDialog::getExistingDirectory(Owner(), Q(title), Q(initial), QFileDialog::ShowDirsOnly | OwnChooser());
    if (folder.isEmpty()) return std::nullopt;
    return S(folder);
  });
}
