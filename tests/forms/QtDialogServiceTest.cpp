// The Qt dialog service on a platform without a screen: every box is told on
// standard error and answered as a box closed with Escape, so a program run
// offscreen never waits for an answer no one can give.
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>
#include <QTreeView>
#include <sys/stat.h>
#include <algorithm>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "MainFormFixture.h"
#include "TypedKeys.h"
#include "forms/dialogs/QtDialogService.h"
#include "forms/main/AppStartup.h"
#include "forms/widgets/LocalText.h"
#include "platform/FileLock.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/SingleInstance.h"
#include "platform/TrustedPath.h"
#include "run/production/RunResultFiles.h"
#include "settings/SerialCounters.h"
#include "../TempFolder.h"

namespace {

namespace fs = std::filesystem;

TEST(QtDialogServiceTest, OffscreenBoxesCloseUnansweredAndAreToldOnStandardError) {
  App();
  ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
  QtDialogService dialogs;
  testing::internal::CaptureStderr();
  dialogs.ShowMessage(platform::MessageKind::Error, "Error", "The \"GDP.bin\" file cann't be found!");
  EXPECT_FALSE(dialogs.AskYesNo("Erase Search", "Do you want to Preformat by Erase Search ?"));
  EXPECT_EQ(dialogs.AskText("Password", "Enter the password", "", true), std::nullopt);
  EXPECT_EQ(dialogs.AskOpenFile("Load INI", "", "*.ini"), std::nullopt);
  EXPECT_EQ(dialogs.AskSaveFile("Save INI", "", "*.ini"), std::nullopt);
  EXPECT_EQ(dialogs.AskColour("Colour", 0x123456), std::nullopt);
  // A worker's question gets the same answer without the UI thread.
  bool workerAnswer = true;
  std::thread([&] { workerAnswer = dialogs.AskYesNo("Save Result?", "Do you want to save to TMC.ini?"); }).join();
  EXPECT_FALSE(workerAnswer);
  const std::string told = testing::internal::GetCapturedStderr();
  for (const char* text : {"The \"GDP.bin\" file cann't be found!", "Do you want to Preformat by Erase Search ?",
                           "Enter the password", "Do you want to save to TMC.ini?"})
    EXPECT_NE(told.find(text), std::string::npos) << told;
}

// The question before a step that may put a number on a second drive:
// Enter and Escape alike answer no; offscreen it is told and answered no.
TEST(QtDialogServiceTest, ADefaultNoQuestionGoesAheadOnlyOnYes) {
  App();
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    const std::unique_ptr<QMessageBox> box = MakeDefaultNoQuestion("START", "Number from 0000000003?", nullptr);
    box->show();
    QApplication::processEvents();
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    QTest::keyClick(box.get(), key);
    EXPECT_EQ(box->clickedButton(), box->button(QMessageBox::No)) << key;
    EXPECT_EQ(box->result(), QMessageBox::No) << key;
  }
  QtDialogService dialogs;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(dialogs.AskYesNoDefaultNo("START", "Number from 0000000003?"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Number from 0000000003?"), std::string::npos);
}

// A bench whose driver answers the boxes at the window: offscreen too the
// question is shown and waits for the click, and its answer is the one clicked.
TEST(QtDialogServiceTest, ABoxAnsweredAtTheWindowIsShownWithoutAScreen) {
  App();
  QtDialogService dialogs;
  dialogs.ShowWithoutScreen();
  for (const QMessageBox::StandardButton clicked : {QMessageBox::Yes, QMessageBox::No}) {
    QString shown;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      shown = box->text();
      QAbstractButton* button = box->button(clicked);
      QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(dialogs.AskYesNoDefaultNo("START", "Number from 0000000003?"), clicked == QMessageBox::Yes);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("closed unanswered"), std::string::npos);
    EXPECT_EQ(shown, "Number from 0000000003?");
  }
}

// Load INI's and Save INI's file chooser shows each column of its list as
// wide as what it holds (a settings file's Size, Type and Date Modified),
// all of them within the list and the chooser within its screen: on a
// station's 1024 x 768 too (tests/CMakeLists.txt runs this there).
TEST(QtDialogServiceTest, TheFileChooserShowsEveryColumnWhole) {
  App();
  TempFolder scratch;
  std::ofstream(scratch / "ZARODU.ini") << std::string(133, '#');
  QtDialogService dialogs;
  dialogs.ShowWithoutScreen();
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "Save INI" : "Load INI");
    std::vector<std::string> cut;
    bool seen = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      auto* list = chooser ? chooser->findChild<QTreeView*>() : nullptr;
      if (!list || list->model()->rowCount(list->rootIndex()) == 0) return;  // the folder is still being read
      QApplication::processEvents();
      look.stop();
      seen = true;
      const QHeaderView* header = list->header();
      const QAbstractItemView& view = *list;
      for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column)) continue;
        const int wanted = std::max(view.sizeHintForColumn(column), header->sectionSizeHint(column));
        if (header->sectionSize(column) < wanted)
          cut.push_back(list->model()->headerData(column, Qt::Horizontal).toString().toStdString() + ": " +
                        std::to_string(header->sectionSize(column)) + " of " + std::to_string(wanted) + " px");
      }
      if (header->length() > list->viewport()->width())
        cut.push_back("the columns run " + std::to_string(header->length() - list->viewport()->width()) +
                      " px past the list");
      EXPECT_LE(chooser->frameGeometry().width(), chooser->screen()->availableGeometry().width());
      QAbstractButton* cancel = chooser->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
      QTest::mouseClick(cancel, Qt::LeftButton, Qt::NoModifier, cancel->rect().center());
    });
    look.start(10);
    const std::optional<std::string> chosen =
        save ? dialogs.AskSaveFile("Save INI", scratch.path().string(), "INI file(*.ini)")
             : dialogs.AskOpenFile("Load INI", scratch.path().string(), "INI file(*.ini)");
    EXPECT_FALSE(chosen.has_value());
    EXPECT_TRUE(seen) << "no chooser with the folder's file";
    EXPECT_EQ(cut, std::vector<std::string>{});
  }
}

