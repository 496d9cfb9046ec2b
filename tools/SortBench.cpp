// The sorting bench's operator (scripts/run.sh sort): the program's windows
// on the simulated bench, started as the program starts them, with
// "AutoExecute" pressing START for the SORT run. Once the SORT status poll
// has judged every drive (it puts sort_result.ini in place anew: a regular
// file, never what a link there leads to), this operator clicks Scan Sort
// Result and then Save All Disk Result on the window, as a person at the
// bench would, and prints the bins of every port's dies. Without a display
// it then closes the main window (the program's normal end); with one the
// window stays open for the operator.
//
// A box the program shows before then (the poll could not write
// sort_result.ini, say) tells what it could not do, and what the bench
// waits for would not come: the operator prints it between "==== box" and
// "==== end of box", answers it (No, else OK) at its place, closes the main
// window and ends with 2.
//
// PELTRIX_SORT_BENCH_DETAIL=<port> (with a display): after Save All the
// operator also clicks the "Result" button of that port's result group,
// which opens the drive's RDT detail window ("== bench: Result" is printed
// first), for a picture of it.
//
// PELTRIX_SORT_BENCH_PICTURES=<folder> (with PELTRIX_SORT_BENCH_DETAIL):
// the gallery's pictures at the operator's default size, 1000 x 700: the
// Port SortResult page after the scan, and every page of the detail window
// once its read-out has ended (a page of pages, such as ECC with its
// channels, as each of its inner pages; and the first die's log as its Info
// button opens it); then the operator closes both windows and the program
// ends.
//
// This is the bench's own driver, not a part of the program: the program
// takes no word that scans or saves.
#include <QApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "QVLib/channel/PortInstance.h"
#include "QVLib/ports/PortScan.h"
#include "base/ReportText.h"
#include "forms/sorting/RDTDetailForm.h"
#include "forms/widgets/ProgramWindows.h"
#include "platform/ProgramFolder.h"
#include "results/BinClass.h"
#include "results/DieSummaryRefresh.h"
#include "settings/RDTParam.h"
#include "tools/GalleryPictures.h"
#include "tools/WindowDriver.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTickMs = 200;
constexpr int kBoxShown = 2;  // the exit status after a box the program showed

using window_driver::Button;
using window_driver::MainWindow;

// Says which button the bench clicks, then clicks it at its place.
void ClickAtItsPlace(QPushButton* button) {
  std::printf("== bench: %s\n", button->text().trimmed().toUtf8().constData());
  std::fflush(stdout);
  window_driver::ClickAtItsPlace(button);
}

std::string BinText(uint8_t bin) {
  if (bin == kBinFailedDie) return "Fail";
  if (bin == 0) return "no bin";
  return "Bin" + std::to_string(bin);
}

std::string VerdictText(uint8_t verdict) {
  if (verdict == 0) return "Pass";
  if (verdict == 1) return "Fail";
  return "no result";
}

// One line a port: the scan's verdict and the bin of every die.
void PrintBins() {
  const PanelRefreshHold hold;  // the bench reads the drives itself
  const DieGeometry g = SelectedDieGeometry();
  std::printf("== Bins after Scan Sort Result\n");
  for (int port = 0; port < MAX_PORT_NUM; ++port) {
    if (!PortDevInfo[port].bActive) continue;
    const uint8_t verdict = AP_RDT_Param.SortScanStatus[port];
    std::string line = "Port " + std::to_string(port + 1) + ": " + VerdictText(verdict);
    if (verdict <= 1 && GetDieBBInfo(port) != 0) {
      const char* separator = " | ";
      for (int c = 0; c < g.channels; ++c)
        for (int b = 0; b < g.banks; ++b) {
          const std::string die = g.banks > 1 ? FormatText("CH%d/%d", c, b) : FormatText("CH%d", c);
          line += separator + die + " " + BinText(GetDieBinClass(port, c, b));
          separator = "; ";
        }
    }
    std::printf("%s\n", line.c_str());
  }
  std::printf("== Save All folders under Sorting_Log\n");
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(platform::ProgramFolder() / "Sorting_Log", ec))
    std::printf("%s\n", entry.path().filename().string().c_str());
  std::fflush(stdout);
}

