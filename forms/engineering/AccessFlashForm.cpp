/*
 * Builds a tabbed dialog that reads, writes, erases, identifies and sweeps the flash of one device
 * port, and shows the results as hex grids, lists and text. A click handler reads the typed
 * fields, checks the address, asks for confirmation where it writes a page or erases, and then
 * passes the device call to Work. Work runs that call through RunWindowDeviceWork with a fresh
 * stop token, and the handler shows the result once Work has returned. The handlers share
 * bInstanceAccessFlash as the port, which must be set before the dialog is shown because showing
 * it already talks to the device. The grids sit in one array whose index is also the target number
 * ShowData takes.
 */
#include "forms/engineering/AccessFlashForm.h"

#include <QCheckBox>
#include <algorithm>
#include <QCoreApplication>
#include <QFrame>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/procedures/Erase.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/ImageLoad.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/widgets/ProgramWindows.h"
#include "forms/widgets/SettingsView.h"
#include "forms/engineering/WindowDeviceWork.h"
#include "platform/Clock.h"
#include "platform/DialogService.h"
#include "platform/ProgramFolder.h"
#include "run/engineering/AccessFlash.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"

namespace {

// Grids 0 to 3 are the read channels, 4 is the write tab and 5 the erase tab. These positions are
// used as plain numbers in the ShowData calls, so the order of the names must not change.
constexpr int kGridCount = 6;
constexpr const char* kGridNames[kGridCount] = {"CH0_StringGrid", "CH1_StringGrid", "CH2_StringGrid",
                                                "CH3_StringGrid", "Write_StringGrid", "Erase_StringGrid"};
constexpr size_t kGdpWorkBuffer = 131072;
constexpr uint32_t kSweepSettleMs = 200;

// Each byte becomes the character of the same code, with no UTF-8 decoding, so a text never grows
// or shrinks on its way to the screen.
QString Latin1(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

// A cell gets its item with its text (a text set on an item the grid holds
// repaints it); an empty cell needs none until it has a text.
void FillGrid(QTableWidget* grid, const std::vector<HexGridRow>& rows) {
  // Rows beyond the new count are dropped with their items, so a short dump leaves no tail of a
  // longer one. Within the kept rows an existing item is also given an empty text, which wipes the
  // old value.
  grid->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r)
    for (int c = 0; c < kHexGridColumns; ++c) {
      const std::string& text = rows[r][c];
      if (auto* item = grid->item(r, c)) item->setText(Latin1(text));
      else if (!text.empty()) grid->setItem(r, c, new QTableWidgetItem(Latin1(text)));
    }
}

// Makes a display-only grid with no rows; FillGrid sets the row count when there is something to
// show.
QTableWidget* NewGrid(QWidget* parent, const char* name, const QRect& place) {
  auto* grid = NamedAt(new QTableWidget(0, kHexGridColumns, parent), name, place);
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  grid->horizontalHeader()->setDefaultSectionSize(22);
  grid->verticalHeader()->setDefaultSectionSize(18);
  // Must follow setDefaultSectionSize, which resizes the existing columns too and would bring the
  // first one back to 22 pixels.
  grid->setColumnWidth(0, 80);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setTabKeyNavigation(false);  // Tab leaves the grid; the arrow keys move in it
  return grid;
}

TLabeledEdit* NewEdit(QWidget* parent, const char* name, const char* label, const QRect& place,
                      const char* text = "") {
  auto* edit = NamedAt(new TLabeledEdit(parent), name, place);
  edit->SetLabelText(label);
  edit->setText(text);
  return edit;
}

QFrame* NewLamp(QWidget* parent, const char* name, const QRect& place) {
  auto* lamp = NamedAt(new QFrame(parent), name, place);
  lamp->setFrameShape(QFrame::NoFrame);
  return lamp;
}

QPushButton* NewButton(QWidget* parent, const char* name, const char* caption, const QRect& place) {
  return NamedAt(new QPushButton(caption, parent), name, place);
}

QPlainTextEdit* NewMemo(QWidget* parent, const char* name, const QRect& place) {
  auto* memo = NamedAt(new QPlainTextEdit(parent), name, place);
  memo->setReadOnly(true);
  return memo;
}

// A memo line as the result texts give it, without their closing line break.
void AddLine(QPlainTextEdit* memo, std::string line) {
  // appendPlainText starts a new paragraph by itself, so a line break left at the end would show
  // as an empty line. Just one is removed.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  memo->appendPlainText(Latin1(line));
}

// The clamp keeps the channel count usable as a bound for the four read grids: a setting of 0
// counts as 1, and 8 counts as 4.
int PageChannels() { return std::clamp<int>(AP_Flash.bMPChannel, 1, 4); }

}  // namespace