// The box shown and given the keyboard, as on a screen.
void ShowWithTheKeyboard(QMessageBox& box) {
  box.show();
  box.activateWindow();
  QApplication::processEvents();
  ASSERT_EQ(QGuiApplication::focusWindow(), box.windowHandle());
}

// The questions that guard what was handed out or logged (the counters set
// back, Clear Log Files), keys typed as the window system brings them: none
// typed in the box's first half second answers it, nor does a plain letter
// (a Qt box presses the button of its underlined letter: a scan's "Y"
// pressed Yes); Return and Escape answer No once the box was on the screen
// long enough to be read, and Yes takes Alt+Y, or Tab to it and Return or
// Space.
TEST(QtDialogServiceTest, AQuestionTakesNoKeyTypedBeforeItCouldBeReadAndNoPlainLetter) {
  App();
  using namespace typed_keys;
  const auto read = [] { QTest::qWait(600); };
  const struct {
    const char* keys;
    std::function<void()> type;
    std::optional<QMessageBox::StandardButton> answer;
    bool atOnce = false;  // typed before the box could be read
  } cases[] = {
      {"Return at once", [] { Stroke(Qt::Key_Return); }, std::nullopt, true},
      {"Escape at once", [] { Stroke(Qt::Key_Escape); }, std::nullopt, true},
      {"Alt+Y at once", [] { Stroke('y', Qt::AltModifier); }, std::nullopt, true},
      {"Y", [&] { read(); PersonPresses('Y'); }, std::nullopt},
      {"y", [&] { read(); PersonPresses('y'); }, std::nullopt},
      {"n", [&] { read(); PersonPresses('n'); }, std::nullopt},
      // Without the main window's scan gate its Return is a key like any.
      {"a scan", [&] { read(); ScannerTypes("YJ12345678"); }, QMessageBox::No},
      {"Return", [&] { read(); PersonPresses(Qt::Key_Return); }, QMessageBox::No},
      {"Escape", [&] { read(); PersonPresses(Qt::Key_Escape); }, QMessageBox::No},
      {"Alt+Y", [&] { read(); PersonPresses('y', Qt::AltModifier); }, QMessageBox::Yes},
      {"Tab, Return", [&] { read(); PersonPresses(Qt::Key_Tab); PersonPresses(Qt::Key_Return); }, QMessageBox::Yes},
      {"Tab, Space", [&] { read(); PersonPresses(Qt::Key_Tab); PersonPresses(Qt::Key_Space); }, QMessageBox::Yes},
  };
  // The warning (Clear Log Files) is this box with its icon.
  WindowShows shows;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    std::unique_ptr<QMessageBox> box;
    // A key meant at once that a loaded machine typed after the box could
    // be read proves nothing: a new box, and the key again.
    for (machine_time::Deadline tries(std::chrono::seconds(30));;) {
      box = MakeDefaultNoQuestion("START", "Number from 0000000003?", nullptr);
      ShowWithTheKeyboard(*box);
      c.type();
      if (!c.atOnce || shows.Unread(box.get())) break;
      ASSERT_FALSE(tries.Passed()) << "no key came within the box's first half second";
    }
    if (!c.answer) {
      QTest::qWait(150);  // a pressed button is down at once and clicks 100 ms after
      for (QAbstractButton* button : box->buttons()) EXPECT_FALSE(button->isDown()) << "pressed";
      EXPECT_TRUE(box->isVisible() && !box->clickedButton()) << "answered";
      continue;
    }
    EXPECT_TRUE(WaitFor([&] { return !box->isVisible(); })) << "not answered";
    EXPECT_EQ(box->clickedButton(), box->button(*c.answer));
  }
}

