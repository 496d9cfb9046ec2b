#pragma once
// "Please input Nand index ": a short NAND index per flash channel 0-3 for
// the sorting report's folder name. Created once at start; opened modally by
// "Die Remap" and, with [RDT] EnNandIndex, before a sort result's detail.
#include <QDialog>
#include <array>

class TLabeledEdit;
class QPushButton;

class TPatternForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPatternForm(QWidget* parent = nullptr);

  std::array<TLabeledEdit*, 4> NandIndexEdit{};  // NandIndex0_LabEdit .. NandIndex3_LabEdit
  QPushButton* OK_Button = nullptr;
  QPushButton* Clear_Button = nullptr;
  QPushButton* Cancel_Button = nullptr;

  // Empty edits, as many enabled as the flash setup has channels.
  void FormShow();
  // Every edit into its field (an empty one as "xx"), then closes.
  void OK_ButtonClick();
  void Clear_ButtonClick();
  void Cancel_ButtonClick();

 protected:
  void showEvent(QShowEvent* event) override;
};

class TMainForm;
// The "Die Remap" button of the Identify page, wired to the window.
void InstallNandIndexButton(TMainForm& form);
