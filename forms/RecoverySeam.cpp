// Until the Recovery window comes, opening it is only logged.
#include "base/Logger.h"
#include "forms/SortResultButtons.h"

void OpenRecoveryWindow(TMainForm&) { MptDbgPrint("Recovery window (Port: %d): not built yet\n", g_nCurrentPort); }