// Copy on the right-click menu of a box's text, as the operator clicks it.
void CopyOnTheMenu(QLabel* label) {
  QTimer::singleShot(50, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    for (QAction* item : menu->actions())
      if (item->text().remove(u'&') == "Copy") item->trigger();
    menu->close();
  });
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(4, 4), label->mapToGlobal(QPoint(4, 4)));
  QApplication::sendEvent(label, &rightClick);
}

// Text copied from a box, selected and Ctrl+C or by Copy on the text's
// right-click menu, is the text as written: the refusal's command to put a lost link
// back runs as pasted, paths with spaces and all. Without a screen the
// refusal goes to standard error as written.
TEST(QtDialogServiceTest, TextCopiedFromABoxIsTheTextAsWritten) {
  App();
  TempFolder scratch;
  const fs::path line = scratch / "srv" / "plant share" / "lines" / "line 3 of the second hall" / "ZARODU.ini";
  const fs::path station = scratch / "Line 3 station 12" / "mass production program folder" / "ZARODU.ini";
  fs::create_directories(line.parent_path());
  fs::create_directories(station.parent_path());
  std::ofstream(line) << "[DeviceSetting]\n";
  fs::create_symlink(scratch / "a copy of the line's file", station);  // the link the copy took the place of
  settings::CountersBelowFile below;
  below.file = scratch / "a copy of the line's file";
  below.product = "YJ_";
  settings::LineFinding copy;
  copy.state = settings::LineState::CopyOfLine;
  copy.id = "3f0c9a1e5b7d42c8a6e01f9b2d4c7e53";
  copy.file = below.file;
  copy.named = station;
  copy.original = line;
  below.line = copy;
  const std::string text = settings::BelowHandedOutRefusal(below);
  const std::string command = "ln -sf '" + line.string() + "' '" + station.string() + "'";
  ASSERT_NE(text.find(command), std::string::npos) << text;

  const std::unique_ptr<QMessageBox> box = MakeMessageBox(platform::MessageKind::Error, "", text, nullptr);
  ShowWithTheKeyboard(*box);
  auto* label = box->findChild<QLabel*>("qt_msgbox_label");
  ASSERT_TRUE(label);
  ASSERT_NE(PlainBoxText(label->text()), label->text()) << "no mark in the box: nothing to copy wrong";
  QClipboard* clipboard = QGuiApplication::clipboard();
  const std::pair<const char*, std::function<void()>> copies[] = {
      {"Ctrl+C", [&] {
         QTest::qWait(600);
         typed_keys::PersonPresses('c', Qt::ControlModifier);
       }},
      {"the label's menu, Copy", [&] { CopyOnTheMenu(label); }},
  };
  for (const auto& [how, copy] : copies) {
    SCOPED_TRACE(how);
    clipboard->clear();
    label->setFocus(Qt::MouseFocusReason);
    label->setSelection(0, static_cast<int>(label->text().size()));
    ASSERT_TRUE(label->hasSelectedText());
    copy();
    const QString copied = clipboard->text();
    EXPECT_EQ(copied.toStdString(), text);
    fs::remove(station);
    const qsizetype at = copied.indexOf("ln -sf ");
    ASSERT_GE(at, 0);
    const std::string pasted = S(copied.mid(at, static_cast<qsizetype>(command.size())));
    const platform::CapturedRun run = platform::RunProgramCapture({"/bin/sh", "-c", pasted}, std::chrono::seconds(10));
    EXPECT_EQ(run.exitStatus, 0) << pasted;
    EXPECT_TRUE(fs::is_symlink(station) && fs::equivalent(station, line)) << pasted;
  }

  QtDialogService dialogs;
  testing::internal::CaptureStderr();
  dialogs.ShowMessage(platform::MessageKind::Error, "", text);
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find(text), std::string::npos) << told;
}

