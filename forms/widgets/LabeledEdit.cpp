#include "forms/widgets/LabeledEdit.h"

#include <QEvent>

namespace {
constexpr int kLabelSpacing = 3;
}

TLabeledEdit::TLabeledEdit(QWidget* parent) : QLineEdit(parent), label_(new QLabel(parent)) {
  label_->setVisible(false);
}

void TLabeledEdit::SetLabelText(const QString& text) {
  label_->setText(text);
  label_->adjustSize();
  PlaceLabel();
}

void TLabeledEdit::SetLabelAbove(bool above) {
  labelAbove_ = above;
  PlaceLabel();
}

QLabel* TLabeledEdit::LabelForLayout() {
  labelInLayout_ = true;
  label_->setBuddy(this);
  return label_;
}

void TLabeledEdit::PlaceLabel() {
  if (labelInLayout_) return;
  if (labelAbove_) {
    label_->move(x(), y() - label_->height() - kLabelSpacing);
    return;
  }
  // The caption sits to the left of the edit, centred on its height.
  label_->move(x() - label_->width() - kLabelSpacing, y() + (height() - label_->height()) / 2);
}

// The caption takes the edit's font, so a smaller edit gets a caption that
// fits beside it.
void TLabeledEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() != QEvent::FontChange) return;
  label_->setFont(font());
  if (!labelInLayout_) label_->adjustSize();
  PlaceLabel();
}

void TLabeledEdit::moveEvent(QMoveEvent* event) {
  QLineEdit::moveEvent(event);
  PlaceLabel();
}

void TLabeledEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  PlaceLabel();
}

void TLabeledEdit::showEvent(QShowEvent* event) {
  QLineEdit::showEvent(event);
  label_->setVisible(true);
}

void TLabeledEdit::hideEvent(QHideEvent* event) {
  QLineEdit::hideEvent(event);
  label_->setVisible(false);
}
