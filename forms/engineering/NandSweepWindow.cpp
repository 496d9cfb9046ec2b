/*
 * Lays out the sweep result window once and refills it for every sweep. ShowResult clears the old
 * result, fills in the new one and then blocks in exec() until the window is closed. The text and
 * visibility of the lane labels come from the LaneLabel functions, and the edition decides which
 * of them is asked and how the labels are drawn.
 */
#include "forms/engineering/NandSweepWindow.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "forms/widgets/LabeledEdit.h"
#include "settings/Edition.h"

namespace {

QString Utf8Text(const std::string& text) { return QString::fromStdString(text); }

bool EarlierEdition() { return settings::CurrentEdition() == settings::Edition::Earlier; }

// The earlier edition draws the lane labels bold at 13 px.
void SetLaneFont(QLabel* label) {
  QFont font = label->font();
  font.setPixelSize(EarlierEdition() ? 13 : 11);
  font.setBold(EarlierEdition());
  label->setFont(font);
}

// Default ends in an invalid QColor; Fill leaves the palette alone for that value, so it is never
// applied.
QColor ColourOf(LaneLabelColour colour) {
  switch (colour) {
    case LaneLabelColour::Red: return Qt::red;
    case LaneLabelColour::Teal: return QColor(0x00, 0x80, 0x80);
    case LaneLabelColour::Green: return QColor(0x00, 0x80, 0x00);
    case LaneLabelColour::Default: break;
  }
  return {};
}

// Changes a copy of the label's own palette, so its other colours stay; WindowText is the role a
// QLabel draws its text with.
void SetTextColour(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

}  // namespace

TNandSweepResultForm::TNandSweepResultForm(QWidget* parent) : QDialog(parent) {
  setObjectName("NandSweepResultForm");
  setWindowTitle("Nand Sweep Result");
  auto* layout = new QVBoxLayout(this);
  InterfaceLabeledEdit_ = new TLabeledEdit(this);
  InterfaceLabeledEdit_->setObjectName("InterfaceLabeledEdit");
  InterfaceLabeledEdit_->SetLabelText("Interface");
  InterfaceLabeledEdit_->SetLabelAbove(true);
  InterfaceLabeledEdit_->setReadOnly(true);
  layout->addSpacing(16);
  layout->addWidget(InterfaceLabeledEdit_);
  InterfaceMismatchLabel_ = new QLabel("Interface is Mismatch!", this);
  InterfaceMismatchLabel_->setObjectName("InterfaceMismatchLabel");
  SetTextColour(InterfaceMismatchLabel_, Qt::red);
  layout->addWidget(InterfaceMismatchLabel_);
  auto* lanes = new QGridLayout;
  for (int lane = 0; lane < kSweepLanes; ++lane) {
    // The brackets are dropped for the object names only: "[DQSI0]" gives "DQSI0ErrorLabel" and
    // "DQSI0RangeLabel", while the captions keep them.
    const QString name = Utf8Text(LaneName(lane)).remove('[').remove(']');  // "DQSI0"
    outOfRange_[lane] = new QLabel(Utf8Text(LaneName(lane) + " is out of range!"), this);
    outOfRange_[lane]->setObjectName(name + "ErrorLabel");
    SetTextColour(outOfRange_[lane], Qt::red);
    range_[lane] = new QLabel(Utf8Text(LaneName(lane) + " Range!"), this);
    range_[lane]->setObjectName(name + "RangeLabel");
    // One grid row per lane, the out-of-range label in column 0 and the range label in column 1.
    lanes->addWidget(outOfRange_[lane], lane, 0);
    lanes->addWidget(range_[lane], lane, 1);
  }
  layout->addLayout(lanes);
  auto* memoCaption = new QLabel("DQSIO", this);
  memoCaption->setObjectName("DQSIOLabel");
  layout->addWidget(memoCaption);
  DQSIOMemo_ = new QPlainTextEdit(this);
  // The sweep table's columns line up in a fixed-pitch face.
  QFont fixed("Courier New");
  fixed.setStyleHint(QFont::TypeWriter);
  fixed.setFixedPitch(true);
  fixed.setPixelSize(11);
  DQSIOMemo_->setFont(fixed);
  DQSIOMemo_->setObjectName("DQSIOMemo");
  DQSIOMemo_->setReadOnly(true);
  layout->addWidget(DQSIOMemo_);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("OKButton");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok);
  // Comes last because it uses the mismatch label, the lane labels and the memo, which must all
  // exist by then.
  ClearResult();
}

void TNandSweepResultForm::ClearResult() {
  InterfaceMismatchLabel_->setVisible(false);
  // The range labels are not hidden here; Fill sets the visibility of each one anyway.
  for (QLabel* label : outOfRange_) label->setVisible(false);
  DQSIOMemo_->clear();
}

void TNandSweepResultForm::Fill(const NandSweepView& view, uint8_t minimumWidth) {
  InterfaceLabeledEdit_->setText(Utf8Text(view.InterfaceText));
  // Appends to the memo, so calling Fill without ClearResult first leaves the previous sweep's
  // table above the new one.
  DQSIOMemo_->appendPlainText(Utf8Text(view.DQSSummaryText).replace("\r\n", "\n"));
  InterfaceMismatchLabel_->setVisible(view.InterfaceMismatch);
  for (int lane = 0; lane < kSweepLanes; ++lane) {
    // `minimumWidth` counts only in the later edition; the earlier one judges a lane from the view
    // alone.
    const LaneLabel label = EarlierEdition() ? EarlierLaneLabelOf(view, lane) : LaneLabelOf(view, lane, minimumWidth);
    SetLaneFont(outOfRange_[lane]);
    SetLaneFont(range_[lane]);
    outOfRange_[lane]->setVisible(label.outOfRangeVisible);
    range_[lane]->setVisible(label.rangeVisible);
    if (label.colour != LaneLabelColour::Default) SetTextColour(range_[lane], ColourOf(label.colour));
    range_[lane]->setText(Utf8Text(label.rangeText));
  }
}

// The clearing must precede Fill, and both must precede exec(), which returns only when the window
// closes.
void TNandSweepResultForm::ShowResult(const NandSweepView& view, uint8_t minimumWidth) {
  ClearResult();
  Fill(view, minimumWidth);
  exec();
}
