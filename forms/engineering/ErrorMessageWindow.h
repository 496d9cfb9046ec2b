#pragma once
// "Error Message": why a drive failed, or the warnings of the checks before
// a run. Created once at start and shown modally; its use is chosen by the
// caller in g_nErrorMessageMode (forms/widgets/AuxWindowPort.h).
#include <QDialog>
#include <string>
#include <vector>

class QPlainTextEdit;

class TErrorMessageForm : public QDialog {
  Q_OBJECT
 public:
  explicit TErrorMessageForm(QWidget* parent = nullptr);

  QPlainTextEdit* ErrorMessageMemo = nullptr;

  // Mode 1: the caption only, the memo as the caller filled it. Mode 2: the
  // caption and the report of port g_nCurrentPort. Any other: nothing.
  void FormShow();
  // Empties the memo, so the next showing starts on an empty one.
  void FormClose();
  // Appends lines as the report gives them (CR LF inside splits a line).
  void AddLines(const std::vector<std::string>& lines);

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
};

// The main window's warning button: mode 1 with the warning lines.
void ShowWarningMessages(const std::vector<std::string>& lines);
// A failed port's status button: mode 2 for `port` (1-based).
void ShowPortErrorReport(int port);
