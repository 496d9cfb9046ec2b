/*
 * Handles the per-port result buttons, which find their port in the sender's "Tag" property. One
 * handler opens the windows directly; the other first lets a worker examine the port and then
 * picks a window or message by the outcome. Both set g_nCurrentPort, which counts from 1, while
 * the port passed on counts from 0.
 */
#include "forms/sorting/SortResultButtons.h"

#include <QPushButton>

#include "QVLib/channel/PortInstance.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "forms/main/MainForm.h"
#include "forms/main/SortingBusy.h"
#include "platform/DialogService.h"
#include "results/DieSummaryRefresh.h"
#include "run/sorting/SortResultButton.h"
#include "settings/RDTParam.h"

namespace {

// The 0-based port of the pressed button, nothing for a button without one.
std::optional<int> PortOfSender(QObject* sender) {
  if (!sender) return std::nullopt;
  bool ok = false;
  // A button without the property gives an invalid variant, so `ok` turns false instead of the tag
  // passing as port 0.
  const int tag = sender->property("Tag").toInt(&ok);
  if (!ok || tag < 0 || tag >= MAX_PORT_NUM) return std::nullopt;
  return tag;
}

void Message(const std::string& text) { platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", text); }

}  // namespace

void TMainForm::Main_SR_Btn_01Click() {
  const std::optional<int> port = PortOfSender(sender());
  if (!port) return;
  g_nCurrentPort = *port + 1;
  // Modal, so the detail window opens only after this one is closed.
  if (AP_RDT_Param.EnNandIndex) OpenNandIndexWindow(*this);
  OpenSortDetailWindow(*this, *port, kSortToolVersion);
}

void TMainForm::StyletSortResultBtnClick() {
  const std::optional<int> port = PortOfSender(sender());
  if (!port || SortingBusy::Active(*this)) return;
  g_nCurrentPort = *port + 1;
  const SortButtonOptions options = SortButtonOptions::FromSettings();
  // The starting value is the outcome that shows nothing.
  SortButtonOutcome outcome = SortButtonOutcome::NotReadable;
  {
    const SortingBusy busy(*this);
    const PanelRefreshHold noRefresh;
    RunOnWorkerThread(*this, [&] { outcome = SortResultButtonWork(static_cast<uint8_t>(*port), options); });
  }
  // The busy mark and the refresh hold ended with the block above, so neither lasts while a window
  // or message is open.
  switch (outcome) {
    case SortButtonOutcome::OpenRecovery: OpenRecoveryWindow(*this); break;
    case SortButtonOutcome::AskAutoDetect: Message("Please auto detect the SSD."); break;
    case SortButtonOutcome::RemovePartition:
      Message(FormatText("Please remove the #%d SSD's disk partition (NTFS) before auto detect the SSD.", g_nCurrentPort));
      // Lets the operator start the detection the message asks for.
      if (auto* detect = findChild<QWidget*>("FlashAutoDetectButton")) detect->setEnabled(true);
      break;
    case SortButtonOutcome::NotReadable: break;
    case SortButtonOutcome::NoResult: Message("Get Sort Result fail or no result !"); break;
    case SortButtonOutcome::OpenDetail: OpenSortDetailWindow(*this, *port, kSortToolVersion); break;
  }
}
