#include "forms/dialogs/BarcodeWindow.h"

#include <QLabel>
#include <QPushButton>

#include "base/Logger.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/MainForm.h"
#include "forms/main/Shutdown.h"
#include "forms/widgets/ProgramWindows.h"
#include "platform/DialogService.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"
#include "settings/LoadPath.h"


TBarcodeInputBoxForm::TBarcodeInputBoxForm(QWidget* parent) : QDialog(parent) {
  setObjectName("BarcodeInputBoxForm");
  setWindowTitle("Barcode Input Box");
  setModal(true);
  setFixedSize(344, 171);
  QFont font("Arial");
  font.setPixelSize(11);
  setFont(font);

  devicePanel_ = NamedAt(new QLabel("8", this), "DeviceNumberPanel", {0, 0, 57, 41});
  QFont panelFont("Arial");
  panelFont.setPixelSize(32);
  panelFont.setBold(true);
  devicePanel_->setFont(panelFont);
  devicePanel_->setStyleSheet("color: silver");
  devicePanel_->setAlignment(Qt::AlignCenter);
  devicePanel_->hide();
  // The panel's number is the port's device number, which operators took
  // for the port: the caption under it says what it is.
  deviceCaption_ = NamedAt(new QLabel("Device No.", this), "DeviceNumberCaption", {0, 41, 58, 15});
  deviceCaption_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  deviceCaption_->hide();
  // The port stands in the window itself: a window manager cuts the end of
  // the caption, where the port is, and the tool's name it appends.
  portLabel_ = NamedAt(new QLabel(this), "PortLabel", {64, 4, 236, 34});
  QFont portFont("Arial");
  portFont.setPixelSize(24);
  portFont.setBold(true);
  portLabel_->setFont(portFont);
  portLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  edit_ = NamedAt(new TLabeledEdit(this), "BarcodeInputBoxLabeledEdit1", {60, 70, 240, 24});
  QFont labelFont("Arial");
  labelFont.setPixelSize(15);
  edit_->EditLabel()->setFont(labelFont);
  edit_->SetLabelAbove(true);
  edit_->SetLabelText(BarcodeLabel(BarcodeKind::SerialNumber));
  edit_->SetTakesScans(true);
  // A scanner ends its text with Enter: the edit's Enter is OK.
  ConnectGuarded(edit_, &QLineEdit::returnPressed, this, [this] { BarcodeInputBoxLabeledEdit1KeyPress('\r'); });
  ConnectGuarded(edit_, &QLineEdit::textChanged, this, &TBarcodeInputBoxForm::BarcodeInputBoxLabeledEdit1Change);
  // A scan the edit could not take whole (begun before the window had the
  // keyboard, a key among its keys) leaves nothing in the edit: the note
  // says why and asks for it again.
  scanAgain_ = NamedAt(new QLabel(this), "ScanAgainNote", {60, 97, 240, 18});
  scanAgain_->hide();
  connect(edit_, &TLabeledEdit::ScanRefused, this, [this](const QString& why) {
    edit_->clear();
    scanAgain_->setText(why);
    scanAgain_->show();
  });

  ok_ = NamedAt(new QPushButton("OK", this), "OKButton", {60, 120, 90, 28});
  auto* cancel = NamedAt(new QPushButton("Cancel", this), "CancelButton", {210, 120, 90, 28});
  // No default button: Enter reaches OK once, through the edit.
  ok_->setAutoDefault(false);
  cancel->setAutoDefault(false);
  ConnectGuarded(ok_, &QPushButton::clicked, this, &TBarcodeInputBoxForm::OKButtonClick);
  connect(cancel, &QPushButton::clicked, this, &TBarcodeInputBoxForm::reject);
  CentreOnScreen(*this);
}

TBarcodeInputBoxForm::~TBarcodeInputBoxForm() { StopMesExchange(); }

void TBarcodeInputBoxForm::showEvent(QShowEvent* event) {
  kind_ = nBarcodeInputType;
  edit_->clear();
  edit_->setEnabled(true);
  ok_->setEnabled(true);
  edit_->setFocus();
  const bool earlier = settings::CurrentEdition() == settings::Edition::Earlier;
  // A port that holds no device number shows none (an old number there
  // was taken for this port's).
  const int device = DeviceNumberOfPort(AP_INIState.DevicePortNum, m_SelectedPort);
  const bool devicePanel = device != 0 && (!earlier || AP_INIState.EnShowBarcodeInDeviceNumSequency);
  devicePanel_->setVisible(devicePanel);
  deviceCaption_->setVisible(devicePanel);
  if (device != 0) devicePanel_->setText(QString::number(device));
  if (const int k = static_cast<int>(kind_); k >= 1 && k <= 4) {
    setWindowTitle(QString::fromStdString(BarcodeCaption(kind_, m_SelectedPort, AP_INIState.BarCodeInputMode)));
    portLabel_->setText(QString::fromStdString(BarcodePortText(kind_, m_SelectedPort, AP_INIState.BarCodeInputMode)));
    edit_->SetLabelText(BarcodeLabel(kind_));
    edit_->setMaxLength(static_cast<int>(BarcodeMaxLength(kind_)));
  }
  QDialog::showEvent(event);
}

