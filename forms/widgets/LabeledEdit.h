#pragma once
// An edit with its own caption label beside it, moved and shown with it,
// or handed to a layout that places the two.
#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <utility>

class TLabeledEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TLabeledEdit(QWidget* parent);
  QLabel* EditLabel() const { return label_; }
  void SetLabelText(const QString& text);
  // The caption sits at the left unless set above the edit.
  void SetLabelAbove(bool above);
  // The caption for a layout's row: the layout places it from now on; it
  // still shows and hides with the edit.
  QLabel* LabelForLayout();
  void setVisible(bool visible) override;
  // A port's SN or WWN edit, the barcode window's: the keys a barcode
  // scanner types go into such an edit or nowhere.
  void SetTakesScans(bool takes) { takesScans_ = takes; }
  bool TakesScans() const { return takesScans_; }
  // What the status line calls the edit when a rescan will land in it
  // ("port 2's SN edit"); empty: not named.
  void SetScanPlace(const QString& place) { scanPlace_ = place; }
  const QString& ScanPlace() const { return scanPlace_; }
  // Where the next scan goes when a refused or spoilt scan gives the
  // keyboard back here: another edit (this one holds a whole code), or
  // none: here.
  void SetNextScanEdit(std::function<TLabeledEdit*()> next) { nextScanEdit_ = std::move(next); }
  TLabeledEdit* NextScanEdit() const { return nextScanEdit_ ? nextScanEdit_() : nullptr; }
  // A scan reached the edit that it could not take whole (`why`: what the
  // edit's window says of it): none of it was typed.
  void RefuseScan(const QString& why) { emit ScanRefused(why); }

 signals:
  void ScanRefused(const QString& why);

 protected:
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceLabel();
  QLabel* label_;
  bool labelAbove_ = false;
  bool labelInLayout_ = false;
  bool takesScans_ = false;
  QString scanPlace_;
  std::function<TLabeledEdit*()> nextScanEdit_;
};
