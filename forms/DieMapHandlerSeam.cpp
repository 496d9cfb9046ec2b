// Until the die map handlers come, a map box change is only logged.
#include "base/Logger.h"
#include "forms/DieMapHandler.h"

void CHMAP0_CBClick(TMainForm&) { MptDbgPrint("CH/CE map changed: handler not built yet\n"); }