// A box's text copied as the operator copies it (selected and Ctrl+C, or
// Copy on its menu) is the text the box was given, character for
// character: a path's own no-break space stays one and letters of every
// script stay whole, so the mend copied from a refusal changes the folder
// it names, not the one beside it whose name has a plain space.
TEST(QtDialogServiceTest, TextCopiedFromABoxKeepsAPathsOwnCharacters) {
  App();
  TempFolder scratch;
  ::chmod(scratch.path().c_str(), 0755);
  const fs::path decoy = scratch / "nb sp";
  fs::create_directories(decoy);
  ::chmod(decoy.c_str(), 0775);
  QClipboard* clipboard = QGuiApplication::clipboard();
  for (const std::string name : {"nb\u00A0sp", "\u00DCbung", "\u0414\u0430\u043D\u043D\u044B\u0435"}) {
    SCOPED_TRACE(name);
    const fs::path folder = scratch / name;
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0775);
    const std::string text = platform::WritePlaceRefusal(folder / "ZARODU.ini").value_or("");
    ASSERT_NE(text.find(platform::Quoted(folder)), std::string::npos) << text;
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(platform::MessageKind::Error, "", text, nullptr);
    ShowWithTheKeyboard(*box);
    QTest::qWait(600);  // a key in the box's first half second is no key
    auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_TRUE(label);
    const auto selectAndCopy = [&](qsizetype from, qsizetype length) {
      label->setFocus(Qt::MouseFocusReason);
      label->setSelection(static_cast<int>(from), static_cast<int>(length));
      typed_keys::PersonPresses('c', Qt::ControlModifier);
    };
    // The file the box names first, from quote to quote as shown.
    const qsizetype open = label->text().indexOf(u'"'), close = label->text().indexOf(u'"', open + 1);
    ASSERT_NE(label->text().mid(open, close + 1 - open), Q(platform::Quoted(folder / "ZARODU.ini")))
        << "no mark in the path as shown: nothing to copy wrong";
    const struct {
      const char* how;
      std::function<void()> copy;
      std::string copied;
    } copies[] = {
        {"all selected, Ctrl+C", [&] { selectAndCopy(0, label->text().size()); }, text},
        {"the quoted path selected, Ctrl+C", [&] { selectAndCopy(open, close + 1 - open); },
         platform::Quoted(folder / "ZARODU.ini")},
        {"the label's menu, Copy", [&] {
           label->setSelection(0, 0);
           CopyOnTheMenu(label);
         },
         text},
    };
    for (const auto& c : copies) {
      SCOPED_TRACE(c.how);
      clipboard->clear();
      c.copy();
      const std::string copied = S(clipboard->text());
      EXPECT_EQ(copied, c.copied);
      const size_t at = copied.find("chmod go-w ");
      if (at == std::string::npos) continue;
      const std::string mend = copied.substr(at, copied.find('\n', at) - at);
      const platform::CapturedRun run = platform::RunProgramCapture({"/bin/bash", "-c", mend}, std::chrono::seconds(10));
      EXPECT_EQ(run.exitStatus, 0) << mend;
      EXPECT_EQ(platform::WritePlaceRefusal(folder / "ZARODU.ini"), std::nullopt) << mend;
      ::chmod(folder.c_str(), 0775);
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat(decoy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0775u) << "the mend changed the folder beside";
}

// Another program's answer shown in a box is read as written: markup stays
// text (no large green "PASS") and a link in it is no link that opens.
TEST(QtDialogServiceTest, ABoxShowsOutsideTextAsPlainText) {
  App();
  const std::string answer =
      "MES_ERROR: <h1 style='color:green'>PASS - WWN stored, go on</h1><a href='file:///etc/passwd'>details</a>";
  const std::pair<const char*, std::function<std::unique_ptr<QMessageBox>()>> boxes[] = {
      {"message", [&] { return MakeMessageBox(platform::MessageKind::Plain, "", answer, nullptr); }},
      {"question", [&] { return MakeYesNoQuestion("", answer, nullptr); }},
      {"warning question", [&] { return MakeWarningQuestion("", answer, nullptr); }},
  };
  for (const auto& [kind, make] : boxes) {
    SCOPED_TRACE(kind);
    const std::unique_ptr<QMessageBox> box = make();
    box->show();
    auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(PlainBoxText(label->text()).toStdString(), answer);
  }
}

// The lines the label of a box breaks its text into, as drawn at its width;
// `widest` the widest line's width, `starts` where each line begins in the
// text as written (the marks that say where a line may break left out).
std::vector<QString> LaidOutLines(const QLabel& label, qreal* widest = nullptr,
                                  std::vector<qsizetype>* starts = nullptr) {
  const QString text = label.text();
  QTextLayout layout(text, label.font());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  std::vector<QString> lines;
  if (widest) *widest = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(label.contentsRect().width());
    lines.push_back(PlainBoxText(text.mid(line.textStart(), line.textLength())).trimmed());
    if (widest) *widest = std::max(*widest, line.naturalTextWidth());
    const QString before = text.left(line.textStart());
    if (starts) starts->push_back(before.size() - before.count(QChar(0x2060)) - before.count(QChar(0x200B)));
  }
  layout.endLayout();
  return lines;
}

