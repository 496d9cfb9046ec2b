// The line test's operator at a station's window (tests/app): the program's
// windows on the simulated bench (PELTRIX_SIM_WORLD), started in the
// station's folder as the program starts there, with a driver that works
// the window as a person at the station would. Once the first scan has
// found the drives it clicks START; it reads every box the program shows
// and answers the first question as it was told; once the run has ended it
// closes the main window (the program's normal end, which saves what the
// program saves at quit) and ends with what happened.
//
//   peltrix-lineoperator [--answer yes|no] [--expect <text>]... [program words]
//
//   --answer  the answer to the first question box (No when not given)
//   --expect  a text the first question box must hold (each one given); a
//             question without one of them is answered No
//
// Every box after the first question is answered No (OK where it only
// tells). A box is answered at its place with the mouse, after it has been
// on the screen for a second. Each step is a line "== operator: ..." on
// standard output; a box's whole text stands between "==== box" and
// "==== end of box".
//
// Exit status: 0 a run began and ended, its result files written, and 2 no
// run began (START refused: a box told why, or the question was answered
// No) or its result files were not written, as the program with
// AutoExecuteQuit ends; 3 the first question lacked an expected text, or a
// text was expected and no question came; 4 nothing happened for three
// minutes, longer on a loaded machine (the operator ends, its caller ends
// the rest); 1 the operator or the program could not start, or the program
// ended before its run did.
//
// This is the line test's own driver, not a part of the program: the
// program answers no box by itself and takes no word that would.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QVLib/ports/PortScan.h"
#include "run/production/RunExitStatus.h"
#include "tests/MachineTime.h"
#include "tools/WindowDriver.h"

namespace {

using window_driver::Button;
using window_driver::ClickAtItsPlace;
using window_driver::DeclineButton;
using window_driver::MainWindow;
using window_driver::WholeText;

constexpr int kTickMs = 100;
constexpr qint64 kReadingMs = 1000;           // a box is read before it is answered
// Nothing happened for this long (on an idle machine; a loaded one gets
// longer): the operator ends.
constexpr auto kStepLimit = std::chrono::minutes(3);

constexpr int kCannotStart = 1;
constexpr int kUnexpectedQuestion = 3;
constexpr int kNothingHappened = 4;

struct Orders {
  bool yes = false;
  std::vector<QString> expected;
};

// Takes --answer and --expect out of the command line; the program gets the
// rest. Empty when they were right, else what was wrong.
std::string TakeOrders(int& argc, char** argv, Orders& orders) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const bool answer = std::strcmp(argv[i], "--answer") == 0, expect = std::strcmp(argv[i], "--expect") == 0;
    if (!answer && !expect) {
      argv[kept++] = argv[i];
      continue;
    }
    if (i + 1 == argc) return std::string(argv[i]) + " needs a value";
    const std::string value = argv[++i];
    if (expect) orders.expected.push_back(QString::fromStdString(value));
    else if (value == "yes" || value == "no") orders.yes = value == "yes";
    else return "--answer takes yes or no, not \"" + value + "\"";
  }
  argc = kept;
  argv[kept] = nullptr;
  return {};
}

bool IsQuestion(const QMessageBox& box) { return box.button(QMessageBox::Yes) != nullptr; }

void Print(const QString& text) {
  std::printf("%s\n", text.toUtf8().constData());
  std::fflush(stdout);
}

// The operator's steps run on a timer, which also ticks inside the nested
// event loops of START's run and of the boxes; what opens such a loop
// (START, the close) is clicked outside a tick, so the ticks go on.
class LineOperator : public QObject {
 public:
  LineOperator(Orders orders, std::optional<int>& verdict) : orders_(std::move(orders)), verdict_(verdict) {
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    timer_.start(kTickMs);
    Say("waiting for the first scan to find the drives");
  }

 private:
  void Say(const QString& what) {
    Print("== operator: " + what);
    sinceStep_.start();
    stepLimit_ = machine_time::Deadline(kStepLimit);
  }