// The note goes with the answer, not with the next showing: a scan refused
// between two questions was meant for the next one.
void TBarcodeInputBoxForm::hideEvent(QHideEvent* event) {
  scanAgain_->hide();
  QDialog::hideEvent(event);
}

void TBarcodeInputBoxForm::Refuse() {
  edit_->clear();
  edit_->setFocus();
}

void TBarcodeInputBoxForm::BarcodeInputBoxLabeledEdit1KeyPress(char key) {
  if (key == '\r') OKButtonClick();
}

// What is typed is taken at OK only; the note on a refused scan goes with
// the next code.
void TBarcodeInputBoxForm::BarcodeInputBoxLabeledEdit1Change() {
  if (!edit_->text().isEmpty()) scanAgain_->hide();
}

void TBarcodeInputBoxForm::OKButtonClick() {
  if (MesBusy()) return;
  const int k = static_cast<int>(kind_);
  if (k < 1 || k > 4) {
    accept();
    return;
  }
  const std::string text = edit_->text().toLatin1().toStdString();
  if (kind_ == BarcodeKind::Wwn && !WwnTextAccepted(text)) {
    MptDbgPrint("######### - Port %d WWN refused: %s\n", m_SelectedPort, text.c_str());
    platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", "WWN Format Fail, Please check it!");
    Refuse();
    return;
  }
  LogBarcode(kind_, m_SelectedPort, text);
  StoreBarcode(m_SelectedPort - 1, kind_, text);
  if (kind_ == BarcodeKind::SerialNumber && AP_INIState.EnOndrelWWN) {
    StartMesExchange(text);
    return;
  }
  accept();
}

void TBarcodeInputBoxForm::StartMesExchange(const std::string& sn) {
  // The serial number stays stored whatever the exchange gives.
  if (!MesSerialAccepted(sn)) {
    Refuse();
    return;
  }
  const std::filesystem::path toolIni = IniFilePath.empty() ? platform::ProgramFolder() / "ZARODU.ini" : IniFilePath;
  const std::vector<std::string> argv = MesClientArgs(MesClientPath(toolIni, platform::ProgramFolder()), sn, sHostIP);
  MptDbgPrint("######### - %s %s\n", argv[0].c_str(), argv[1].c_str());
  StopMesExchange();
  mesDone_ = false;
  const uint32_t run = ++mesRun_;
  edit_->setEnabled(false);
  ok_->setEnabled(false);
  mesWorker_ = std::jthread([this, argv, run](std::stop_token stop) {
    MesRun result = RunMesExchange(argv, stop);
    if (stop.stop_requested()) return;  // cancelled: the window no longer waits
    QMetaObject::invokeMethod(
        this, [this, result, run] { if (run == mesRun_) MesExchangeDone(result); }, Qt::QueuedConnection);
  });
}

void TBarcodeInputBoxForm::MesExchangeDone(const MesRun& result) {
  if (mesWorker_.joinable()) mesWorker_.join();
  mesDone_ = true;
  edit_->setEnabled(true);
  ok_->setEnabled(true);
  const MesAnswer& a = result.answer;
  if (a.kind == MesAnswer::Kind::Ok) {
    MptDbgPrint("######### - %s, %d\n", a.text.c_str(), static_cast<int>(a.text.find("MES_OK") + 1));
    MptDbgPrint("######### - WWN is %s\n", a.wwn.c_str());
    StoreMesWwn(m_SelectedPort - 1, a.wwn);
    LogMesWwnUnusedOnce(AP_INIState.EnOndrelWWN != 0, AP_INIState.EnBarCodeWWN != 0);
    emit MesFinished();
    accept();
    return;
  }
  Refuse();
  const std::string message = a.kind == MesAnswer::Kind::NoAnswer ? "No answer from the MES client!" : a.message;
  platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", message);
  emit MesFinished();
}

void TBarcodeInputBoxForm::StopMesExchange() {
  if (!mesWorker_.joinable()) return;
  mesWorker_.request_stop();  // kills the client's process group
  mesWorker_.join();
  mesDone_ = true;
  ++mesRun_;
}

void TBarcodeInputBoxForm::reject() {
  StopMesExchange();
  edit_->setEnabled(true);
  ok_->setEnabled(true);
  QDialog::reject();
}

void ShowBarcodeWindow(int port, BarcodeKind kind) {
  auto* window = ProgramWindow<TBarcodeInputBoxForm>("BarcodeInputBoxForm");
  if (!window) {
    MptDbgPrint("######### - Port %d: no barcode window for the %s\n", port + 1, BarcodeLabel(kind));
    return;
  }
  // The window is closing (an end signal, File > Exit): the rescan that
  // asks goes on to its end, and no one answers more questions.
  if (const auto* main = ProgramWindow<TMainForm>("MainForm"); main && CloseAsked(*main)) {
    MptDbgPrint("######### - Port %d: the %s is not asked, the window closes\n", port + 1, BarcodeLabel(kind));
    return;
  }
  window->m_SelectedPort = port + 1;
  window->exec();
}