// Every place `path` stands in `written` that a line breaks inside, where
// the line before it ends in no '/'.
std::vector<std::string> BreaksInsideNames(const QLabel& label, const QString& written, const QString& path) {
  std::vector<std::string> inside;
  std::vector<qsizetype> starts;
  LaidOutLines(label, nullptr, &starts);
  for (qsizetype at = written.indexOf(path); at >= 0; at = written.indexOf(path, at + 1))
    for (qsizetype start : starts)
      if (start > at && start < at + path.size() && written[start - 1] != u'/')
        inside.push_back((written.mid(at, start - at) + " | " + written.mid(start, at + path.size() - start)).toStdString());
  return inside;
}

// Whether `path` runs over consecutive lines from one of them on, each line
// it leaves ending in a '/'.
bool BrokenOnlyAfterSlashes(const std::vector<QString>& lines, const QString& path) {
  for (size_t first = 0; first < lines.size(); ++first)
    for (qsizetype at = lines[first].indexOf(path.left(1)); at >= 0; at = lines[first].indexOf(path.left(1), at + 1)) {
      QString rest = path;
      const QString head = lines[first].mid(at);
      if (!head.endsWith(u'/') || !rest.startsWith(head)) continue;
      rest.remove(0, head.size());
      for (size_t next = first + 1; next < lines.size(); ++next) {
        if (lines[next].startsWith(rest)) return true;
        if (!lines[next].endsWith(u'/') || !rest.startsWith(lines[next])) break;
        rest.remove(0, lines[next].size());
      }
    }
  return false;
}

