#pragma once
// The current-threshold window: eight thresholds in two groups, "Set"
// sends them to the current-threshold board in one HID report. What is
// typed stays in the edits until the program ends; nothing is saved.
#include <QDialog>
#include <array>
#include <memory>

#include "platform/HidDevice.h"
#include "run/engineering/CurrentThreshold.h"

class QGroupBox;
class QLabel;
class QPushButton;
class TLabeledEdit;

class TSetCurrentThresholdForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSetCurrentThresholdForm(QWidget* parent = nullptr);

  // The board's library (the system's hidapi unless a test hands a fake).
  platform::HidDevice& Hid() { return *hid_; }
  void UseHidDevice(std::unique_ptr<platform::HidDevice> hid) { hid_ = std::move(hid); }

  void FormShow();
  void SetButtonClick();

  QGroupBox* StableStatusGroupBox;
  QGroupBox* SortingGroupBox;
  // In report order: stable UM1_NVCC, UM2_NVCC, UM1_NVCCQ, UM2_NVCCQ, then sorting.
  std::array<TLabeledEdit*, kThresholdCount> ThresholdEdits{};
  std::array<QLabel*, kThresholdCount> mALabels{};
  QPushButton* SetButton;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<platform::HidDevice> hid_;
};

// Tools > Set Current Thr: shows the window when the system's hidapi
// library loads, else the box "Can't find hidapi.dll!".
void SetCurrentThresholdClick();
