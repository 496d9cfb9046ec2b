// Pictures of every page of the main window and of every other window, for
// the README's gallery: the program's own windows on a simulated bench
// (PELTRIX_SIM_WORLD), after one production run, so the pages show results.
// Each page at 1000 x 700 (and once more scrolled to its end where it
// scrolls) and at 1920 x 1080, the pages the settings hide too; the window
// once during the run, its gauges half way; each other
// window at its own size, drawn
// without being shown (several read a drive or start a script when shown).
// Boxes are not shown: the non-interactive dialog service answers them.
// With "boxes" it pictures instead, at the screen's size, the boxes that
// name a settings file 182 characters down a share (its second name at
// the start and at START, a lock file in the way, a byte-order mark).
// The sorting bench's pictures (the Port SortResult page after Scan Sort
// Result, the RDT detail window after a read-out) come from its operator,
// tools/SortBench.cpp, which shares GalleryPictures.h.
//
//   peltrix_gallery <output folder> [earlier | boxes]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/GalleryPictures.h"
#include "QVLib/ports/PortScan.h"
#include "forms/dialogs/BarcodeWindow.h"
#include "forms/dialogs/QtDialogService.h"
#include "run/production/Barcodes.h"
#include "run/production/RunJournal.h"
#include "forms/main/AppStartup.h"
#include "forms/main/MainForm.h"
#include "forms/main/MainUnitGlobals.h"
#include "forms/main/ProgramPalette.h"
#include "forms/widgets/Caption.h"
#include "forms/widgets/ProgramFonts.h"
#include "forms/widgets/PlainTextLabels.h"
#include "platform/FileLock.h"
#include "results/SortingResultReader.h"
#include "settings/Edition.h"
#include "settings/SerialCounters.h"
#include "settings/ToolSettings.h"
#include "sim/World.h"

namespace {

using gallery::Save;
using gallery::Slug;

// Runs the event loop until `done` or `seconds` have passed.
bool WaitFor(const std::function<bool()>& done, int seconds) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > seconds * 1000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

// The scroll area that carries the whole page, if any.
QScrollArea* PageScrollArea(QWidget* page) {
  if (auto* area = qobject_cast<QScrollArea*>(page)) return area;
  for (QScrollArea* area : page->findChildren<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly))
    if (area->geometry() == page->rect()) return area;
  return nullptr;
}

void PagePictures(TMainForm& main, const QString& folder) {
  auto* pages = main.findChild<QTabWidget*>("SettingPageControl");
  if (!pages) return;
  for (const QSize size : {QSize(1000, 700), QSize(1920, 1080)}) {
    main.resize(size);
    const QString suffix = QString("%1x%2").arg(size.width()).arg(size.height());
    for (int i = 0; i < pages->count(); ++i) {
      // A page the settings keep hidden (Main, Identify Setting, RD
      // Setting) is shown for its picture only.
      const bool hidden = !pages->isTabVisible(i);
      pages->setTabVisible(i, true);
      pages->setCurrentIndex(i);
      const QString name = QString("page-%1-%2").arg(i).arg(Slug(pages->tabText(i)));
      QScrollArea* area = PageScrollArea(pages->widget(i));
      if (area) area->verticalScrollBar()->setValue(0), area->horizontalScrollBar()->setValue(0);
      Save(main, folder + "/" + name + "-" + suffix + ".png");
      if (area && (area->verticalScrollBar()->maximum() > 0 || area->horizontalScrollBar()->maximum() > 0)) {
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
        Save(main, folder + "/" + name + "-" + suffix + "-end.png");
        area->verticalScrollBar()->setValue(0), area->horizontalScrollBar()->setValue(0);
      }
      if (hidden) pages->setTabVisible(i, false);
    }
  }
  main.resize(1000, 700);
  pages->setCurrentIndex(1);
}

// Whether a port's gauge stands half way.
bool GaugeHalfWay(const TMainForm& main) {
  for (const QProgressBar* gauge : main.PortCGuage)
    if (gauge && gauge->isVisible() && gauge->value() >= 30 && gauge->value() <= 70) return true;
  return false;
}

// The main window at 1000 x 700 on the page it shows, once while a run's
// gauges are half way: their text as a run leaves it (the port area
// disabled). The run goes on inside START's click (the message pump turns
// the event loop), so a timer armed before it looks.
class MidRunPicture {
 public:
  MidRunPicture(TMainForm& main, const QString& folder) : main_(main), folder_(folder) {
    QObject::connect(&look_, &QTimer::timeout, [this] { Look(); });
    look_.start(20);
  }
  bool Taken() const { return taken_; }

