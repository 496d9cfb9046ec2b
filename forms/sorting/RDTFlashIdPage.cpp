// The two functions of the RDT detail window that read the drive: the
// flash IDs when the "Flash ID" page opens, and the UART log's "Get". The
// reads run on a worker; the window's visible steps keep their order.
#include <QCoreApplication>
#include <QTabWidget>
#include <QTreeWidget>

#include "base/Logger.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/sorting/RDTDetailForm.h"
#include "forms/sorting/RDTWidgets.h"
#include "platform/DialogService.h"
#include "results/RDTDriveReads.h"
#include "run/engineering/EngineeringFrame.h"
#include "settings/RDTParam.h"

namespace {
void PumpWithoutInput() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
}  // namespace

void TRDTDetailForm::RDTResultPCtrlChange(int index) {
  if (RDTResultPCtrl->widget(index) != FlashID_TabSheet || showingFlashIds_) return;
  ShowFlashIds();
}

void TRDTDetailForm::ShowFlashIds() {
  showingFlashIds_ = true;
  const QString caption = windowTitle();
  setWindowTitle("Waiting...!");
  for (QWidget* page : {RDTBad_Sheet, FactoryBad_TabSheet, SortingResult_TabSheet, ECCInfo_TabSheet_new})
    SetPageVisible(page, false);
  const int port = currentPort_ - 1;
  QCoreApplication::processEvents();
  FlashID_View->clear();
  FlashIdWalk walk;
  if (port >= 0)
    RunOffThisThread([&] { walk = ReadFlashIdRows(static_cast<uint8_t>(port)); }, PumpWithoutInput);
  FillReportList(FlashID_View, walk.rows);
  QCoreApplication::processEvents();
  setWindowTitle(caption);
  for (QWidget* page : {RDTBad_Sheet, FactoryBad_TabSheet, SortingResult_TabSheet}) SetPageVisible(page, true);
  SetPageVisible(ECCInfo_TabSheet_new, AP_RDT_Param.EnECCInfo != 0);
  SetPageVisible(ECCInfo_TabSheet, false);
  SetPageVisible(RDTDetail_TabSheet, false);
  showingFlashIds_ = false;
}

void TRDTDetailForm::GetUartLog_btnClick() {
  // Nothing is read without a read-out's report folder or with an edit
  // that is no number inside the part.
  if (readout_.sReportDir.empty()) {
    platform::ShowError("No sorting result has been read: there is no report folder for the UART log.");
    return;
  }
  std::string error;
  const auto die = ParseUartLogDie(UartLog_CH->text().toStdString(), UartLog_BK->text().toStdString(),
                                   UartLog_BLK->text().toStdString(), error);
  if (!die) {
    platform::ShowError(error);
    return;
  }
  UartLogResult result;
  const auto port = static_cast<uint8_t>(port_);
  const std::string folder = readout_.sReportDir;
  RunOffThisThread([&] { result = SaveUartLog(port, *die, folder); }, PumpWithoutInput);
  platform::ShowNotices(result.notices);
}
