// Until the RDT detail window comes, opening it is only logged.
#include "base/Logger.h"
#include "forms/SortResultButtons.h"

void OpenSortDetailWindow(TMainForm&, int port, const std::string& toolVersion) {
  MptDbgPrint("%s Sorting Result (Port: %d): no detail window yet\n", toolVersion.c_str(), port + 1);
}
