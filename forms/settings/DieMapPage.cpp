// The die map on the main window: its controls on the Device page, the
// stored map and LUN selection shown in them, and the die tables derived
// from them (settings/DieRemap does the derivation; this is the order of the
// window's steps, the map boxes and the summary box).
#include "forms/settings/DieMapPage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <cstring>

#include "base/Logger.h"
#include "forms/settings/DieMapHandler.h"
#include "forms/main/MainForm.h"
#include "platform/DialogService.h"
#include "settings/ApIniState.h"
#include "settings/DieRemap.h"
#include "settings/FlashPart.h"
#include "settings/LoadPath.h"

namespace {

constexpr uint8_t kNone = 0xFF, kUnused = 0xEE;

QString DieBoxName(int c, int e) { return QString::asprintf("DieRemap_CKB_CH%dCE%d", c, e); }

QLabel* Label(QWidget* parent, const char* text, QRect place) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(place);
  return label;
}

QPushButton* Button(QWidget* parent, const QString& name, const char* caption, QRect place, int tag) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setGeometry(place);
  button->setProperty("Tag", tag);
  return button;
}

// The LUN selection as the grid shows it, in the layout of LunMapSet.
void GridSelection(TMainForm& form, uint32_t (&lunSet)[4]) {
  for (int c = 0; c < kLunChannels; ++c) {
    lunSet[c] = 0;
    for (int e = 0; e < kLunBanks; ++e)
      for (int l = 0; l < kLunsPerDie; ++l)
        if (form.LunCheck[c][e][l] && form.LunCheck[c][e][l]->isChecked()) lunSet[c] |= 1u << (e * 4 + l);
  }
}

DieMapChoice WindowChoice(TMainForm& form) {
  DieMapChoice choice = ChoiceOf(AP_INIState);
  GridSelection(form, choice.lunSet);
  return choice;
}

// One map box to its state: a change runs the map handler once, as a click
// would (the box's own signal is held, so it is exactly once).
void SetMapBox(TMainForm& form, const QString& name, bool checked) {
  auto* box = form.findChild<QCheckBox*>(name);
  if (!box || box->isChecked() == checked) return;
  {
    const QSignalBlocker hold(box);
    box->setChecked(checked);
  }
  CHMAP0_CBClick(form);
}

// Tab walks the map as the screen shows it, column by column: a channel's
// die boxes, then the LUN boxes right of them (made with the window, before
// the map), then the next channel.
void TabDownTheColumns(TMainForm& form, QGroupBox* group) {
  QWidget* previous = nullptr;
  const auto follow = [&previous](QWidget* next) {
    if (!next) return;
    if (previous) QWidget::setTabOrder(previous, next);
    previous = next;
  };
  for (int c = 0; c < kLunChannels; ++c) {
    for (int e = 0; e < kLunBanks; ++e) follow(group->findChild<QCheckBox*>(DieBoxName(c, e)));
    for (int e = 0; e < kLunBanks; ++e)
      for (int l = 0; l < kLunsPerDie; ++l) follow(form.LunCheck[c][e][l]);
  }
}

}  // namespace

