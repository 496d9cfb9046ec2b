#pragma once
// While Scan Sort Result, the SORT status poll or a result button works on
// the drives, nothing else reaches them: START, "Save All Disk Result", the
// K buttons, the engineering commands (Tools menu and speed buttons), the
// other sorting buttons and a second poll are disabled, rescans and plug
// events wait as during a run, and the window keeps painting. The controls
// get back the state they had.
#include <QPointer>
#include <functional>
#include <utility>
#include <vector>

class QObject;
class TMainForm;

class SortingBusy {
 public:
  explicit SortingBusy(TMainForm& form);
  ~SortingBusy();
  SortingBusy(const SortingBusy&) = delete;
  SortingBusy& operator=(const SortingBusy&) = delete;

  // True while one is held on the window.
  static bool Active(const TMainForm& form);

 private:
  TMainForm& form_;
  int32_t executing_ = 0;
  std::vector<std::pair<QPointer<QObject>, bool>> disabled_;
};

// Runs `work` on a thread of its own; the window's event loop runs until it
// has ended (woken by its end, no polling).
void RunOnWorkerThread(TMainForm& form, const std::function<void()>& work);