TAccessFlashForm::TAccessFlashForm(QWidget* parent) : QDialog(parent) {
  setObjectName("AccessFlashForm");
  setWindowTitle("Read/Write/Erase Flash");
  resize(894, 749);
  pages_ = NamedAt(new QTabWidget(this), "AccessFlash_PageControl", QRect(4, 4, 886, 700));
  // The button belongs to the form and not to pages_, the widget Work hands to
  // RunWindowDeviceWork. It starts disabled because there is nothing to stop until Work enables
  // it.
  Stop_Btn = NewButton(this, "Stop_Btn", "Stop", QRect(790, 712, 96, 28));
  Stop_Btn->setEnabled(false);
  ConnectGuarded(Stop_Btn, &QPushButton::clicked, this, [this] { Stop_BtnClick(); });

  // "Read page"
  auto* read = new QWidget;
  read->setObjectName("TabSheet1");
  pages_->addTab(read, "Read page");
  auto* readPages = NamedAt(new QTabWidget(read), "Read_PageControl", QRect(4, 4, 876, 430));
  for (int c = 0; c < 4; ++c) {
    auto* sheet = new QWidget;
    readPages->addTab(sheet, QString("Channel %1").arg(c));
    grids_[c] = NewGrid(sheet, kGridNames[c], QRect(2, 2, 866, 396));
  }
  Shape1 = NewLamp(read, "Shape1", QRect(10, 450, 24, 24));
  ReadBank_ = NewEdit(read, "ReadBank_LabEdit", "Bank", QRect(90, 450, 80, 22));
  ReadBlock_ = NewEdit(read, "ReadBlock_LabEdit", "Block", QRect(230, 450, 80, 22));
  ReadPage_ = NewEdit(read, "ReadPage_LabEdit", "Page", QRect(370, 450, 80, 22));
  // The item index is used as the channel number, and Read_BtnClick takes index 4 to mean all
  // channels. A new caption must not shift these positions.
  Channel_RG = new TRadioGroup("Channel_RG", "Channel", {"CH0", "CH1", "CH2", "CH3", "ALL"}, read);
  Channel_RG->setGeometry(10, 484, 300, 50);
  Channel_RG->SetColumns(5);
  Channel_RG->SetItemIndex(4);
  // The handlers pass the index of the rate and flash type groups on as a number, so the order of
  // the captions matters, not their wording.
  Read_RG = new TRadioGroup("Read_RG", "LDPC rate", {"Code rate", "Data rate", "FW rate"}, read);
  Read_RG->setGeometry(320, 484, 280, 50);
  Read_RG->SetColumns(3);
  Read_RG->SetItemIndex(0);
  Read_FlashType_RG = new TRadioGroup("Read_FlashType_RG", "Flash Type", {"SLC", "TLC"}, read);
  Read_FlashType_RG->setGeometry(610, 484, 150, 50);
  Read_FlashType_RG->SetColumns(2);
  Read_FlashType_RG->SetItemIndex(0);
  ReadScramble_CBox = NamedAt(new QCheckBox("  Enable Scramble", read), "ReadScramble_CBox", QRect(10, 544, 160, 22));
  ReadScramble_CBox->setChecked(true);
  ConnectGuarded(NewButton(read, "Read_Btn", "Read Page", QRect(180, 540, 110, 28)), &QPushButton::clicked, this,
                 [this] { Read_BtnClick(); });
  ConnectGuarded(NewButton(read, "ReadSRAM_Btn", "Read SRAM", QRect(300, 540, 110, 28)), &QPushButton::clicked, this,
                 [this] { ReadSRAM_BtnClick(); });
  ConnectGuarded(NewButton(read, "ClearReaddata_btn", "Clear Read data", QRect(420, 540, 130, 28)),
                 &QPushButton::clicked, this, [this] { ClearReaddata_btnClick(); });
  Memo1 = NewMemo(read, "Memo1", QRect(10, 576, 866, 90));

  // "Write page"
  auto* write = new QWidget;
  write->setObjectName("TabSheet2");
  pages_->addTab(write, "Write page");
  grids_[4] = NewGrid(write, kGridNames[4], QRect(4, 4, 876, 430));
  Shape2 = NewLamp(write, "Shape2", QRect(10, 450, 24, 24));
  WriteChannel_ = NewEdit(write, "WriteChannel_LabEdit", "Channel", QRect(100, 450, 70, 22));
  WriteBank_ = NewEdit(write, "WriteBank_LabEdit", "Bank", QRect(220, 450, 70, 22));
  WriteBlock_ = NewEdit(write, "WriteBlock_LabEdit", "Block", QRect(340, 450, 70, 22));
  WritePage_ = NewEdit(write, "WritePage_LabEdit", "Page", QRect(460, 450, 70, 22));
  Writepattern_ = NewEdit(write, "Writepattern_LabEdit", "Write pattern", QRect(640, 450, 70, 22), "0x55");
  Write_RG = new TRadioGroup("Write_RG", "LDPC rate", {"Code rate", "Data rate", "FW rate"}, write);
  Write_RG->setGeometry(10, 484, 280, 50);
  Write_RG->SetColumns(3);
  Write_RG->SetItemIndex(1);
  Write_FlashType_ = new TRadioGroup("Write_FlashType_", "Flash Type", {"SLC", "TLC"}, write);
  Write_FlashType_->setGeometry(300, 484, 150, 50);
  Write_FlashType_->SetItemIndex(0);
  WriteScramble_CBox =
      NamedAt(new QCheckBox("  Enable Scramble", write), "WriteScramble_CBox", QRect(10, 544, 160, 22));
  WriteScramble_CBox->setChecked(true);
  ConnectGuarded(NewButton(write, "Write_Btn", "Write Page", QRect(180, 540, 110, 28)), &QPushButton::clicked, this,
                 [this] { Write_BtnClick(); });
  ConnectGuarded(NewButton(write, "ClearWritedata_btn", "Clear Write data", QRect(300, 540, 130, 28)),
                 &QPushButton::clicked, this, [this] { ClearWritedata_btnClick(); });

  // "Erase Block"
  auto* erase = new QWidget;
  erase->setObjectName("TabSheet3");
  pages_->addTab(erase, "Erase Block");
  grids_[5] = NewGrid(erase, kGridNames[5], QRect(4, 4, 876, 430));
  Shape3 = NewLamp(erase, "Shape3", QRect(10, 450, 24, 24));
  Shape3->hide();
  EraseChannel_ = NewEdit(erase, "EraseChannel_LabEdit", "Channel", QRect(100, 450, 70, 22));
  EraseBank_ = NewEdit(erase, "EraseBank_LabEdit", "Bank", QRect(220, 450, 70, 22));
  EraseBlock_ = NewEdit(erase, "EraseBlock_LabEdit", "Block", QRect(340, 450, 70, 22));
  ConnectGuarded(NewButton(erase, "Erase_Btn", "Erase Block", QRect(10, 490, 120, 28)), &QPushButton::clicked, this,
                 [this] { Erase_BtnClick(); });
  ConnectGuarded(NewButton(erase, "EraseAll_Btn", "Erase All Block", QRect(140, 490, 130, 28)), &QPushButton::clicked,
                 this, [this] { EraseAll_BtnClick(); });
  ConnectGuarded(NewButton(erase, "ClearErasedata_btn", "Clear Erase data", QRect(280, 490, 130, 28)),
                 &QPushButton::clicked, this, [this] { ClearErasedata_btnClick(); });

  // "Flash ID"
  auto* ids = new QWidget;
  ids->setObjectName("TabSheet4");
  pages_->addTab(ids, "Flash ID");
  FlashID_View = NamedAt(new QTreeWidget(ids), "FlashID_View", QRect(4, 4, 876, 600));
  // The rows are a flat list without children, so no space is kept for expand arrows. The header
  // order below must match the order in which GetID_btnClick fills the cells: number, bank,
  // channel, then the ID bytes.
  FlashID_View->setRootIsDecorated(false);
  FlashID_View->setHeaderLabels({"No.", "Bank", "Channel", "Mark Code", "Device Code", "ID 2nd", "ID 3rd", "ID 4th",
                                 "ID 5th", "ID 6th"});
  const int widths[] = {40, 40, 60, 70, 75};
  for (int c = 0; c < 5; ++c) FlashID_View->setColumnWidth(c, widths[c]);
  ConnectGuarded(NewButton(ids, "GetID_btn", "Get ID", QRect(4, 620, 110, 28)), &QPushButton::clicked, this,
                 [this] { GetID_btnClick(); });

  // "Nand Sweep"
  auto* sweep = new QWidget;
  sweep->setObjectName("TabSheet9");
  pages_->addTab(sweep, "Nand Sweep");
  Sweep_blk_LE = NewEdit(sweep, "Sweep_blk_LE", "Block : ", QRect(70, 10, 100, 22), "0x");
  Sweep_pg_LE = NewEdit(sweep, "Sweep_pg_LE", "Page : ", QRect(70, 40, 100, 22), "0x");
  Sweep_Loop_LE = NewEdit(sweep, "Sweep_Loop_LE", "Loop : ", QRect(70, 70, 100, 22));
  // The index of the chosen mode goes into the SweepRequest as it is: 0 for Read, 1 for Write, 2
  // for Read / Write.
  Sweep_RG = new TRadioGroup("Sweep_RG", "Mode", {"Read", "Write", "Read / Write"}, sweep);
  Sweep_RG->setGeometry(200, 10, 300, 50);
  Sweep_RG->SetColumns(3);
  Sweep_RG->SetItemIndex(0);
  ConnectGuarded(NewButton(sweep, "Sweep_loadpattern_Btn", "Load Pattern", QRect(520, 10, 120, 28)),
                 &QPushButton::clicked, this, [this] { Sweep_loadpattern_BtnClick(); });
  ConnectGuarded(NewButton(sweep, "Sweep_start_Btn", "Start", QRect(520, 50, 120, 28)), &QPushButton::clicked, this,
                 [this] { Sweep_start_BtnClick(); });
  Memo2 = NewMemo(sweep, "Memo2", QRect(4, 110, 600, 550));
  Memo3 = NewMemo(sweep, "Memo3", QRect(610, 110, 270, 550));

  // Comes after the tabs are built, because Grid_Init goes through the six entries of grids_ and
  // FillGrid uses each pointer unchecked. The same holds for the lamps coloured next.
  Grid_Init();
  SetLamp(Shape1, "silver");
  SetLamp(Shape2, "silver");
  SetLamp(Shape3, "silver");
}