// The "Result" button of the result group the scan gave `port` (1-based).
QPushButton* ResultButtonOfPort(int port) {
  QWidget* main = MainWindow();
  if (!main) return nullptr;
  const QString caption = QString("Port:%1 ").arg(port);
  for (QGroupBox* group : main->findChildren<QGroupBox*>())
    if (group->isVisible() && group->title().startsWith(caption))
      for (QPushButton* button : group->findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Result")) return button;
  return nullptr;
}

// The folder the gallery's pictures go to; empty for none.
QString PictureFolder() {
  const char* folder = std::getenv("PELTRIX_SORT_BENCH_PICTURES");
  return folder ? QString::fromLocal8Bit(folder) : QString();
}

void SaveAtDefaultSize(QWidget& window, const QString& path) {
  window.resize(1000, 700);
  gallery::Save(window, path);
}

// The Port SortResult page as the scan left it.
void SortResultPicture(const QString& folder) {
  QWidget* main = MainWindow();
  auto* pages = main ? main->findChild<QTabWidget*>("SettingPageControl") : nullptr;
  if (!pages) return;
  const int page = pages->currentIndex();
  SaveAtDefaultSize(*main, QString("%1/page-%2-%3-after-scan-1000x700.png")
                               .arg(folder)
                               .arg(page)
                               .arg(gallery::Slug(pages->tabText(page))));
}

// Every page of the detail window once its read-out has ended; then both
// windows close.
void DetailPicturesAfterReadOut(const QString& folder) {
  auto* detail = ProgramWindow<TRDTDetailForm>("RDTDetailForm");
  if (!detail) return;
  QObject::connect(detail, &TRDTDetailForm::ReadFinished, detail, [detail, folder] {
    QTimer::singleShot(0, detail, [detail, folder] {
      auto* pages = detail->findChild<QTabWidget*>("RDTResultPCtrl");
      for (int i = 0; pages && i < pages->count(); ++i) {
        if (!pages->isTabVisible(i)) continue;
        pages->setCurrentIndex(i);
        const QString name = QString("%1/window-rdt-detail-sorting-bench-%2").arg(folder).arg(gallery::Slug(pages->tabText(i)));
        // A page of pages (ECC: the channels C0 to C3 and CompareTable) is
        // each of its inner pages, pictured below: its own picture would be
        // a copy of whichever inner page it opens on.
        const QList<QTabWidget*> inners = pages->widget(i)->findChildren<QTabWidget*>();
        if (inners.isEmpty()) SaveAtDefaultSize(*detail, name + "-1000x700.png");
        // A die's log over the die boxes, as its Info button opens it.
        if (auto* info = pages->widget(i)->findChild<QPushButton*>("SR_Die_info_btn_C0B0")) {
          QTest::mouseClick(info, Qt::LeftButton, Qt::NoModifier, info->rect().center());
          SaveAtDefaultSize(*detail, name + "-die-log-1000x700.png");
          if (auto* back = pages->widget(i)->findChild<QPushButton*>("SR_Return_Btn"))
            QTest::mouseClick(back, Qt::LeftButton, Qt::NoModifier, back->rect().center());
        }
        for (QTabWidget* inner : inners) {
          for (int j = 0; j < inner->count(); ++j) {
            if (!inner->isTabVisible(j)) continue;
            inner->setCurrentIndex(j);
            SaveAtDefaultSize(*detail, name + "-" + gallery::Slug(inner->tabText(j)) + "-1000x700.png");
          }
          inner->setCurrentIndex(0);
        }
      }
      detail->close();
      QTimer::singleShot(0, [] {
        if (QWidget* main = MainWindow()) main->close();
      });
    });
  });
}

fs::path SortResultIni() { return platform::ProgramFolder() / "sort_result.ini"; }

// The inode of the regular file at sort_result.ini; nothing for anything
// else (none, a link), which the poll never leaves there.
std::optional<ino_t> SortResultIniFile() {
  struct stat st {};
  if (::lstat(SortResultIni().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st.st_ino;
}

// The operator's steps, one at each tick once the step before has ended.
class BenchOperator : public QObject {
 public:
  explicit BenchOperator(std::optional<int>& verdict) : verdict_(verdict), iniBefore_(SortResultIniFile()) {
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    timer_.start(kTickMs);
  }

 private:
  enum class Step { AwaitPollEnd, Scan, AwaitScanEnd, SaveAll, Done };

  void Tick() {
    // A box's own event loop ticks too: it is read and answered there.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) return ReadAndAnswer(*box);
    if (verdict_) return CloseOnceBoxesAreGone();
    if (busy_) return;  // a click's handler pumps events: no step inside another
    busy_ = true;
    Advance();
    busy_ = false;
  }

  // Printed when it opens, answered at the next tick.
  void ReadAndAnswer(QMessageBox& box) {
    if (&box != box_) {
      box_ = &box;
      std::printf("== bench: a box \"%s\" is open:\n==== box\n%s\n==== end of box\n",
                  box.windowTitle().toUtf8().constData(), window_driver::WholeText(box).toUtf8().constData());
      std::fflush(stdout);
      return;
    }
    verdict_ = kBoxShown;
    if (QAbstractButton* answer = window_driver::DeclineButton(box)) window_driver::ClickAtItsPlace(answer);
  }

  void CloseOnceBoxesAreGone() {
    timer_.stop();
    std::printf("== bench: the program showed a box: the bench ends with %d\n", *verdict_);
    std::fflush(stdout);
    if (QWidget* main = MainWindow()) main->close();
  }

  void Advance() {
    switch (step_) {
      case Step::AwaitPollEnd:
        if (const std::optional<ino_t> ini = SortResultIniFile(); ini && ini != iniBefore_) step_ = Step::Scan;
        return;
      case Step::Scan:
        if (QPushButton* scan = Button("Get_EasySR_Btn"); scan && scan->isEnabled()) {
          ClickAtItsPlace(scan);
          step_ = Step::AwaitScanEnd;
        }
        return;
      case Step::AwaitScanEnd:
        if (QPushButton* save = Button("Get_SaveAllSR_Btn"); save && save->isEnabled() && Button("Get_EasySR_Btn")->isEnabled())
          step_ = Step::SaveAll;
        return;
      case Step::SaveAll:
        if (!PictureFolder().isEmpty()) SortResultPicture(PictureFolder());
        ClickAtItsPlace(Button("Get_SaveAllSR_Btn"));
        PrintBins();
        step_ = Step::Done;
        timer_.stop();
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
          if (QWidget* main = MainWindow()) main->close();
        } else if (const char* port = std::getenv("PELTRIX_SORT_BENCH_DETAIL")) {
          if (!PictureFolder().isEmpty()) DetailPicturesAfterReadOut(PictureFolder());
          if (QPushButton* result = ResultButtonOfPort(std::atoi(port))) ClickAtItsPlace(result);
          else std::printf("== bench: port %s has no result group\n", port);
        }
        return;
      case Step::Done: return;
    }
  }

  std::optional<int>& verdict_;
  const std::optional<ino_t> iniBefore_;  // a file left by an earlier run
  QTimer timer_;
  Step step_ = Step::AwaitPollEnd;
  bool busy_ = false;
  QPointer<QMessageBox> box_;  // the box being read
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> verdict;
  const int code = window_driver::RunWithDriver(
      argc, argv, [&] { return std::make_unique<BenchOperator>(verdict); }, true);
  return verdict ? *verdict : code;
}
