// A station's memory over a shift: the program's windows on the main job's
// bench (four drives), offscreen, with an operator who clicks START again
// each time a run has ended (a box is answered No, else OK), the bench's
// clock sped up. Prints after so many runs the resident memory and the
// heap the C library holds (in use and in all), so growth per run shows.
//   bench_shift_memory [runs] [every]   (default 1000 runs, figures every 100)
// It starts itself in a job folder of its own as the program starts there;
// the operator's side runs with the word --shift.
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator's figures (its runtime has them; its header is not always installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" size_t __sanitizer_get_heap_size();
extern "C" void __sanitizer_print_memory_profile(size_t top_percent, size_t max_contexts);
#endif
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "tests/ChildProgram.h"
#include "tools/WindowDriver.h"

namespace {

namespace fs = std::filesystem;

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);)
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

// The heap's bytes in use and held, the C library's, or the sanitizer's
// allocator's in a sanitized build (it takes the C library's place).
std::pair<double, double> HeapMiB() {
#if defined(__SANITIZE_ADDRESS__)
  return {__sanitizer_get_current_allocated_bytes() / 1048576.0, __sanitizer_get_heap_size() / 1048576.0};
#else
  const struct mallinfo2 heap = ::mallinfo2();
  return {heap.uordblks / 1048576.0, (heap.arena + heap.hblkhd) / 1048576.0};
#endif
}

void PrintFigures(int runs, double seconds) {
  const auto [inUse, held] = HeapMiB();
  std::printf("%6d runs  %8.1f s  resident %7.1f MiB  heap in use %7.1f MiB  heap held %7.1f MiB\n", runs, seconds,
              StatusKb("VmRSS") / 1024.0, inUse, held);
  std::fflush(stdout);
#if defined(__SANITIZE_ADDRESS__)
  // Where the heap in use was taken, the largest first, to find what grows.
  if (const char* profile = std::getenv("PELTRIX_SHIFT_HEAP_PROFILE"); profile && *profile) __sanitizer_print_memory_profile(100, 400);
#endif
}

class ShiftOperator : public QObject {
 public:
  ShiftOperator(int runs, int every) : runs_(runs), every_(every) {
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    timer_.start(50);
    clock_.start();
  }

 private:
  void Tick() {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) return Answer(*box);
    if (busy_) return;
    QPushButton* start = window_driver::Button("ExecuteButton");
    if (!start || !start->isVisible() || !start->isEnabled()) return;
    busy_ = true;
    QTimer::singleShot(0, this, [this, start = QPointer<QPushButton>(start)] {
      if (start) window_driver::ClickAtItsPlace(start);  // returns when the run has ended
      ++done_;
      if (done_ == 1 || done_ % every_ == 0) PrintFigures(done_, clock_.elapsed() / 1000.0);
      busy_ = false;
      if (done_ >= runs_)
        if (QWidget* main = window_driver::MainWindow()) main->close();
    });
  }

  static void Answer(QMessageBox& box) {
    for (const QMessageBox::StandardButton b : {QMessageBox::No, QMessageBox::Ok, QMessageBox::Cancel})
      if (QAbstractButton* button = box.button(b)) return window_driver::ClickAtItsPlace(button);
  }

  int runs_, every_, done_ = 0;
  bool busy_ = false;
  QTimer timer_;
  QElapsedTimer clock_;
};

int RunShift(int argc, char** argv, int runs, int every) {
  return window_driver::RunWithDriver(argc, argv, [&] { return std::make_unique<ShiftOperator>(runs, every); }, true);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc > 3 && std::strcmp(argv[1], "--shift") == 0) {
    const int runs = std::atoi(argv[2]), every = std::atoi(argv[3]);
    int rest = 1;
    char* words[] = {argv[0], nullptr};
    return RunShift(rest, words, runs, every);
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const int every = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
  const fs::path root = fs::temp_directory_path() / ("peltrix-shift-bench-" + std::to_string(::getpid()));
  child_program::Start start;
  start.folders = child_program::MakeFolders(root, PELTRIX_JOB_DATA);
  start.program = child_program::PlaceProgram(start.folders.job, fs::read_symlink("/proc/self/exe"));
  start.words = {"--shift", std::to_string(runs), std::to_string(every)};
  start.env = {std::string("PELTRIX_SHIFT_HEAP_PROFILE=") + (std::getenv("PELTRIX_SHIFT_HEAP_PROFILE") ? "1" : ""),
               std::string("PELTRIX_SIM_WORLD=") + PELTRIX_JOB_WORLD, "PELTRIX_SIM_SPEEDUP=1000",
               // A sanitized build: freed memory is free again at once, as the C library's.
               std::string("ASAN_OPTIONS=") +
                   (std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "detect_leaks=0:quarantine_size_mb=0")};
  start.output = root / "shift.txt";
  std::printf("%d runs of four drives at one window, the bench's clock 1000 times faster; its output in %s"
              " (removed when it ends well)\n",
              runs, start.output.c_str());
  std::string failure;
  const std::optional<int> status = child_program::RunToEnd(start, std::chrono::hours(3), failure);
  std::ifstream out(start.output);
  for (std::string line; std::getline(out, line);)
    if (line.find(" runs ") != std::string::npos) std::printf("%s\n", line.c_str());
  if (!status) std::printf("the shift did not end: %s\n", failure.c_str());
  const bool ended = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  std::error_code ec;
  if (ended) fs::remove_all(root, ec);  // else kept for a look at its output
  return ended ? 0 : 1;
}
