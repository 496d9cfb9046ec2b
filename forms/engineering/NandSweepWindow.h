#pragma once
// "Nand Sweep Result": the interface the controller reports, the safe DQS
// windows and best settings of a sweep, and per lane whether its current
// setting or its window is out of range. Created once, shown modally.
#include <QDialog>
#include <array>

#include "run/engineering/NandSweep.h"

class QLabel;
class QPlainTextEdit;
class TLabeledEdit;

class TNandSweepResultForm : public QDialog {
  Q_OBJECT
 public:
  explicit TNandSweepResultForm(QWidget* parent = nullptr);

  // Clears the flags, hides the mismatch and out-of-range labels and
  // empties the memo.
  void ClearResult();
  // Fills the window from a sweep as it is shown (the labels follow the
  // flags and widths); `minimumWidth` is [Setting] DQSIORange.
  void Fill(const NandSweepView& view, uint8_t minimumWidth);
  // Fill, then show modally until the operator closes the window.
  void ShowResult(const NandSweepView& view, uint8_t minimumWidth);

 private:
  TLabeledEdit* InterfaceLabeledEdit_ = nullptr;
  QPlainTextEdit* DQSIOMemo_ = nullptr;
  QLabel* InterfaceMismatchLabel_ = nullptr;
  std::array<QLabel*, kSweepLanes> outOfRange_{};
  std::array<QLabel*, kSweepLanes> range_{};
};