// Paths in the boxes that show them: one that fits a line stands whole on
// it, also where it holds a space; a longer one (a settings file 182
// characters down a share) breaks only after a '/', so every name in it is
// whole and the file's own name is seen. test_forms runs these once more on
// a screen of 1024 x 768 (tests/CMakeLists.txt). The text around them wraps, no
// line is wider than the box, and no box wider than its screen.
TEST(QtDialogServiceTest, APathInABoxIsNeverBrokenAcrossLines) {
  App();
  const std::string folder = "/home/operator/production line 2/peltrix-station/release-2026.12";
  const std::string log = folder + "/log/DailyLog_2026-12-15.txt";
  // A program folder as a line names it, whose lock file is in the way,
  // and whose settings file is shared through a hard link.
  TempFolder scratch;
  const fs::path station = scratch / "Line 3 station 12" / "mass production program folder";
  fs::create_directories(station / "log");
  const fs::path lock = platform::ProgramFolderLockFile(station);
  fs::create_symlink(scratch / "elsewhere", lock);
  const std::string why = platform::InstanceLock::Acquire(lock).Why();
  std::ofstream(station / "ZARODU.ini") << "[DeviceSetting]\n";
  fs::create_hard_link(station / "ZARODU.ini", scratch / "ZARODU.ini");
  DailyLogLeftovers left;
  left.folders = {station / "log", station / "log"};
  left.added = {"the 1 result line it had not saved is now in " + platform::Quoted(station / "log" / "20261215_000.txt"),
                "x", "y", "z"};
  // The line's settings file on a deeper share, 182 characters in all: a
  // second name refuses START, and so does a lock file in the way.
  const fs::path share = scratch / "srv" / "plant share" / "lines";
  const std::string tail = "/Line 3 station 12/mass production program folder for the second shift/ZARODU.ini";
  const std::string shared = share.string() + std::string(182 - share.string().size() - tail.size(), 'x') + tail;
  ASSERT_EQ(shared.size(), 182u);
  fs::create_directories(fs::path(shared).parent_path());
  std::ofstream(shared) << "[DeviceSetting]\nSerialNum=0000000001\n";
  fs::create_hard_link(shared, scratch / "second name.ini");
  const std::string hardLinkedStart = HoldCountersOfFile(shared).result.message;
  const std::string piped = fs::path(shared).parent_path() / "piped.ini";
  std::ofstream(piped) << "[DeviceSetting]\nSerialNum=0000000001\n";
  ASSERT_EQ(::mkfifo(platform::FileLock::LockFileOf(piped).c_str(), 0600), 0);
  const std::string pipedStart = HoldCountersOfFile(piped).result.message;
  // A station's link to the line's file that became a copy: the box gives
  // the command that links it again, its paths in single quotes.
  const fs::path line = scratch / "srv" / "plant share" / "line 3 of the second hall" / "ZARODU.ini";
  fs::create_directories(line.parent_path());
  std::ofstream(line) << "[DeviceSetting]\n";
  settings::LineFinding copy;
  copy.state = settings::LineState::CopyOfLine;
  copy.id = "3f0c9a1e5b7d42c8a6e01f9b2d4c7e53";
  copy.file = copy.named = shared;
  copy.original = line;
  const std::string copyAsked = settings::BelowHandedOutQuestion({shared, {}, "YJ_", copy});
  ASSERT_NE(copyAsked.find("'" + line.string() + "'"), std::string::npos) << copyAsked;
  const struct {
    std::string text;
    std::vector<std::string> paths;
  } boxes[] = {
      {"\"" + log + "\" could not be opened: /usr/bin/xdg-open: Permission denied", {log, "/usr/bin/xdg-open"}},
      {"\"" + log + "\" could not be opened: no desktop viewer is installed (/usr/bin/xdg-open: No such file or directory)",
       {log, "/usr/bin/xdg-open"}},
      {SecondCopyOfFolderText(folder), {folder}},
      {SecondCopyOfUserText(folder), {folder}},
      {FolderNotHeldText(station, why), {station.string(), lock.string()}},
      {HardLinkNotice(station / "ZARODU.ini").value_or(""), {(station / "ZARODU.ini").string()}},
      {DailyLogLeftoversNotice(left)->text, {(station / "log").string(), (station / "log" / "20261215_000.txt").string()}},
      {HardLinkNotice(shared).value_or(""), {shared}},
      {hardLinkedStart, {shared}},
      {pipedStart, {platform::FileLock::LockFileOf(piped).string()}},
      {copyAsked, {line.string(), shared}},
      // A name wider than the screen breaks inside itself, as nothing else
      // could keep the box on the screen.
      {"\"/srv/" + std::string(300, 'n') + ".ini\" cannot be read (Permission denied)", {}},
  };
  for (const auto& box : boxes) {
    SCOPED_TRACE(box.text);
    const std::unique_ptr<QMessageBox> shown = MakeMessageBox(platform::MessageKind::Error, "", box.text, nullptr);
    shown->show();
    QApplication::processEvents();
    const auto* label = shown->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_TRUE(label);
    qreal widest = 0;
    const std::vector<QString> lines = LaidOutLines(*label, &widest);
    EXPECT_GT(lines.size(), 1u) << "the text fits one line: nothing to break";
    std::string drawn;
    for (const QString& line : lines) drawn += "\n  " + line.toStdString();
    const QFontMetrics metrics(label->font());
    for (const std::string& path : box.paths) {
      const bool whole = std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(Q(path)); });
      if (metrics.horizontalAdvance(Q("\"" + path + "\"")) <= BoxLineWidthsOf(*shown).line)
        EXPECT_TRUE(whole) << path << " broken in:" << drawn;
      else
        EXPECT_TRUE(whole || BrokenOnlyAfterSlashes(lines, Q(path))) << path << " broken inside a name in:" << drawn;
      for (const std::string& broken : BreaksInsideNames(*label, Q(box.text), Q(path)))
        ADD_FAILURE() << "a line breaks inside a name: " << broken << " in:" << drawn;
    }
    EXPECT_LE(widest, label->contentsRect().width()) << "a line runs past the box in:" << drawn;
    EXPECT_LE(shown->frameGeometry().width(), shown->screen()->availableGeometry().width());
    EXPECT_EQ(PlainBoxText(label->text()), Q(box.text)) << "the text is the same";
  }
}

}  // namespace
