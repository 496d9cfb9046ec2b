// Until the NAND index window comes, opening it is only logged.
#include "base/Logger.h"
#include "forms/SortResultButtons.h"

void OpenNandIndexWindow(TMainForm&) { MptDbgPrint("NAND index window (Port: %d): not built yet\n", g_nCurrentPort); }