void TAccessFlashForm::Grid_Init() {
  // The flag is true for grids 1 to 3, the read grids after the first, and false for grid 0 and
  // for the write and erase grids.
  for (int g = 0; g < kGridCount; ++g) FillGrid(grids_[g], InitialHexGrid(g >= 1 && g <= 3));
}

// Shows a block of bytes as a hex dump in the grid numbered `target`. A number outside 0 to 5 is
// ignored, so the array is never indexed out of range.
void TAccessFlashForm::ShowData(const uint8_t* data, size_t length, int target) {
  if (target < 0 || target >= kGridCount) return;
  FillGrid(grids_[target], HexDumpGrid(data, length));
}

void TAccessFlashForm::SetLamp(QFrame* lamp, const char* colour) {
  // The colour name is also kept as a property, so the lamp's state can be read back without
  // taking the style sheet apart.
  lamp->setProperty("lampColour", colour);
  // The radius is half the 24 pixel side of the lamps, which makes the square frame look like a
  // disc.
  lamp->setStyleSheet(QString("background-color: %1; border-radius: 12px;").arg(colour));
}

// Parses an edit into `value`. On a text that is no number it shows an error, returns false and
// leaves `value` alone. Callers chain the calls with ||, so the first bad field ends the chain and
// the user gets one error box, not one for each field.
bool TAccessFlashForm::Number(TLabeledEdit* edit, int64_t& value) {
  const std::string text = edit->text().toStdString();
  const auto number = ParseEditNumber(text);
  if (!number) {
    platform::ShowError(FormatText("'%s' is not a valid integer value", text.c_str()));
    return false;
  }
  value = *number;
  return true;
}

