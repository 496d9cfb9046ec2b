// The per-port result buttons open the RDT detail window of their port with
// the sorting tool's version in its caption.
#include <QString>

#include "base/Logger.h"
#include "forms/sorting/RDTDetailForm.h"
#include "forms/sorting/SortResultButtons.h"

void OpenSortDetailWindow(TMainForm& form, int port, const std::string& toolVersion) {
  MptDbgPrint("%s Sorting Result (Port: %d)\n", toolVersion.c_str(), port + 1);
  ShowRDTDetailForm(form, port + 1, QString::fromStdString(toolVersion));
}
