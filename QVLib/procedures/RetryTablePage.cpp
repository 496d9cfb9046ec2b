/*
 * Lets a good choice through and turns a failed one into a log line, plus a notice box when the
 * choice carries a notice and the port is not stopping.
 */
#include "QVLib/procedures/RetryTablePage.h"

#include "QVLib/channel/PortWait.h"
#include "base/Logger.h"
#include "platform/DialogService.h"

bool ReportRetryChoice(uint8_t port, const RetryChoice& choice) {
  if (choice.ok) return true;
  const std::string text = choice.notice ? choice.notice->text : std::string("no retry table\n");
  MptDbgPrint("######### - [Port %d] retry table: %s", port + 1, text.c_str());
  if (choice.notice && !PortStopRequested(port)) platform::ShowNotice(*choice.notice);
  return false;
}