// Asks before an operation that destroys data and returns true for yes. The port is counted from 0
// inside and from 1 on screen, so port 0 is shown as "Port 1", as in the window title.
bool TAccessFlashForm::Confirm(const std::string& what) {
  return platform::Dialogs().AskYesNo("Confirm",
                                      FormatText("Port %d: %s Go on?", bInstanceAccessFlash + 1, what.c_str()));
}

// Runs `work` for the current port, with its stop token registered for that port meanwhile.
// Callers capture their locals by reference and read the results straight after this call, so it
// must not return before the work is done. With `stoppable` false the Stop button stays disabled
// throughout.
void TAccessFlashForm::Work(bool stoppable, const std::function<void(std::stop_token)>& work) {
  // A stop source that has been asked to stop stays that way, so each run needs a new one.
  // Otherwise one press of Stop would also end all later runs at once.
  stop_ = std::stop_source();
  const uint8_t port = bInstanceAccessFlash;
  const std::stop_token token = stop_.get_token();
  Stop_Btn->setEnabled(stoppable);
  RunWindowDeviceWork(port, pages_, [&] {
    SetPortStop(port, token);
    work(token);
    // An empty token replaces the finished run's one, so a stop asked for in this run is not seen
    // by later work on the port.
    SetPortStop(port, {});
  });
  Stop_Btn->setEnabled(false);
}