 private:
  void Look() {
    if (taken_ || !GaugeHalfWay(main_)) return;
    auto* pages = main_.findChild<QTabWidget*>("SettingPageControl");
    const int shown = pages ? pages->currentIndex() : 0;
    const QString page = pages ? Slug(pages->tabText(shown)) : QString("main-window");
    const QString path = QString("%1/page-%2-%3-mid-run-1000x700.png").arg(folder_).arg(shown).arg(page);
    // Drawn as it stands: no events turned here, inside the run's own.
    if (!main_.grab().save(path)) std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    else std::printf("%s\n", qPrintable(path));
    taken_ = true;
    look_.stop();
  }

  TMainForm& main_;
  QString folder_;
  QTimer look_;
  bool taken_ = false;
};

// The boxes' folder: the same path on every run, so their lines break in
// the same places and the pictures keep their size (a random name's
// letters moved them). Made afresh, and never one that another user or a
// link put there.
class FixedScratch {
 public:
  FixedScratch() {
    std::error_code ec;
    struct stat found {};
    if (::lstat(kPath, &found) == 0 && S_ISDIR(found.st_mode) && found.st_uid == ::getuid())
      std::filesystem::remove_all(kPath, ec);
    made_ = ::mkdir(kPath, 0700) == 0;
    if (!made_) std::fprintf(stderr, "could not make %s: %s\n", kPath, std::strerror(errno));
  }
  ~FixedScratch() {
    std::error_code ec;
    if (made_) std::filesystem::remove_all(kPath, ec);
  }
  FixedScratch(const FixedScratch&) = delete;
  FixedScratch& operator=(const FixedScratch&) = delete;
  bool Made() const { return made_; }
  std::string Path() const { return kPath; }

 private:
  static constexpr const char* kPath = "/tmp/peltrix-boxes-pictured";
  bool made_ = false;
};

// What the next start says after a run was killed once its four drives
// were numbered and before its daily log held them.
std::string KilledRunNotice(const std::filesystem::path& logFolder) {
  std::filesystem::create_directories(logFolder);
  NumberedRun run{"2026/12/17 09:41:07", logFolder, {}};
  for (int port = 0; port < 4; ++port)
    run.drives.push_back({port, "YJ00000000" + std::to_string(13 + port), "5000000000000" + std::to_string(113 + port)});
  if (!KeepNumberedRun(run)) return {};
  const auto notice = TellDrivesWithoutRows();
  return notice ? notice->text : std::string();
}

