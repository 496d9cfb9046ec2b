/*
 * Showing the form starts its timer, and the tick runs the script, shows a failure and closes the
 * form. Closing goes through QDialog into done(), which stops the timer again.
 */
#include "forms/dialogs/PartitionMessageWindow.h"

#include <algorithm>

#include <QLabel>
#include <QTimer>

#include "base/Logger.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/ProgramWindows.h"
#include "platform/DialogService.h"
#include "platform/ProgramFolder.h"
#include "run/production/PartitionScript.h"

TPartitionMessageForm::TPartitionMessageForm(QWidget* parent) : QDialog(parent) {
  setObjectName("MessageForm");
  setWindowTitle("Message");
  resize(272, 34);
  Label1 = NamedAt(new QLabel("Delete Partition! Please waitting.....", this), "Label1", {16, 8, 247, 19});
  // The font is set before sizeHint() is read, since the measured text size depends on it.
  QFont font = Label1->font();
  font.setPixelSize(16);
  Label1->setFont(font);
  // The message whole, whatever the font: the window grows to it.
  Label1->resize(Label1->sizeHint().width(), std::max(19, Label1->sizeHint().height()));
  // A label 300 wide at x 16 ends at 315, so the form becomes 331 wide; a narrow one keeps 272.
  resize(std::max(width(), Label1->geometry().right() + 16), std::max(height(), Label1->geometry().bottom() + 8));
  WM_Timer1 = new QTimer(this);
  WM_Timer1->setObjectName("WM_Timer1");
  WM_Timer1->setInterval(1000);
  ConnectGuarded(WM_Timer1, &QTimer::timeout, this, &TPartitionMessageForm::WM_Timer1Timer);
  move(10, 10);
}

void TPartitionMessageForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TPartitionMessageForm::FormShow() {
  MptDbgPrint("TMessageForm       \n");
  WM_Timer1->start();
}

void TPartitionMessageForm::WM_Timer1Timer() {
  WM_Timer1->stop();  // one run per showing, also while a box below is open
  const PartitionScriptResult result =
      RunPartitionScript(sScriptPath, bInstance, DefaultPartitionScriptOps(platform::ProgramFolder()));
  if (!result.ok) platform::ShowError(result.message);
  close();
}

// Escape or the close button before the tick also arrives here, and stopping the timer then
// cancels the script run.
void TPartitionMessageForm::done(int result) {
  MptDbgPrint("Close WM windows \n");
  WM_Timer1->stop();
  QDialog::done(result);
}
