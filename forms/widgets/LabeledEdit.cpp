#include "forms/widgets/LabeledEdit.h"

#include <QEvent>

namespace {
constexpr int kLabelSpacing = 3;
}

TLabeledEdit::TLabeledEdit(QWidget* parent) : QLineEdit(parent), label_(new QLabel(parent)) {}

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

// The caption is shown and hidden with the edit itself, and with their
// window the two show together: also a window drawn without being shown
// has its captions.
void TLabeledEdit::setVisible(bool visible) {
  QLineEdit::setVisible(visible);
  if (label_->parentWidget() || !visible) label_->setVisible(visible);  // never a window of its own
}
