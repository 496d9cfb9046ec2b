#pragma once
// Small pieces of the RDT detail window: the round or square light, the
// report-view list, and the read-out's colours in the window's palette.
#include <QColor>
#include <QStringList>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <QWidget>

#include "forms/widgets/LocalText.h"
#include "results/RDTReadout.h"

// The read-out's colour; Normal gives an invalid colour (the control keeps its own).
QColor ToQColor(RdtColour colour);

// A light: a shape filled with its brush colour.
class TShapeLight : public QWidget {
  Q_OBJECT
 public:
  TShapeLight(const QString& name, bool circle, QWidget* parent);
  void SetBrush(RdtColour colour);
  RdtColour Brush() const { return brush_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  RdtColour brush_ = RdtColour::Silver;
  bool circle_;
};

// A list in report view with grid lines: one row per item, the caption in
// column 0.
QTreeWidget* MakeReportList(const QString& name, const QStringList& columns, QWidget* parent);
// How a list draws one sub-item (column 1 on) of a row: a window's draw
// handler; none keeps the list's own colour.
using SubItemDraw = std::function<void(QTreeWidgetItem* item, int subItem)>;
// Replaces the list's rows, each sub-item drawn by `draw`.
void FillReportList(QTreeWidget* list, const std::vector<RdtRow>& rows, const SubItemDraw& draw = {});