// This merely raises the request and returns at once. The running work ends when it next looks at
// its token, so the form stays busy until then.
void TAccessFlashForm::Stop_BtnClick() { stop_.request_stop(); }

void TAccessFlashForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

// Prepares the dialog for the port set in bInstanceAccessFlash, each time it is shown: title,
// device state, lamps and memos. The device part cannot be stopped from the form.
void TAccessFlashForm::FormShow() {
  MptDbgPrint("Access Flash bInstanceAccessFlash = %d \n", bInstanceAccessFlash);
  setWindowTitle(QString::asprintf("Access Flash (Port: %d)", bInstanceAccessFlash + 1));
  Work(false, [this](std::stop_token) {
    const uint8_t port = bInstanceAccessFlash;
    // A result other than 0 means nothing has to be loaded. On 0, VP_LoadGDP is called with a
    // zeroed buffer of 131072 bytes that lives until the call returns.
    if (VP_IsGDPMode(port) != 0) return;
    std::vector<uint8_t> work(kGdpWorkBuffer, 0);
    VP_LoadGDP(port, work.data(), nullptr, 0);
    MptDbgPrint("######### - GDP - link!");
  });
  SetLamp(Shape1, "silver");
  SetLamp(Shape2, "silver");
  SetLamp(Shape3, "silver");
  Memo1->clear();
  Memo2->clear();
  Memo3->clear();
}

// Reads one page address from the chosen channel, or from each channel in use when ALL is chosen,
// and puts each page into the grid of its channel.
void TAccessFlashForm::Read_BtnClick() {
  MptDbgPrint("Read Click");
  SetLamp(Shape1, "silver");
  Memo1->clear();
  const int item = Channel_RG->ItemIndex();
  m_bLDPCmode = PageModeByte(Read_RG->ItemIndex(), Read_FlashType_RG->ItemIndex());
  m_bScramble = ReadScramble_CBox->isChecked() ? 1 : 0;
  m_bFlashType = static_cast<uint8_t>(std::max(Read_FlashType_RG->ItemIndex(), 0));
  int64_t bank = 0, block = 0, page = 0;
  if (!Number(ReadBank_, bank) || !Number(ReadBlock_, block) || !Number(ReadPage_, page)) return;
  const bool all = item == 4;
  // With ALL the address is checked once, using channel 0, since bank, block and page are the same
  // for the other channels.
  const int channel = all ? 0 : item;
  // The check runs on the 64-bit numbers, before the casts below cut them to size: a bank of 256
  // would turn into 0, and so would a block of 65536. An empty result means there is no objection.
  if (const std::string problem = DieAddressProblem(AP_Flash, {channel, bank, block, page}, true); !problem.empty()) {
    platform::ShowError(problem);
    return;
  }
  MptDbgPrint("Access Flash Read_BtnClick ch = %d,bk0 = %d,blk0 = %d,pg0 = %d,m_bLDPCmode = %d \n", item,
              static_cast<int>(bank), static_cast<int>(block), static_cast<int>(page), m_bLDPCmode);
  std::vector<uint8_t> channels;
  // With a channel count of 2 the list becomes 0, 1. With a single channel chosen it holds just
  // that number.
  if (all)
    for (int c = 0; c < PageChannels(); ++c) channels.push_back(static_cast<uint8_t>(c));
  else
    channels.push_back(static_cast<uint8_t>(item));
  const PageRequest request{static_cast<uint8_t>(bank), static_cast<uint16_t>(block), static_cast<uint16_t>(page),
                            m_bLDPCmode, m_bScramble};
  std::vector<PageRead> reads;
  // Stop is offered for ALL alone; the read of a single channel runs to its end. If the list comes
  // back empty, the lamp stays silver and the grids keep their contents.
  Work(all, [&](std::stop_token stop) { reads = ReadPages(bInstanceAccessFlash, channels, request, stop); });
  for (const PageRead& read : reads) {
    if (read.ok) {
      // The channel number doubles as the grid number here, which works because the read grids
      // come first in grids_.
      ShowData(read.page.data(), read.page.size(), read.channel);
      SetLamp(Shape1, "green");
    } else {
      SetLamp(Shape1, "red");
      const int b = static_cast<int>(bank), k = static_cast<int>(block), p = static_cast<int>(page);
      AddLine(Memo1, all ? FormatText("Fail!!! Access Flash Read_BtnClick ch = %d,bk0 = %d,blk0 = %d,pg0 = %d,"
                                      "m_bLDPCmode = %d \n", item, b, k, p, m_bLDPCmode)
                         : FormatText("Fail!!!  Access Flash Read_BtnClick ch = %d,bk0 = %d,blk0 = %d,pg0 = %d,"
                                      "m_bLDPCmode = %d \n", item, b, k, p, m_bLDPCmode));
    }
  }
}

