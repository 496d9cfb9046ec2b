// Pictures of every page of the main window and of every other window, for
// the README's gallery: the program's own windows on a simulated bench
// (PELTRIX_SIM_WORLD), after one production run, so the pages show results.
// Each page at 1000 x 700 (and once more scrolled to its end where it
// scrolls) and at 1920 x 1080, the pages the settings hide too; each other
// window at its own size, drawn
// without being shown (several read a drive or start a script when shown).
// Boxes are not shown: the non-interactive dialog service answers them.
// The sorting bench's pictures (the Port SortResult page after Scan Sort
// Result, the RDT detail window after a read-out) come from its operator,
// tools/SortBench.cpp, which shares GalleryPictures.h.
//
//   peltrix_gallery <output folder> [earlier]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/GalleryPictures.h"
#include "QVLib/ports/PortScan.h"
#include "forms/main/AppStartup.h"
#include "forms/main/MainForm.h"
#include "forms/main/MainUnitGlobals.h"
#include "forms/main/ProgramPalette.h"
#include "forms/widgets/Caption.h"
#include "forms/widgets/ProgramFonts.h"
#include "results/SortingResultReader.h"
#include "settings/Edition.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: peltrix_gallery <output folder> [earlier]\n");
    return 2;
  }
  const bool earlier = argc > 2 && std::string(argv[2]) == "earlier";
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
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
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
        start->click();
        WaitFor([main] { return main->bRunning == 0 && main->bExecuting == 0; }, 600);
        PagePictures(*main, folder);
        for (size_t i = 1; i < windows.size(); ++i) {
          QWidget& window = *windows[i];
          Save(window, folder + "/window-" + Slug(window.objectName()) + ".png");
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
