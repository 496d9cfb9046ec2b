/*
 * Shows one shared modal window either with warning lines from the caller or with the failure
 * report of a port. The two Show functions set the mode global, and the port for a report, before
 * exec(), because the show event reads them to choose the caption and build the report. Closing
 * empties the memo for the next use.
 */
#include "forms/engineering/ErrorMessageWindow.h"

#include <QPlainTextEdit>
#include <QShowEvent>

#include "base/Logger.h"
#include "forms/widgets/AuxWindowPort.h"
#include "forms/widgets/ProgramWindows.h"
#include "run/engineering/ErrorReport.h"

namespace {

constexpr int kWarningMode = 1, kPortReportMode = 2;

}  // namespace

TErrorMessageForm::TErrorMessageForm(QWidget* parent) : QDialog(parent) {
  setObjectName("ErrorMessageForm");
  setWindowTitle("Error Message");
  setFixedSize(474, 571);
  QFont font("Tahoma");
  font.setPixelSize(11);
  setFont(font);
  ErrorMessageMemo = new QPlainTextEdit(this);
  ErrorMessageMemo->setObjectName("ErrorMessageMemo");
  ErrorMessageMemo->setGeometry(8, 8, 458, 473);
  ErrorMessageMemo->setReadOnly(true);
  ErrorMessageMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont memoFont("Arial");
  memoFont.setPixelSize(13);
  ErrorMessageMemo->setFont(memoFont);
}

void TErrorMessageForm::AddLines(const std::vector<std::string>& lines) {
  // Each byte becomes one character, and "a\r\nb" gives two lines in the memo.
  for (const std::string& line : lines)
    ErrorMessageMemo->appendPlainText(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())).replace("\r\n", "\n"));
}

void TErrorMessageForm::FormShow() {
  if (g_nErrorMessageMode == kWarningMode) {
    setWindowTitle("Warning Message");
    return;
  }
  if (g_nErrorMessageMode != kPortReportMode) return;
  setWindowTitle("Error Message");
  // The global counts from 1 and the report from 0, so port 3 is asked for as 2.
  const int port = g_nCurrentPort - 1;
  const ErrorReport report = BuildErrorReport(port, TakeErrorReportInputs(port));
  // Passed through "%s" so that a percent sign in the line is printed as it is.
  for (const std::string& line : report.debugLog) MptDbgPrint("%s", line.c_str());
  AddLines(report.memo);
}

void TErrorMessageForm::FormClose() { ErrorMessageMemo->clear(); }

void TErrorMessageForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, such as restoring a minimised window; running
  // FormShow then would append the report a second time.
  if (!event->spontaneous()) FormShow();
}

// Accepting, rejecting and closing a QDialog all end here, so the memo is emptied on each of these
// ways out.
void TErrorMessageForm::done(int result) {
  FormClose();
  QDialog::done(result);
}

void ShowWarningMessages(const std::vector<std::string>& lines) {
  auto* form = ProgramWindow<TErrorMessageForm>("ErrorMessageForm");
  if (!form) return;
  g_nErrorMessageMode = kWarningMode;
  form->ErrorMessageMemo->clear();
  form->AddLines(lines);
  form->exec();
}

void ShowPortErrorReport(int port) {
  auto* form = ProgramWindow<TErrorMessageForm>("ErrorMessageForm");
  if (!form) return;
  g_nCurrentPort = port;
  g_nErrorMessageMode = kPortReportMode;
  form->exec();
}
