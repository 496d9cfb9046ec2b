#pragma once
// The barcode input box: asks for one code (serial number, WWN, PPID or
// PSID, by nBarcodeInputType) of port m_SelectedPort and stores what was
// scanned; Enter is OK, Cancel stores nothing. With EnOndrelWWN a scanned
// serial number is sent to the factory MES client, on a worker; the WWN of
// its answer becomes the port's. Shown modally by the rescan.
#include <QDialog>
#include <thread>

#include "run/production/Barcodes.h"
#include "run/production/MesExchange.h"

class QLabel;
class QPushButton;
class TLabeledEdit;

class TBarcodeInputBoxForm : public QDialog {
  Q_OBJECT
 public:
  explicit TBarcodeInputBoxForm(QWidget* parent = nullptr);
  ~TBarcodeInputBoxForm() override;

  int32_t m_SelectedPort = 0;    // 1-based
  int32_t m_SelectedDevice = 0;  // information only

  TLabeledEdit* BarcodeEdit() const { return edit_; }
  // A MES exchange is under way (its client runs).
  bool MesBusy() const { return mesWorker_.joinable() && !mesDone_; }

 signals:
  // The exchange ended and its answer was handled (tests wait for it).
  void MesFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void reject() override;

 private:
  void OKButtonClick();
  // The edit's keys (Enter is OK) and its changes (nothing).
  void BarcodeInputBoxLabeledEdit1KeyPress(char key);
  void BarcodeInputBoxLabeledEdit1Change();
  void StartMesExchange(const std::string& sn);
  void MesExchangeDone(const MesRun& result);
  void StopMesExchange();
  void Refuse();

  TLabeledEdit* edit_;
  QPushButton* ok_;
  QLabel* devicePanel_;
  QLabel* deviceCaption_;
  QLabel* portLabel_;
  QLabel* scanAgain_;
  BarcodeKind kind_ = BarcodeKind::SerialNumber;
  std::jthread mesWorker_;
  bool mesDone_ = true;
  uint32_t mesRun_ = 0;  // a late answer of a stopped exchange is dropped
};

// The rescan's question for `port` (0-based): shows the window modally.
// Without the window nothing is asked (logged); the text stays empty.
void ShowBarcodeWindow(int port, BarcodeKind kind);