// Writes one page with a repeated pattern byte and shows what was read back. The steps go from
// harmless to destructive: parse, check the address, honour the auto test setting, ask the user,
// and only then touch the device.
void TAccessFlashForm::Write_BtnClick() {
  MptDbgPrint("Write Click");
  SetLamp(Shape2, "silver");
  m_bLDPCmode = PageModeByte(Write_RG->ItemIndex(), Write_FlashType_->ItemIndex());
  m_bScramble = WriteScramble_CBox->isChecked() ? 1 : 0;
  m_bFlashType = static_cast<uint8_t>(std::max(Write_FlashType_->ItemIndex(), 0));
  int64_t channel = 0, bank = 0, block = 0, index = 0, pattern = 0;
  if (!Number(WriteChannel_, channel) || !Number(WriteBank_, bank) || !Number(WriteBlock_, block) ||
      !Number(WritePage_, index) || !Number(Writepattern_, pattern))
    return;
  // What the user types is a position in the page table, not a page number. It has to be checked
  // before PageNoOf looks it up as an index.
  if (index < 0 || index >= kPageIndexCount) {
    platform::ShowError(FormatText("Page %lld is outside the page table (0 to %d).", static_cast<long long>(index),
                                   kPageIndexCount - 1));
    return;
  }
  const uint16_t page = PageNoOf(AP_Flash, static_cast<size_t>(index));
  // The address check gets the page number found in the table, and so does the confirmation. The
  // number in the question can therefore differ from the one typed.
  if (const std::string problem = DieAddressProblem(AP_Flash, {channel, bank, block, page}, true); !problem.empty()) {
    platform::ShowError(problem);
    return;
  }
  // Placed after the input checks and before the question: bad input is still reported in auto
  // test mode, but the user is not asked about a write that will not happen.
  if (AP_INIState.EnAutoTestMode) {
    platform::ShowInfo("AutoTestMode is on: Write Page wrote nothing.");
    return;
  }
  if (!Confirm(FormatText("write page %d of block %d (channel %d, bank %d)? What the page holds is lost.", page,
                          static_cast<int>(block), static_cast<int>(channel), static_cast<int>(bank))))
    return;
  const PageRequest request{static_cast<uint8_t>(bank), static_cast<uint16_t>(block), page, m_bLDPCmode, m_bScramble};
  PageWrite written;
  Work(false, [&](std::stop_token) {
    // The pattern is cut to its low byte, so 0x155 writes 0x55.
    written = WriteAndReadBack(bInstanceAccessFlash, static_cast<uint8_t>(channel), request,
                               static_cast<uint8_t>(pattern));
  });
  // On any other outcome the lamp turns red and the grid keeps what it showed before, so its
  // contents belong to the last successful write or to a clear.
  if (written.outcome != WriteOutcome::Written) {
    SetLamp(Shape2, "red");
    return;
  }
  ShowData(written.page.data(), written.page.size(), 4);
  SetLamp(Shape2, "green");
}

