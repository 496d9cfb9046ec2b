/*
 * Shows one drive's identity and flash IDs in a modal window whose tab changes drive the work.
 * Opening it sets g_nCurrentPort, and the show event then clears the widgets and reads the
 * identity. Leaving the Info tab starts the flash ID scan, and leaving a flash ID tab empties its
 * views. Device reads go through RunWindowDeviceWork and fill plain structures, from which the
 * widgets are set afterwards. changing_ keeps page changes from nesting, and current_ remembers
 * which page counts as the one being left.
 */
#include "forms/engineering/DeviceInfoForm.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include "base/Logger.h"
#include "forms/widgets/AuxWindowPort.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/widgets/ProgramWindows.h"
#include "forms/engineering/WindowDeviceWork.h"
#include "run/engineering/DeviceInfo.h"
#include "settings/ApIniState.h"

namespace {

TLabeledEdit* NewReadOnlyEdit(QWidget* parent, const char* name, const char* label, const QRect& place) {
  auto* edit = NamedAt(new TLabeledEdit(parent), name, place);
  edit->SetLabelText(label);
  edit->setReadOnly(true);
  return edit;
}

QPlainTextEdit* NewInfoMemo(QWidget* parent, const char* name, const QRect& place) {
  auto* memo = NamedAt(new QPlainTextEdit(parent), name, place);
  memo->setReadOnly(true);
  return memo;
}

// The sheet is made without a parent because addTab reparents it, after which the tab widget owns
// it.
QWidget* NewSheet(QTabWidget* tabs, const char* name, const char* caption) {
  auto* sheet = new QWidget;
  sheet->setObjectName(name);
  tabs->addTab(sheet, caption);
  return sheet;
}

// Finds the tab by its page, not by a fixed position. A hidden tab keeps its index, so the value
// in current_ stays valid when other tabs are hidden or shown.
void SetTabShown(QTabWidget* tabs, QWidget* page, bool shown) { tabs->setTabVisible(tabs->indexOf(page), shown); }

}  // namespace

TDeviceInfoForm::TDeviceInfoForm(QWidget* parent) : QDialog(parent) {
  setObjectName("DeviceInfoForm");
  setWindowTitle("Device Info");
  resize(534, 655);
  CentreOnScreen(*this);
  DeviceInfoPageControl = NamedAt(new QTabWidget(this), "DeviceInfoPageControl", QRect(0, 0, 534, 655));

  TabSheet1 = NewSheet(DeviceInfoPageControl, "TabSheet1", "Info");
  FWInfoLabeledEdit = NewReadOnlyEdit(TabSheet1, "FWInfoLabeledEdit", "F/W Info.", QRect(90, 16, 420, 22));
  Label1 = NamedAt(new QLabel(TabSheet1), "Label1", QRect(16, 16, 500, 22));
  Label1->setStyleSheet("color: red; font-weight: bold; font-size: 15px;");
  Label1->hide();
  auto* group = NamedAt(new QGroupBox("Device Information(SATA)", TabSheet1), "DeviceInformationGroupBox",
                        QRect(8, 56, 510, 170));
  ModelNumLabeledEdit = NewReadOnlyEdit(group, "ModelNumLabeledEdit", "Model Num.", QRect(100, 24, 390, 22));
  FWVerLabeledEdit = NewReadOnlyEdit(group, "FWVerLabeledEdit", "F/W Ver.", QRect(100, 60, 390, 22));
  SerialNumLabeledEdit = NewReadOnlyEdit(group, "SerialNumLabeledEdit", "Serial Num.", QRect(100, 96, 390, 22));
  CapacityLabeledEdit = NewReadOnlyEdit(group, "CapacityLabeledEdit", "Capacity", QRect(100, 132, 390, 22));

  TabSheet2 = NewSheet(DeviceInfoPageControl, "TabSheet2", "Flash ID");
  FlashIDListView = NamedAt(new QTreeWidget(TabSheet2), "FlashIDListView", QRect(4, 4, 520, 615));
  FlashIDListView->setRootIsDecorated(false);
  FlashIDListView->setHeaderLabels(
      {"No.", "Status", "Channel", "Bank", "ID 1st", "ID 2nd", "ID 3rd", "ID 4th", "ID 5th", "ID 6th", "ID 7th"});
  // Widths for the first four columns; the seven ID byte columns, 4 to 10, all get 45.
  const int widths[] = {35, 45, 55, 40};
  for (int c = 0; c < 11; ++c) FlashIDListView->setColumnWidth(c, c < 4 ? widths[c] : 45);

  TabSheet3 = NewSheet(DeviceInfoPageControl, "TabSheet3", "SSD Detail");
  auto* ssd = new QGroupBox("SSD Setting", TabSheet3);
  ssd->setGeometry(4, 4, 520, 300);
  otherMemos_[0] = NewInfoMemo(ssd, "SSDSettingMemo", QRect(8, 20, 504, 270));
  auto* flash = new QGroupBox("Flash Info", TabSheet3);
  flash->setGeometry(4, 310, 520, 300);
  otherMemos_[1] = NewInfoMemo(flash, "FlashInfoMemo", QRect(8, 20, 504, 270));
  TabSheet4 = NewSheet(DeviceInfoPageControl, "TabSheet4", "FW info");
  auto* fw = new QGroupBox("FW Info", TabSheet4);
  fw->setGeometry(4, 4, 520, 600);
  otherMemos_[2] = NewInfoMemo(fw, "FwInfoMemo", QRect(8, 20, 504, 570));

  // Has the same caption as TabSheet2. FormShow makes one of the two visible, so the user sees a
  // single "Flash ID" tab.
  TabSheet5 = NewSheet(DeviceInfoPageControl, "TabSheet5", "Flash ID");
  const char* memoNames[4] = {"CH0_Memo", "CH1_Memo", "CH2_Memo", "CH3_Memo"};
  for (int c = 0; c < 4; ++c) {
    // Lays the memos out two by two: channel 3 gets x = 4 + 262 = 266 and y = 4 + 306 = 310, with
    // its memo 20 pixels below the label.
    const int x = 4 + (c % 2) * 262, y = 4 + (c / 2) * 306;
    NamedAt(new QLabel(QString("CH%1").arg(c), TabSheet5), "", QRect(x, y, 60, 18));
    m_CHMemo[c] = NewInfoMemo(TabSheet5, memoNames[c], QRect(x, y + 20, 256, 280));
  }

  // Qt sends currentChanged after the switch, so the page being left has to come from current_.
  // The handler itself hides and shows tabs and lets events run, which could change the page
  // again; changing_ drops those nested signals.
  ConnectGuarded(DeviceInfoPageControl, &QTabWidget::currentChanged, this, [this](int index) {
    if (changing_) return;
    changing_ = true;
    DeviceInfoPageControlChanging(current_);
    current_ = index;
    changing_ = false;
  });
}

void TDeviceInfoForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TDeviceInfoForm::ClearFlashIdViews() {
  FlashIDListView->clear();
  for (QPlainTextEdit* memo : m_CHMemo) memo->clear();
}

void TDeviceInfoForm::FormShow() {
  setWindowTitle(QString::asprintf("Device Info (Port: %d)", g_nCurrentPort));
  // With changing_ set, going back to the Info tab is not taken for the user leaving a page. The
  // handler is skipped for this switch, so current_ has to be set by hand.
  changing_ = true;
  DeviceInfoPageControl->setCurrentWidget(TabSheet1);
  current_ = DeviceInfoPageControl->currentIndex();
  changing_ = false;
  FlashIDListView->clear();
  SetTabShown(DeviceInfoPageControl, TabSheet3, false);
  SetTabShown(DeviceInfoPageControl, TabSheet4, false);
  for (TLabeledEdit* edit :
       {FWInfoLabeledEdit, ModelNumLabeledEdit, FWVerLabeledEdit, SerialNumLabeledEdit, CapacityLabeledEdit})
    edit->clear();
  for (QPlainTextEdit* memo : m_CHMemo) memo->clear();
  for (QPlainTextEdit* memo : otherMemos_) memo->clear();

  DeviceIdentity identity;
  // g_nCurrentPort counts from 1 while the device functions count from 0, and a value below 1
  // means there is no drive to read. The lambda fills the local identity by reference, and the
  // lines below rely on the work being finished when the call returns.
  if (g_nCurrentPort >= 1)
    RunWindowDeviceWork(static_cast<uint8_t>(g_nCurrentPort - 1), DeviceInfoPageControl,
                        [&] { identity = ReadDeviceIdentity(static_cast<uint8_t>(g_nCurrentPort - 1)); });
  if (identity.identified) {
    SerialNumLabeledEdit->setText(QString::fromLatin1(identity.serial.c_str()));
    FWVerLabeledEdit->setText(QString::fromLatin1(identity.firmware.c_str()));
    ModelNumLabeledEdit->setText(QString::fromLatin1(identity.model.c_str()));
    CapacityLabeledEdit->setText(QString::asprintf("%d MB", static_cast<int>(identity.capacityMB)));
    // Without firmware text the field stays empty from the clearing above; it does not show "Fail"
    // like the four identity fields.
    if (identity.hasFwInfo) FWInfoLabeledEdit->setText(QString::fromLatin1(identity.fwInfo.c_str()));
  } else {
    for (TLabeledEdit* edit : {SerialNumLabeledEdit, FWVerLabeledEdit, ModelNumLabeledEdit, CapacityLabeledEdit})
      edit->setText("Fail");
  }
  // The red notice takes the row of the firmware field, so one of the two is hidden whenever the
  // other is shown. Both branches set both widgets because the form is reused for the next drive.
  if (identity.specialMode) {
    Label1->move(Label1->x(), FWInfoLabeledEdit->y());
    Label1->setText("Device is in Loader/GDP/RDT Mode!");
    Label1->show();
    FWInfoLabeledEdit->hide();
  } else {
    Label1->hide();
    FWInfoLabeledEdit->show();
  }
  // A nonzero IDPageType selects the four channel memos, zero the table. ReadFlashIds fills both,
  // so this choice affects the display alone.
  const bool memoPage = AP_INIState.IDPageType != 0;
  SetTabShown(DeviceInfoPageControl, TabSheet5, memoPage);
  SetTabShown(DeviceInfoPageControl, TabSheet2, !memoPage);
}

