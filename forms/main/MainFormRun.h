#pragma once
// START and the production run bound to the main window: the lock and the
// closing steps (on every path, an exception included), the checks, the
// dispatcher with its join on the window's event loop, the panel refresh
// with its progress animation, the elapsed-time and automatic-start timers,
// and the result files. The logic lives in run/; this file binds it.
#include <functional>
#include <memory>

#include "run/production/Dispatcher.h"
#include "run/production/RunResultFiles.h"

class TMainForm;

// Called once the window's controls exist: creates the run's controls the
// window does not have yet (START, the elapsed-time edit, the progress
// picture), its timers, and books a result when the merge zeroes a record.
void InstallRunControls(TMainForm& form);

// What each started drive's worker runs (the production worker by default).
void SetRunWorker(RunWorkerFn worker);

// The test list as the run sees it: rows 1-44 named by its entries, their
// log columns, and the texts of any row.
struct RunItemTable {
  std::vector<int> listRows;
  std::vector<ResultItemColumn> columns;
  std::function<ResultRowText(int row)> rowText;
};
RunItemTable CollectRunItems(TMainForm& form);

// The firmware-file and defect-ratio check on the window: the firmware
// check first, then the notice list and the warning button. With `show` the
// first finding is shown and refuses; without, every finding is listed.
bool WindowCheckBeforeExecute(TMainForm& form, bool show);

// The run's join on the window's event loop, woken by the workers' ends.
void JoinOnEventLoop(TMainForm& form, const std::function<bool()>& allEnded);
// The run's panel refresh with its progress picture.
void StartRunRefresh(TMainForm& form);
void StopRunRefresh(TMainForm& form);

// One frame of the progress animation (1 to 12), drawn by the program.
class QPixmap;
QPixmap ProgressFrame(int frame);
