#include "forms/settings/BinSwatches.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>

#include "forms/main/MainForm.h"
#include "forms/main/PanelBinding.h"
#include "forms/widgets/SettingsView.h"
#include "platform/DialogService.h"
#include "run/settings/BinColours.h"
#include "settings/Edition.h"

namespace {

constexpr int kSwatchSize = 14;

BinColourDialogMemory& SwatchDialogMemory() {
  static BinColourDialogMemory memory;
  return memory;
}

void PaintSwatch(QFrame* swatch, int bin) {
  QPalette palette = swatch->palette();
  palette.setColor(QPalette::Window, ToQColor(BinSwatchColour(bin)));
  swatch->setPalette(palette);
}

// A swatch drawn in its colour inside two lines, one dark and one light,
// the one that stands out more from the group outside: whatever the bin's
// colour, the swatch's edge can be seen against its group. With the
// keyboard's focus the outer line becomes a ring of the focus colour, two
// pixels wide.
class Swatch final : public QFrame {
 public:
  using QFrame::QFrame;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    const QColor ground = parentWidget()->palette().color(parentWidget()->backgroundRole());
    const QColor dark(0x20, 0x20, 0x20), light(Qt::white);
    const bool darkOutside = ContrastRatio(dark, ground) >= ContrastRatio(light, ground);
    QPainter painter(this);
    QRect edge = rect().adjusted(0, 0, -1, -1);
    if (hasFocus()) {
      painter.setPen(palette().color(QPalette::Highlight));
      painter.drawRect(edge);
      painter.drawRect(edge.adjusted(1, 1, -1, -1));
      edge.adjust(2, 2, -2, -2);
    }
    painter.setPen(darkOutside ? dark : light);
    painter.drawRect(edge);
    painter.setPen(darkOutside ? light : dark);
    painter.drawRect(edge.adjusted(1, 1, -1, -1));
  }
};

// The window's click handler of each swatch, bin 1 first.
using SwatchHandler = void (TMainForm::*)();
constexpr SwatchHandler kSwatchHandlers[kBinColourCount] = {
    &TMainForm::Bin1_Color_clicked, &TMainForm::Bin2_Color_clicked, &TMainForm::Bin3_Color_clicked,
    &TMainForm::Bin4_Color_clicked, &TMainForm::Bin5_Color_clicked, &TMainForm::Bin6_Color_clicked,
    &TMainForm::Bin7_Color_clicked, &TMainForm::Bin8_Color_clicked, &TMainForm::Bin9_Color_clicked,
    &TMainForm::Bin10_Color_clicked};

bool OpensTheDialog(const QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) return true;
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

// A click on a swatch, or Space or Return while it has the focus (a frame
// has neither of its own).
class SwatchClick : public QObject {
 public:
  SwatchClick(QFrame* swatch, TMainForm& form, SwatchHandler handler)
      : QObject(swatch), form_(form), handler_(handler) {
    swatch->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The members captured one by one: with `this`, GCC warns (-Wmaybe-uninitialized).
    if (!OpensTheDialog(event)) return QObject::eventFilter(watched, event);
    RunGuarded([&form = form_, handler = handler_] { (form.*handler)(); });
    return event->type() == QEvent::KeyPress;  // the key is the swatch's
  }

 private:
  TMainForm& form_;
  SwatchHandler handler_;
};

// The earlier edition's group: five bin levels, and in place of the bin
// class box a Pass/Fail box without a handler.
void ShowEarlierBinLevels(TMainForm& form) {
  const char* const laterLevels[] = {"Bin4_LbEdit", "Bin7_LbEdit", "Bin8_LbEdit", "Bin9_LbEdit", "Bin10_LbEdit"};
  for (int level = 6; level <= 10; ++level) {
    if (auto* edit = form.findChild<QWidget*>(laterLevels[level - 6])) edit->setVisible(false);
    if (auto* type = form.findChild<QWidget*>(QString("ClassType%1_CB").arg(level))) type->setVisible(false);
  }
  if (auto* box = form.findChild<QCheckBox*>("RDT_Bin_CB")) box->setText("By FW Test Result (Pass/Fail)");
}

}  // namespace

QFrame* MakeBinSwatch(TMainForm& form, QWidget* group, int bin) {
  if (settings::CurrentEdition() == settings::Edition::Earlier) return nullptr;
  auto* swatch = new Swatch(group);
  swatch->setObjectName(QString("Panel%1").arg(bin));
  swatch->setFixedSize(kSwatchSize, kSwatchSize);
  swatch->setAutoFillBackground(true);
  swatch->setFocusPolicy(Qt::StrongFocus);  // Tab reaches it; Space or Return opens the dialog
  PaintSwatch(swatch, bin);
  new SwatchClick(swatch, form, kSwatchHandlers[bin - 1]);
  return swatch;
}

void ShowEditionBinLevels(TMainForm& form) {
  if (settings::CurrentEdition() == settings::Edition::Earlier) ShowEarlierBinLevels(form);
}

void BinColorClicked(TMainForm& form, int bin) {
  BinColourDialogMemory& memory = SwatchDialogMemory();
  const auto answer = platform::Dialogs().AskColour("", memory.LastConfirmedRgb());
  SetBinSwatchColour(bin, memory.SwatchColourAfter(answer));
  if (auto* swatch = form.findChild<QFrame*>(QString("Panel%1").arg(bin))) PaintSwatch(swatch, bin);
}

void TMainForm::Bin1_Color_clicked() { BinColorClicked(*this, 1); }
void TMainForm::Bin2_Color_clicked() { BinColorClicked(*this, 2); }
void TMainForm::Bin3_Color_clicked() { BinColorClicked(*this, 3); }
void TMainForm::Bin4_Color_clicked() { BinColorClicked(*this, 4); }
void TMainForm::Bin5_Color_clicked() { BinColorClicked(*this, 5); }
void TMainForm::Bin6_Color_clicked() { BinColorClicked(*this, 6); }
void TMainForm::Bin7_Color_clicked() { BinColorClicked(*this, 7); }
void TMainForm::Bin8_Color_clicked() { BinColorClicked(*this, 8); }
void TMainForm::Bin9_Color_clicked() { BinColorClicked(*this, 9); }
void TMainForm::Bin10_Color_clicked() { BinColorClicked(*this, 10); }