  void Tick() {
    if (stepLimit_.Passed()) {
      Say(QString("nothing happened for %1 s: the operator ends").arg(sinceStep_.elapsed() / 1000));
      std::_Exit(kNothingHappened);
    }
    WatchTheWheel();
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) return ReadAndAnswer(*box);
    if (startPressed_) return;
    QPushButton* start = Button("ExecuteButton");
    if (!start || !start->isVisible() || !start->isEnabled()) return;
    startPressed_ = true;
    Say(QString("the scan found %1 drives: START").arg(ActiveDrives()));
    // Outside the tick: a timer does not tick again while its own tick runs.
    QTimer::singleShot(0, this, [this, start = QPointer<QPushButton>(start)] {
      if (start) ClickAtItsPlace(start);  // returns when START's handler has: the run has ended or was refused
      Finish();
    });
  }

  static int ActiveDrives() {
    int drives = 0;
    for (const PortDevInfo_t& port : PortDevInfo) drives += port.bActive ? 1 : 0;
    return drives;
  }

  // The run's turning wheel shows once its drives have started.
  void WatchTheWheel() {
    if (wheel_) return;
    if (QWidget* main = MainWindow()) wheel_ = main->findChild<QLabel*>("ProgressImage");
    if (wheel_) wheel_->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == wheel_ && event->type() == QEvent::Show && !runBegan_) {
      runBegan_ = true;
      Say("the run began");
    }
    return false;
  }

  // A box is read once it opens and answered a second later; one still
  // open a second after the click gets the same answer again.
  void ReadAndAnswer(QMessageBox& box) {
    if (&box != box_) {
      box_ = &box;
      answer_ = nullptr;
      shown_.start();
      Say("a box \"" + box.windowTitle() + "\" is open:");
      Print("==== box\n" + WholeText(box) + "\n==== end of box");
      return;
    }
    if (shown_.elapsed() < kReadingMs || !box.isVisible()) return;
    if (!answer_) answer_ = ChooseAnswer(box);
    shown_.start();
    if (answer_) ClickAtItsPlace(answer_);
  }

  QAbstractButton* ChooseAnswer(const QMessageBox& box) {
    QAbstractButton* answer = DeclineButton(box);
    if (IsQuestion(box) && !questionSeen_) {
      questionSeen_ = true;
      const QString text = WholeText(box);
      QString missing;
      for (const QString& expected : orders_.expected)
        if (!text.contains(expected)) missing += (missing.isEmpty() ? "\"" : ", \"") + expected + "\"";
      if (!missing.isEmpty()) {
        unexpected_ = true;
        Say("answers No: the question lacks " + missing);
        return answer;
      }
      if (orders_.yes) answer = box.button(QMessageBox::Yes);
      Say(QString("answers ") + (orders_.yes ? "Yes" : "No") +
          (orders_.expected.empty() ? "" : ": the question holds every expected text"));
      return answer;
    }
    Say(answer ? "answers " + answer->text().remove(u'&') : QString("cannot answer: the box has no button"));
    return answer;
  }

  void Finish() {
    const int status = AutoExecuteQuitStatus();
    if (!runBegan_) Say("START refused: no run began");
    else if (status == kExitRunDone) Say("the run ended");
    else Say("the run ended, but not all its result files were written");
    int verdict = status;
    if (unexpected_) {
      verdict = kUnexpectedQuestion;
    } else if (!orders_.expected.empty() && !questionSeen_) {
      Say("no question came, though one was expected");
      verdict = kUnexpectedQuestion;
    }
    verdict_ = verdict;
    Say("closes the main window");
    if (QWidget* main = MainWindow()) main->close();  // its boxes are answered by the ticks
  }

  Orders orders_;
  std::optional<int>& verdict_;
  QTimer timer_;
  QElapsedTimer sinceStep_;
  machine_time::Deadline stepLimit_{kStepLimit};
  bool startPressed_ = false;
  QPointer<QObject> wheel_;  // QObject: it is watched until its destruction ends
  QPointer<QMessageBox> box_;         // the box being read
  QPointer<QAbstractButton> answer_;  // its answer, once chosen
  QElapsedTimer shown_;               // since it was seen, or last clicked
  bool questionSeen_ = false;
  bool unexpected_ = false;
  bool runBegan_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Orders orders;
  if (const std::string wrong = TakeOrders(argc, argv, orders); !wrong.empty()) {
    std::fprintf(stderr, "%s\nusage: %s [--answer yes|no] [--expect <text>]... [program words]\n", wrong.c_str(),
                 argv[0]);
    return kCannotStart;
  }
  std::optional<int> verdict;
  const int code = window_driver::RunWithDriver(
      argc, argv, [&] { return std::make_unique<LineOperator>(orders, verdict); }, true);
  if (!verdict) {
    Print("== operator: the program ended before its run did");
    return code != 0 ? code : kCannotStart;
  }
  Print(QString("== operator: ends with %1").arg(*verdict));
  return *verdict;
}
