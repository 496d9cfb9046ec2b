// Stand-in until the keep and inherit stage is in.
#include "run/WorkerRun.h"

bool RunKeepInheritStage(WorkerRun& w) {
  w.itemCount = w.Run().ui.checkedItemCount;
  return true;
}
