#pragma once
// An edit with its own caption label beside it, moved and shown with it.
#include <QLabel>
#include <QLineEdit>

class TLabeledEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TLabeledEdit(QWidget* parent);
  QLabel* EditLabel() const { return label_; }
  void SetLabelText(const QString& text);

 protected:
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void PlaceLabel();
  QLabel* label_;
};