// Erases one block after a confirmation and shows the page read back from it.
void TAccessFlashForm::Erase_BtnClick() {
  MptDbgPrint("Erase Click");
  // The erase tab has no rate or scramble controls, so both values come from the "Read page" tab.
  // The rate index is used directly here, without PageModeByte, and a negative index counts as 0.
  m_bLDPCmode = static_cast<uint8_t>(std::max(Read_RG->ItemIndex(), 0));
  m_bScramble = ReadScramble_CBox->isChecked() ? 1 : 0;
  int64_t channel = 0, bank = 0, block = 0;
  if (!Number(EraseChannel_, channel) || !Number(EraseBank_, bank) || !Number(EraseBlock_, block)) return;
  // An erase addresses a whole block, so the page is given as 0 and the last argument is false,
  // unlike in the page operations.
  if (const std::string problem = DieAddressProblem(AP_Flash, {channel, bank, block, 0}, false); !problem.empty()) {
    platform::ShowError(problem);
    return;
  }
  if (!Confirm(FormatText("erase block %d (channel %d, bank %d)? What the block holds is lost.",
                          static_cast<int>(block), static_cast<int>(channel), static_cast<int>(bank))))
    return;
  const PageRequest request{static_cast<uint8_t>(bank), static_cast<uint16_t>(block), 0, m_bLDPCmode, m_bScramble};
  BlockErase erased;
  Work(false, [&](std::stop_token) {
    erased = EraseAndReadBack(bInstanceAccessFlash, static_cast<uint8_t>(channel), request);
  });
  if (erased.outcome == EraseOutcome::Erased) ShowData(erased.page.data(), erased.page.size(), 5);
}

// Erases the whole drive after one confirmation. Stop stays disabled, so once confirmed it cannot
// be ended from this form. The number of failed erases comes back through the pointer and decides
// which message is shown.
void TAccessFlashForm::EraseAll_BtnClick() {
  MptDbgPrint("EraseAll Click");
  if (!Confirm("erase every block of the drive? Everything it holds is lost.")) return;
  uint32_t failed = 0;
  Work(false, [&](std::stop_token) { VP_EraseAllBlocks(bInstanceAccessFlash, &failed); });
  MptDbgPrint("EraseAllBlocks done: %u failed erases", failed);
  platform::ShowInfo(failed ? FormatText("Erase All Block: %u erases failed.", failed)
                            : std::string("Erase All Block: every block erased."));
}

void TAccessFlashForm::ReadSRAM_BtnClick() {
  std::optional<std::vector<uint8_t>> ram;
  Work(false, [&](std::stop_token) { ram = ReadControllerRam(bInstanceAccessFlash); });
  // The dump goes into the grid of channel 0 and replaces the page shown there. If the read gives
  // nothing, that grid stays as it was.
  if (ram) ShowData(ram->data(), ram->size(), 0);
}

void TAccessFlashForm::GetID_btnClick() {
  // Cleared before the device is asked, so a read that yields no rows leaves an empty list and not
  // the IDs of an earlier one.
  FlashID_View->clear();
  const uint8_t sdml = AP_INIState.bEnSDML_UI ? 1 : 0;
  FlashIdList list;
  Work(false, [&](std::stop_token) { list = ReadFlashIdList(bInstanceAccessFlash, sdml); });
  int number = 0;
  for (const FlashIdRow& row : list.rows) {
    QStringList cells{QString::number(++number), QString::number(row.bankPosition), QString::number(row.channel)};
    // The ID bytes follow the three position cells. The header has ten columns, so seven of them
    // are left for ID bytes.
    for (uint8_t b : row.id) cells << QString::asprintf("0x%02X", b);
    FlashID_View->addTopLevelItem(new QTreeWidgetItem(cells));
  }
}

void TAccessFlashForm::ClearReaddata_btnClick() {
  // A cleared grid shows a full page of zero bytes, not blank cells. The product is computed as
  // size_t: 32 sectors, for example, give 16384 bytes.
  const std::vector<uint8_t> zeros(size_t{PageSectors()} * 512, 0);
  // Covers the channels in use alone; with a channel count of 2, grids 2 and 3 are left as they
  // are.
  for (int c = 0; c < PageChannels(); ++c) ShowData(zeros.data(), zeros.size(), c);
  SetLamp(Shape1, "silver");
  Memo1->clear();
}