void BuildDieMapGroup(TMainForm& form, QWidget* devicePage) {
  auto* group = form.findChild<QGroupBox*>("Unbalance_GB");
  if (!group) return;
  group->setParent(devicePage);
  group->setTitle("Die Map");
  group->resize(684, 228);
  group->setVisible(true);
  // The LUN grid's template stands where the first LUN group goes.
  if (auto* first = form.findChild<QGroupBox*>("LunGP_00")) first->setGeometry(87, 40, 70, 20);
  for (int c = 0; c < kLunChannels; ++c) {
    auto* channel = new QGroupBox(QString::asprintf("CH %d", c), group);
    channel->setObjectName(QString::asprintf("DieRemap_CB_CH%d_GB", c));
    channel->setGeometry(35 + 123 * c, 20, 52, 200);
    for (int e = 0; e < kLunBanks; ++e) {
      auto* box = new QCheckBox(channel);
      box->setObjectName(DieBoxName(c, e));
      box->setGeometry(18, 20 + 22 * e, 17, 17);
      // The LUN group of the position stands right of its die box.
      if (QGroupBox* luns = form.LunGroup[c][e]) {
        luns->setGeometry(87 + 123 * c, 40 + 22 * e, 70, 20);
        luns->setVisible(true);
      }
    }
  }
  TabDownTheColumns(form, group);
  for (int e = 0; e < kLunBanks; ++e) {
    Label(group, qPrintable(QString::asprintf("CE%d", e)), {6, 40 + 22 * e, 28, 17});
    Button(group, QString::asprintf("AllCE%d_UC", e), "", {540, 40 + 22 * e, 20, 20}, e);
    Button(group, QString::asprintf("AllCE%d_C", e), "V", {564, 40 + 22 * e, 20, 20}, e);
  }
  Label(group, "Lun", {120, 4, 30, 14});
  // One LUN number above each column of the grid's boxes.
  for (int l = 0; l < kLunsPerDie; ++l) Label(group, qPrintable(QString::number(l)), {91 + 16 * l, 24, 14, 14});
  Label(group, "ALL", {548, 24, 30, 14});
  Button(group, "DieRemap_Save_Btn", "Save", {600, 40, 70, 25}, 0);
  // The three preset buttons load a whole settings file kept in Pirnow.
  for (int n = 1; n <= 3; ++n)
    Button(group, QString::asprintf("DieRemap_Save_Btn_%d", n), qPrintable(QString::asprintf("map%d", n)),
           {600, 40 + 30 * n, 70, 25}, n);
}

void TMainForm::ShowDieMapUI() {
  const AP_INIState_t& s = AP_INIState;
  for (int c = 0; c < kLunChannels; ++c) {
    if (auto* channel = findChild<QGroupBox*>(QString::asprintf("DieRemap_CB_CH%d_GB", c)))
      channel->setEnabled(s.bCHMP_CB[c] != 0);
    for (int e = 0; e < kLunBanks; ++e) {
      // Read before the box is touched: its handler may change the entry.
      const uint8_t v = s.bBank_Ch_UI[c][e];
      auto* box = findChild<QCheckBox*>(DieBoxName(c, e));
      if (!box) continue;
      box->setChecked(v != kNone && v != kUnused);
      box->setEnabled(v != kNone);
    }
  }
}

void TMainForm::ShowLunMapUI() {
  for (int c = 0; c < kLunChannels; ++c)
    for (int e = 0; e < kLunBanks; ++e)
      for (int l = 0; l < kLunsPerDie; ++l) {
        const bool selected = (AP_INIState.LunMapSet[c] >> (e * 4 + l)) & 1u;
        if (QCheckBox* box = LunCheck[c][e][l]) {
          box->setChecked(selected);
          box->setEnabled(true);
        }
        if (QGroupBox* luns = LunGroup[c][e]) luns->setEnabled(true);
      }
}

void TMainForm::SetDieReMapPara() {
  MptDbgPrint("========================= Set DieReMapPara ==========================\n");
  // The map and the population first: the map handler reads them.
  const DieTables first = DeriveDieTables(WindowChoice(*this), AP_Flash.bMPBank, AP_Flash.bMPChannel);
  AP_INIState.bDieNumCount = first.dieNum;
  std::memcpy(AP_INIState.bBank_Ch_Remap, first.remap, sizeof first.remap);
  std::memcpy(AP_INIState.bBank_Ch_Power, first.power, sizeof first.power);
  for (int c = 0; c < kLunChannels; ++c) SetMapBox(*this, QString::asprintf("CHMAP%d_CB", c), first.chMap[c]);
  for (int e = 0; e < kLunBanks; ++e) SetMapBox(*this, QString::asprintf("CEMAP%d_CB", e), first.ceMap[e]);
  CHMAP0_CBClick(*this);
  const bool told = bUIReady.load() != 0 && !bRunning;
  if (told) platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", first.summary);
  // The lists follow the CEs in use as the map handler left them.
  const DieTables tables = DeriveDieTables(WindowChoice(*this), AP_Flash.bMPBank, AP_Flash.bMPChannel);
  StoreDieTables(AP_INIState, tables);
  for (const std::string& line : tables.log) MptDbgPrint("%s", line.c_str());
  for (const std::string& notice : tables.notices) {
    MptDbgPrint("%s\n", notice.c_str());
    if (told) platform::Dialogs().ShowMessage(platform::MessageKind::Warning, "", notice);
  }
}