// The title is saved first and put back at the end, so "Detecting..." lasts as long as the work.
// Returning to Info clears the IDs, which means that leaving Info again scans the drive anew.
void TDeviceInfoForm::DeviceInfoPageControlChanging(int leaving) {
  MptDbgPrint("######### - Start to read flash ID\n");
  const QString caption = windowTitle();
  setWindowTitle(caption + " - Detecting...");
  QWidget* left = DeviceInfoPageControl->widget(leaving);
  if (left == TabSheet1) {
    ReadFlashIds();
  } else if (left == TabSheet2 || left == TabSheet5) {
    MptDbgPrint("3 \n");
    MptDbgPrint("TabSheet2 , 5");
    ClearFlashIdViews();
  }
  QCoreApplication::processEvents();
  setWindowTitle(caption);
  // Undoes the hiding in ReadFlashIds, also when that method returned early for lack of a port.
  SetTabShown(DeviceInfoPageControl, TabSheet1, true);
  MptDbgPrint("######### - Read flash ID end\n");
}

// Hides the Info tab so that the user cannot switch back to it during the scan; the caller shows
// it again afterwards.
void TDeviceInfoForm::ReadFlashIds() {
  MptDbgPrint("TabSheet1 \n");
  SetTabShown(DeviceInfoPageControl, TabSheet1, false);
  if (g_nCurrentPort < 1) return;
  // Port and setting are copied to locals before the work starts, so the whole scan uses one pair
  // of values.
  const auto port = static_cast<uint8_t>(g_nCurrentPort - 1);
  const uint8_t sdml = AP_INIState.bEnSDML_UI;
  QCoreApplication::processEvents();
  ClearFlashIdViews();
  FlashIdScan scan;
  RunWindowDeviceWork(port, DeviceInfoPageControl, [&] { scan = ReadDeviceFlashIds(port, sdml); });
  // A failed CE gets two cells, number and status. Other rows add channel and CE, and the ID bytes
  // follow if they were read, a byte of 10 appearing as 0x0A.
  for (const CeRow& row : scan.rows) {
    QStringList cells{QString::number(row.number), CeStatusText(row.status)};
    if (row.status != CeStatus::Fail) {
      cells << QString::number(row.channel) << QString::number(row.ce);
      if (row.idRead)
        for (uint8_t b : row.id) cells << QString::asprintf("0x%02X", b);
    }
    FlashIDListView->addTopLevelItem(new QTreeWidgetItem(cells));
  }
  for (int c = 0; c < 4; ++c)
    for (const std::string& line : scan.memoLines[c]) m_CHMemo[c]->appendPlainText(QString::fromLatin1(line.c_str()));
}

// The port must be stored before exec, because the show event reads it; port 0 becomes 1. A
// negative port or a missing form leaves g_nCurrentPort untouched.
void ShowDeviceInfoForm(int port) {
  auto* form = ProgramWindow<TDeviceInfoForm>("DeviceInfoForm");
  if (!form || port < 0) return;
  g_nCurrentPort = port + 1;
  form->exec();
}