void TAccessFlashForm::ClearWritedata_btnClick() {
  const std::vector<uint8_t> zeros(size_t{PageSectors()} * 512, 0);
  ShowData(zeros.data(), zeros.size(), 4);
  SetLamp(Shape2, "silver");
  Memo1->clear();
}

void TAccessFlashForm::ClearErasedata_btnClick() {
  const std::vector<uint8_t> zeros(size_t{PageSectors()} * 512, 0);
  ShowData(zeros.data(), zeros.size(), 5);
  SetLamp(Shape3, "silver");
}

// Remembers which pattern file the next sweeps use. The file is not opened here but at each start,
// so changes made to it in between take effect. Cancelling keeps the earlier choice.
void TAccessFlashForm::Sweep_loadpattern_BtnClick() {
  const auto path = platform::Dialogs().AskOpenFile("Load Pattern", platform::ProgramFolder().string(),
                                                    "BIN file (*.bin)");
  if (!path) return;
  patternPath_ = *path;
  MptDbgPrint("#########sCachePattern Bin - Find %s file\n", patternPath_.c_str());
  // Nothing in this form sets the flag back, so the chosen file replaces the default pattern for
  // later sweeps too.
  loadPattern_ = true;
}

// Runs a sweep over one block and page with the chosen mode, loop count and pattern, then lists
// the results in the two memos.
void TAccessFlashForm::Sweep_start_BtnClick() {
  MptDbgPrint("######### Sweep_start_BtnClick \n");
  Memo2->clear();
  Memo3->clear();
  // The sleep that follows blocks the UI thread. Handling the pending events first lets the
  // emptied memos be repainted, so old results are not left on screen during the wait.
  QCoreApplication::processEvents();
  platform::SleepMs(kSweepSettleMs);
  int64_t block = 0, page = 0, loops = 0;
  if (!Number(Sweep_blk_LE, block) || !Number(Sweep_pg_LE, page) || !Number(Sweep_Loop_LE, loops)) return;
  // The user gives no channel or bank for a sweep, so the check uses 0 for both and judges the
  // block and page.
  if (const std::string problem = DieAddressProblem(AP_Flash, {0, 0, block, page}, true); !problem.empty()) {
    platform::ShowError(problem);
    return;
  }
  std::string path = patternPath_;
  if (loadPattern_) {
    MptDbgPrint("#########sCachePattern Bin g_LoadPattern - Find %s file\n", path.c_str());
  } else {
    path = DefaultSweepPatternPath().string();
    MptDbgPrint("#########sCachePattern Bin default - Find %s file\n", path.c_str());
  }
  SweepRequest request{static_cast<uint16_t>(block), static_cast<uint16_t>(page), static_cast<uint32_t>(loops),
                       static_cast<uint8_t>(std::max(Sweep_RG->ItemIndex(), 0)), {}};
  // A pattern file that cannot be read does not end the sweep. It goes on with kSweepPatternBytes
  // zero bytes, and the failure appears in the debug output alone.
  if (auto pattern = ReadSweepPattern(path)) {
    request.pattern = std::move(*pattern);
  } else {
    MptDbgPrint("Read File fail \n");
    request.pattern.assign(kSweepPatternBytes, 0);
  }
  SweepOutcome outcome;
  Work(true, [&](std::stop_token stop) { outcome = RunSweep(bInstanceAccessFlash, request, stop); });
  if (outcome.end != SweepEnd::Finished) {
    // A stop was the user's own wish and needs no message; the other unfinished ends are explained
    // in an error box. In both cases the memos stay empty.
    if (outcome.end != SweepEnd::Stopped) platform::ShowError(SweepEndMessage(outcome));
    return;
  }
  const SweepLines lines = SweepResultLines(outcome.result, AP_Flash.bMPChannel, AP_Flash.bMPBank);
  for (const std::string& line : lines.full) AddLine(Memo2, line);
  Memo3->clear();
  AddLine(Memo3, lines.total);
}

// Shows the dialog for `port`, counted from 0, and returns when it is closed. A port outside 0 to
// 255 is ignored, as it would not fit the 8-bit field.
void ShowAccessFlashForm(int port) {
  auto* form = ProgramWindow<TAccessFlashForm>("AccessFlashForm");
  if (!form || port < 0 || port >= 256) return;
  // Must be set before exec, because the show event runs FormShow, which uses the port for the
  // title and for its first device calls.
  form->bInstanceAccessFlash = static_cast<uint8_t>(port);
  form->exec();
}
