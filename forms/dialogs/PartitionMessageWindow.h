#pragma once
// "Message": a small wait window. One second after it is shown it runs the
// partition script on its port's disk, deletes the script and closes; a
// failed step is told in a box. Created once at start; the caller sets
// sScriptPath and bInstance before showing it.
#include <QDialog>
#include <cstdint>
#include <string>

class QLabel;
class QTimer;

class TPartitionMessageForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPartitionMessageForm(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QTimer* WM_Timer1 = nullptr;
  std::string sScriptPath;
  uint8_t bInstance = 0;  // 0-based port whose disk the script works on

  void FormShow();
  void WM_Timer1Timer();

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
};
