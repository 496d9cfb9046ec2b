/*
 * Lets the user pick a pattern folder, tick pattern files and choose a test mode, then stores the
 * choice in AP_INIState. A folder change lists the files, rebuilds one check box per file and
 * ticks those the record names. Ticks, by hand or by code, go through the same handler, which
 * fills or frees a slot in slots_ and repaints the labels. The slots must therefore exist before a
 * folder is loaded. Done passes the slots, mode and counts to DramTestDone and closes the window
 * if they were stored.
 */
#include "forms/engineering/DramTestWindow.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LocalText.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <algorithm>
#include <cstring>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/DialogService.h"
#include "settings/ApIniState.h"

namespace {

constexpr int kRowStep = 40;
const QColor kMoneyGreen(192, 220, 192);

template <class W>
W* Named(W* widget, const QString& name) {
  widget->setObjectName(name);
  return widget;
}

// The contents widget is not resized by the scroll area, so whoever adds rows must set its height
// to make them reachable. setWidget hands its ownership to the area.
QScrollArea* ScrollBox(QWidget* parent, const char* name, QRect place) {
  auto* area = Named(new QScrollArea(parent), name);
  area->setGeometry(place);
  auto* contents = Named(new QWidget, QString(name) + "Contents");
  contents->resize(place.width() - 20, place.height() - 4);
  area->setWidget(contents);
  return area;
}

void CopyLook(QWidget* to, const QWidget* from) {
  to->setFont(from->font());
  to->setGeometry(from->geometry());
}

void Plain(const std::string& text) { platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", text); }

// The same bound that StoredTicks uses, so the boxes ticked from the record cannot outnumber the
// slots.
int Limit() { return std::min<int>(AP_INIState.ucMaxDRAMPatinFiles, kPatternSlotFields); }


}  // namespace

TDRAMTestForm::TDRAMTestForm(QWidget* parent) : QDialog(parent) {
  setObjectName("DRAMTestForm");
  setWindowTitle("Test Sequence Setting");
  setModal(true);
  setFixedSize(722, 570);
  move(0, 0);

  DirectoryEdit = Named(new QLineEdit(this), "DirectoryEdit");
  DirectoryEdit->setGeometry(8, 8, 150, 22);
  DirectoryEdit->setReadOnly(true);
  DirectoryButton = Named(new QPushButton("Folder...", this), "DirectoryButton");
  DirectoryButton->setGeometry(162, 7, 80, 24);
  ConnectGuarded(DirectoryButton, &QPushButton::clicked, this, &TDRAMTestForm::DirectoryButtonClick);
  FileListBox1 = Named(new QListWidget(this), "FileListBox1");
  FileListBox1->setGeometry(8, 36, 234, 340);
  ConnectGuarded(FileListBox1, &QListWidget::currentRowChanged, this, [this] { FileListBox1Change(); });

  auto* group = Named(new QGroupBox("Setting", this), "GroupBox1");
  group->setGeometry(8, 384, 234, 130);
  SetMinBtn = Named(new QRadioButton("Set Minute :", group), "SetMinBtn");
  SetMinBtn->setGeometry(10, 24, 110, 20);
  SetMinEdit = Named(new QLineEdit(group), "SetMinEdit");
  SetMinEdit->setGeometry(126, 22, 90, 22);
  SetCirdeBtn = Named(new QRadioButton("Set Cirde :", group), "SetCirdeBtn");
  SetCirdeBtn->setGeometry(10, 58, 110, 20);
  SetCirdeEdit = Named(new QLineEdit(group), "SetCirdeEdit");
  SetCirdeEdit->setGeometry(126, 56, 90, 22);
  NormalBtn = Named(new QRadioButton("Normal", group), "NormalBtn");
  NormalBtn->setGeometry(10, 92, 110, 20);
  // Checked before the handlers are connected: NormalBtnClick would reach the scroll boxes, which
  // do not exist yet.
  NormalBtn->setChecked(true);
  // A mode change toggles two buttons, one off and one on; reacting to the one that goes on
  // handles it once.
  for (QRadioButton* button : {SetMinBtn, SetCirdeBtn, NormalBtn})
    ConnectGuarded(button, &QRadioButton::toggled, this, [this](bool on) {
      if (on) NormalBtnClick();
    });

  Named(new QLabel("Check .pat File", this), "Lab02")->setGeometry(250, 8, 200, 20);
  Check_ScrollBox = ScrollBox(this, "Check_ScrollBox", {250, 30, 321, 513});
  QFont boxFont("Tahoma");
  boxFont.setPixelSize(19);
  // The two sample boxes stay hidden and serve as patterns for font, size and column of the real
  // ones: even file indexes copy the left one, odd indexes the right one.
  Sample_CkB_0 = Named(new QCheckBox("P01.pat", Check_ScrollBox->widget()), "Sample_CkB_0");
  Sample_CkB_0->setGeometry(16, 16, 113, 24);
  Sample_CkB_0->setFont(boxFont);
  Sample_CkB_0->setVisible(false);
  Sample_CkB_1 = Named(new QCheckBox("P02.pat", Check_ScrollBox->widget()), "Sample_CkB_1");
  Sample_CkB_1->setGeometry(176, 16, 113, 24);
  Sample_CkB_1->setFont(boxFont);
  Sample_CkB_1->setVisible(false);

  Lab01 = Named(new QLabel("Select .pat File", this), "Lab01");
  Lab01->setGeometry(580, 8, 140, 20);
  Select_ScrollBox = ScrollBox(this, "Select_ScrollBox", {580, 30, 136, 513});
  Selectpat_Lab = Named(new QLabel("P01.pat", Select_ScrollBox->widget()), "Selectpat_Lab");
  Selectpat_Lab->setGeometry(8, 17, 100, 23);
  Selectpat_Lab->setFont(boxFont);
  Selectpat_Lab->setVisible(false);

  DreamTestCancelbtn = Named(new QPushButton("Cancel", this), "DreamTestCancelbtn");
  DreamTestCancelbtn->setGeometry(8, 536, 100, 28);
  ConnectGuarded(DreamTestCancelbtn, &QPushButton::clicked, this, &TDRAMTestForm::DreamTestCancelbtnClick);
  DreamTestDonebtn = Named(new QPushButton("Done", this), "DreamTestDonebtn");
  DreamTestDonebtn->setGeometry(142, 536, 100, 28);
  ConnectGuarded(DreamTestDonebtn, &QPushButton::clicked, this, &TDRAMTestForm::DreamTestDonebtnClick);

  // The slots come first because loading a folder ticks the stored files at once, and with no
  // slots each of those ticks would be refused with a message.
  MakeSlotLabels();
  TakeStoredFolder();
  std::error_code ec;
  // If the current path cannot be read either, it comes back empty, equals folder_ and
  // SetDirectory returns without listing anything.
  if (folder_.empty()) SetDirectory(std::filesystem::current_path(ec));
}

// The stored folder when it exists; else the mode text becomes "Normal"
// and the list stays where it is.
void TDRAMTestForm::TakeStoredFolder() {
  const std::string root(AP_INIState.ucDRAMPatinRoot, strnlen(AP_INIState.ucDRAMPatinRoot, sizeof AP_INIState.ucDRAMPatinRoot));
  std::error_code ec;
  if (!root.empty() && std::filesystem::is_directory(root, ec)) {
    SetDirectory(root);
    return;
  }
  // This changes the live settings record, not just the window. FormShow reads the mode
  // afterwards, so a missing folder also selects the Normal button.
  std::memset(AP_INIState.ucDRAMTestMode, 0, sizeof AP_INIState.ucDRAMTestMode);
  std::memcpy(AP_INIState.ucDRAMTestMode, "Normal", 6);
}

// Slot labels for the limit in force (a later load may raise it); the
// slots past the limit are dropped from the selection.
void TDRAMTestForm::MakeSlotLabels() {
  const int limit = Limit();
  // Labels are only ever added; when the limit falls, the surplus ones are hidden below and used
  // again when it rises.
  for (int j = static_cast<int>(labels_.size()); j < limit; ++j) {
    auto* label = Named(new QLabel(Select_ScrollBox->widget()), QString::asprintf("TLBL%d_SelectPatFiles", j));
    CopyLook(label, Selectpat_Lab);
    label->move(Selectpat_Lab->x(), Selectpat_Lab->y() + kRowStep * j);
    label->setProperty("Tag", j);
    labels_.push_back(label);
  }
  for (size_t j = 0; j < labels_.size(); ++j) labels_[j]->setVisible(static_cast<int>(j) < limit);
  // Twelve slots need 17 + 480 = 497 pixels and get the minimum of 500; twenty get 817.
  Select_ScrollBox->widget()->resize(Select_ScrollBox->widget()->width(), std::max(500, 17 + kRowStep * limit));
  if (static_cast<int>(slots_.names.size()) != limit) {
    slots_.names.resize(static_cast<size_t>(limit));
    // Shrinking may have dropped filled slots, so the count is taken afresh from the names that
    // are left.
    slots_.selected = static_cast<int32_t>(std::count_if(slots_.names.begin(), slots_.names.end(), [](const auto& n) { return !n.empty(); }));
  }
  ShowSlots();
}

void TDRAMTestForm::ShowSlots() {
  for (size_t j = 0; j < labels_.size(); ++j) labels_[j]->setText(j < slots_.names.size() ? Q(slots_.names[j]) : QString());
}

void TDRAMTestForm::SetDirectory(const std::filesystem::path& folder) {
  // Choosing the folder already shown neither lists it again nor touches the current ticks.
  if (folder == folder_) return;
  folder_ = folder;
  DirectoryEdit->setText(Q(folder.string()));
  const PatternListing listing = ListPatternFiles(folder);
  files_ = listing.files;
  {
    // Emptying the list can change its current row, which would run FileListBox1Change in the
    // middle of the refill. It is called once below, when files_ and the list agree.
    const QSignalBlocker quiet(FileListBox1);
    FileListBox1->clear();
    for (const std::string& name : files_) FileListBox1->addItem(Q(name));
  }
  if (listing.truncated)
    Plain(FormatText("The folder holds more than %d pattern files: the first %d are listed.", kMaxPatternFiles, kMaxPatternFiles));
  FileListBox1Change();
}

void TDRAMTestForm::UpdateUIBox() {
  const std::vector<bool> stored = StoredTicks(files_, AP_INIState);
  // boxes_ grows but does not shrink, so after a change to a smaller folder its tail holds null
  // entries that other loops must skip.
  if (boxes_.size() < files_.size()) boxes_.resize(files_.size(), nullptr);
  int rows = 0;
  for (size_t i = 0; i < files_.size(); ++i) {
    // An existing box keeps its text, so ClearUI has to run before this method whenever files_ has
    // changed.
    if (!boxes_[i]) {
      const QCheckBox* model = i % 2 == 0 ? Sample_CkB_0 : Sample_CkB_1;
      auto* box = Named(new QCheckBox(Q(files_[i]), Check_ScrollBox->widget()), QString::asprintf("TCBX%zu_PatFiles", i));
      CopyLook(box, model);
      // Two files share a row: index 5 goes to the right column in row 2, at y = 16 + 2 * 40 = 96.
      box->move(model->x(), model->y() + kRowStep * static_cast<int>(i / 2));
      box->setToolTip(Q(files_[i]));
      QPalette colour = box->palette();
      colour.setColor(QPalette::Window, kMoneyGreen);
      box->setPalette(colour);
      box->setAutoFillBackground(true);
      box->setProperty("Tag", static_cast<int>(i));
      ConnectGuarded(box, &QCheckBox::toggled, this, [this, box](bool on) { Sample_CkB_0Click(box, on); });
      box->setVisible(true);
      boxes_[i] = box;
    }
    rows = static_cast<int>(i / 2) + 1;
    // The handler is already connected, so this tick also places the name in a slot. Slots fill in
    // the order of the file list: names stored as B, A come back as A, B.
    if (stored[i] && !boxes_[i]->isChecked()) boxes_[i]->setChecked(true);
  }
  Check_ScrollBox->widget()->resize(Check_ScrollBox->widget()->width(), std::max(500, 16 + kRowStep * rows));
}

void TDRAMTestForm::Sample_CkB_0Click(QCheckBox* box, bool ticked) {
  const std::string name = S(box->text());
  if (ticked) {
    if (!PlacePattern(slots_, name)) {
      Plain(TooManyPatternsText(Limit()));
      // Unticking calls this method again with ticked false. The name was not placed, so
      // RemovePattern finds nothing and the count stays right.
      box->setChecked(false);
    }
  } else {
    RemovePattern(slots_, name);
  }
  ShowSlots();
  Lab01->setText(Q(SelectedFilesText(slots_.selected)));
}

void TDRAMTestForm::EnableForMode() {
  // Normal mode greys out the choice but keeps the ticks, and Done still stores the names in the
  // slots.
  const bool on = !NormalBtn->isChecked();
  for (QCheckBox* box : boxes_)
    if (box) box->setEnabled(on);
  for (QLabel* label : labels_) label->setEnabled(on);
  Check_ScrollBox->setEnabled(on);
  Select_ScrollBox->setEnabled(on);
}

// Serves all three mode buttons. Qt has already switched the previous button off when the new one
// reports on, so the state of NormalBtn is current here.
void TDRAMTestForm::NormalBtnClick() { EnableForMode(); }

void TDRAMTestForm::ClearUI() {
  Lab01->setText("Selected File:");
  for (QCheckBox*& box : boxes_) {
    if (!box) continue;
    // Unticking first lets the handler free the slot and lower slots_.selected, which is not reset
    // anywhere else in this method. The box is deleted at once, so ClearUI must not run from a
    // box's own signal.
    if (box->isChecked()) box->setChecked(false);
    delete box;
    box = nullptr;
  }
  for (std::string& name : slots_.names) name.clear();
  ShowSlots();
}

void TDRAMTestForm::FileListBox1Change() {
  ClearUI();
  UpdateUIBox();
  // Comes last because new boxes start enabled and must take on the current mode.
  EnableForMode();
}

void TDRAMTestForm::FormShow() {
  // The settings may have been loaded again since the last show, so the limit and the folder are
  // taken anew before boxes are ticked.
  MakeSlotLabels();
  TakeStoredFolder();
  SetMinEdit->setText(QString::number(AP_INIState.ulDRAMMinuteVal));
  SetCirdeEdit->setText(QString::number(AP_INIState.ucDRAMCircleVal));
  // Needed even when the folder is unchanged: Cancel deletes the boxes, and SetDirectory does not
  // rebuild them for the same folder.
  UpdateUIBox();
  switch (StoredDramMode(AP_INIState)) {
    case DramMode::Normal: NormalBtn->setChecked(true); break;
    case DramMode::Circle: SetCirdeBtn->setChecked(true); break;
    case DramMode::Minute: SetMinBtn->setChecked(true); break;
    // A mode text that is not recognised leaves the button that was chosen before.
    case DramMode::None: break;
  }
  EnableForMode();
}

void TDRAMTestForm::DreamTestDonebtnClick() {
  DramDoneInput in;
  in.folder = folder_.string();
  in.slotNames = slots_.names;
  in.mode = SetMinBtn->isChecked() ? DramMode::Minute
            : SetCirdeBtn->isChecked() ? DramMode::Circle
            : NormalBtn->isChecked()   ? DramMode::Normal
                                       : DramMode::None;
  in.minuteText = S(SetMinEdit->text());
  in.circleText = S(SetCirdeEdit->text());
  const DramDoneResult done = DramTestDone(in, AP_INIState);
  if (!done.message.empty()) {
    if (done.error)
      platform::ShowError(done.message);
    else
      Plain(done.message);
  }
  // After a refusal the window stays open with the user's entries, so they can be corrected.
  if (done.stored) accept();
}

void TDRAMTestForm::DreamTestCancelbtnClick() {
  // Drops the ticks without writing to the record; the next show ticks the stored files again.
  ClearUI();
  reject();
}

void TDRAMTestForm::DirectoryButtonClick() {
  const std::optional<std::string> folder = platform::Dialogs().AskFolder("Pattern folder", folder_.string());
  // No value means that the user cancelled the folder dialog, and the present folder and ticks
  // stay.
  if (folder) SetDirectory(*folder);
}

void TDRAMTestForm::showEvent(QShowEvent* event) {
  // Runs before the base class handles the event, so the controls already hold the stored
  // settings.
  FormShow();
  QDialog::showEvent(event);
}
