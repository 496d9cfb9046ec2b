/*
 * Turns read-out colours into Qt colours, paints the lights with them and builds and fills flat
 * report lists. A light keeps only its colour and shape, and SetBrush leads to a repaint that maps
 * the colour anew.
 */
#include "forms/sorting/RDTWidgets.h"

#include <QHeaderView>
#include <QPainter>

QColor ToQColor(RdtColour colour) {
  switch (colour) {
    case RdtColour::Normal: return {};
    case RdtColour::Silver: return QColor(0xC0, 0xC0, 0xC0);
    case RdtColour::Red: return QColor(0xFF, 0, 0);
    case RdtColour::Yellow: return QColor(0xFF, 0xFF, 0);
    case RdtColour::Green: return QColor(0, 0x80, 0);
    case RdtColour::InfoBk: return QColor(0xFF, 0xFF, 0xE1);
    case RdtColour::Black: return QColor(0, 0, 0);
    case RdtColour::White: return QColor(0xFF, 0xFF, 0xFF);
  }
  // Reached only by a value outside the enumerators, which is then treated like Normal.
  return {};
}

TShapeLight::TShapeLight(const QString& name, bool circle, QWidget* parent) : QWidget(parent), circle_(circle) {
  setObjectName(name);
}

void TShapeLight::SetBrush(RdtColour colour) {
  brush_ = colour;
  update();
}

void TShapeLight::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::black);
  painter.setBrush(ToQColor(brush_));
  // A one-pixel outline falls one pixel beyond the right and bottom of its rectangle: a 20 by 20
  // light draws a 19 by 19 shape to stay inside.
  const QRect r = rect().adjusted(0, 0, -1, -1);
  if (circle_) painter.drawEllipse(r);
  else painter.drawRect(r);
}

QTreeWidget* MakeReportList(const QString& name, const QStringList& columns, QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(name);
  list->setColumnCount(static_cast<int>(columns.size()));
  list->setHeaderLabels(columns);
  list->setRootIsDecorated(false);
  // Spares the view measuring each row, which holds only while the rows are equally high.
  list->setUniformRowHeights(true);
  list->setAllColumnsShowFocus(true);
  list->setStyleSheet("QTreeView::item { border-right: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; }");
  list->header()->setStretchLastSection(false);
  return list;
}

void FillReportList(QTreeWidget* list, const std::vector<RdtRow>& rows, const SubItemDraw& draw) {
  list->clear();
  QList<QTreeWidgetItem*> items;
  for (const RdtRow& row : rows) {
    auto* item = new QTreeWidgetItem;
    for (size_t c = 0; c < row.size(); ++c) {
      const int column = static_cast<int>(c);
      item->setText(column, ByteText(row[c]));
      // Runs after the text is set but before the item joins the list, so a handler can't reach
      // the list through the item.
      if (draw && column > 0) draw(item, column);
    }
    items.push_back(item);
  }
  // One insertion for all rows instead of one each; the list takes ownership of the items.
  list->addTopLevelItems(items);
}