// The boxes with a long path in them, as the screen shows them.
int BoxPictures(const QString& folder) {
  FixedScratch scratch;
  if (!scratch.Made()) return 1;
  const std::string share = scratch.Path() + "/srv/plant share";
  const std::string tail = "/Line 3 station 12/mass production program folder for the second shift/ZARODU.ini";
  if (share.size() + tail.size() > 182) return 1;
  // A deeper share's folders, as many letters of them as make 182 in all.
  const std::string deeper = "/production lines of hall B in the north plant/shift 4, B2/week 51 of 2026";
  std::string filler = deeper.substr(0, std::min(deeper.size(), 182 - share.size() - tail.size()));
  while (filler.ends_with(' ')) filler.back() = '_';
  const std::filesystem::path file = share + filler + tail;
  const std::filesystem::path second = file.parent_path() / "second shift copy.ini";
  const std::filesystem::path marked = file.parent_path() / "marked.ini";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "[Setting]\n[DeviceSetting]\nSerialNum=0000000001\n";
  std::ofstream(marked) << "\xEF\xBB\xBF[Setting]\n";
  std::filesystem::create_hard_link(file, second);
  const std::string hardLinked = HardLinkNotice(file).value_or("");
  const std::string hardLinkedStart = HoldCountersOfFile(file).result.message;
  std::filesystem::remove(second);
  std::filesystem::remove(platform::FileLock::LockFileOf(file));
  ::mkfifo(platform::FileLock::LockFileOf(file).c_str(), 0600);
  const std::string lockInTheWay = HoldCountersOfFile(file).result.message;
  const std::string markRefused = ReadIni(marked.string()).message;
  // A station's link that became a copy of the line's file, and a station
  // left on the line's old file after the line moved.
  const std::filesystem::path line = share + "/line 3 of the second hall/ZARODU.ini";
  std::filesystem::create_directories(line.parent_path());
  std::ofstream(line) << "[DeviceSetting]\n";
  std::filesystem::remove(file);
  std::filesystem::create_symlink(line, file);
  settings::LineFinding copy;
  copy.state = settings::LineState::CopyOfLine;
  copy.id = "3f0c9a1e5b7d42c8a6e01f9b2d4c7e53";
  copy.file = copy.named = file;
  copy.original = line;
  settings::LineFinding moved = copy;
  moved.state = settings::LineState::MovedAway;
  moved.movedTo = line.string();
  // A copy of the share whose record names the place the line left: the
  // station cannot tell it from the line's file moved here.
  settings::LineFinding cannotTell;
  cannotTell.state = settings::LineState::RecordCopied;
  cannotTell.id = copy.id;
  cannotTell.file = cannotTell.named = file;
  cannotTell.recordWrittenFor = share + "/line 3 before the move to the second hall/ZARODU.ini";
  const std::string copyAsked = settings::BelowHandedOutQuestion({file, {}, "YJ_", copy});
  const std::string cannotTellAsked = settings::BelowHandedOutQuestion({file, {}, "YJ_", cannotTell});
  const std::string movedRefused = settings::BelowHandedOutRefusal({file, {}, "YJ_", moved});
  const std::string killedRun = KilledRunNotice(share + "/log");
  const QSize screen = QGuiApplication::primaryScreen()->size();
  const QString size = QString("%1x%2").arg(screen.width()).arg(screen.height());
  const struct {
    const char* name;
    platform::MessageKind kind;
    const std::string& text;
    bool question = false;
  } boxes[] = {{"hard-link-told-at-start", platform::MessageKind::Warning, hardLinked},
               {"start-refused-for-a-hard-link", platform::MessageKind::Error, hardLinkedStart},
               {"start-refused-for-a-lock-file-in-the-way", platform::MessageKind::Error, lockInTheWay},
               {"settings-file-with-a-byte-order-mark", platform::MessageKind::Error, markRefused},
               {"start-asks-about-a-copy-of-the-lines-file", platform::MessageKind::Plain, copyAsked, true},
               {"start-asks-about-a-record-whose-line-may-be-elsewhere", platform::MessageKind::Plain, cannotTellAsked, true},
               {"start-refused-on-the-file-a-line-moved-from", platform::MessageKind::Error, movedRefused},
               {"start-tells-drives-a-killed-run-left-without-rows", platform::MessageKind::Warning, killedRun}};
  int code = 0;
  for (const auto& box : boxes) {
    if (box.text.empty()) {
      std::fprintf(stderr, "no text for the box %s\n", box.name);
      code = 1;
      continue;
    }
    const std::unique_ptr<QMessageBox> shown = box.question ? MakeDefaultNoQuestion("Peltrix", box.text, nullptr)
                                                            : MakeMessageBox(box.kind, "Peltrix", box.text, nullptr);
    shown->show();
    Save(*shown, folder + "/box-" + box.name + "-" + size + ".png");
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: peltrix_gallery <output folder> [earlier | boxes]\n");
    return 2;
  }
  const bool earlier = argc > 2 && std::string(argv[2]) == "earlier";
  const bool boxes = argc > 2 && std::string(argv[2]) == "boxes";
  settings::SetEdition(earlier ? settings::Edition::Earlier : settings::Edition::Current);
  SetBuildStamp(__DATE__, __TIME__);
  sim::WorldInstall world = sim::InstallWorldFromEnvironment();
  if (!world.error.empty()) {
    std::fprintf(stderr, "%s\n", world.error.c_str());
    return 1;
  }
  QApplication app(argc, argv);
  InstallProgramFonts();
  InstallProgramPalette();
  InstallPlainTextLabels();
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  if (boxes) {
    const int code = BoxPictures(folder);
    sim::RemoveWorldFolder(world);
    return code;
  }
  SetMessagePump([] { QCoreApplication::processEvents(); });
  InstallSortingResultReader();
  InitMainUnitGlobals();
  int code = 0;
  {
    std::vector<std::unique_ptr<QWidget>> windows;
    for (QWidget* window : CreateProgramWindows()) windows.emplace_back(window);
    auto* main = windows.empty() ? nullptr : qobject_cast<TMainForm*>(windows.front().get());
    if (!main || main->TerminateRequested()) {
      std::fprintf(stderr, "the main window did not start\n");
      code = 1;
    } else {
      main->show();
      main->StartPortManager();
      auto* start = main->findChild<QPushButton*>("ExecuteButton");
      if (!start || !WaitFor([start] { return start->isEnabled(); }, 60)) {
        std::fprintf(stderr, "no drive was found on the bench\n");
        code = 1;
      } else {
        main->resize(1000, 700);
        const MidRunPicture midRun(*main, folder);
        start->click();
        WaitFor([main] { return main->bRunning == 0 && main->bExecuting == 0; }, 600);
        if (!midRun.Taken()) {
          std::fprintf(stderr, "no gauge was seen half way through the run\n");
          code = 1;
        }
        PagePictures(*main, folder);
        for (size_t i = 1; i < windows.size(); ++i) {
          QWidget& window = *windows[i];
          // The barcode window as a scan finds it: asking port 1 for its serial number.
          auto* barcode = qobject_cast<TBarcodeInputBoxForm*>(&window);
          if (barcode) {
            barcode->m_SelectedPort = 1;
            nBarcodeInputType = BarcodeKind::SerialNumber;
            barcode->show();
          }
          Save(window, folder + "/window-" + Slug(window.objectName()) + ".png");
          if (barcode) barcode->hide();
        }
      }
    }
    while (!windows.empty()) windows.pop_back();
  }
  FreeMainUnitGlobals();
  SetMessagePump({});
  sim::RemoveWorldFolder(world);
  return code;
}
