/*
 * Paints small tool-bar pictures on demand, one drawing function for each known button name.
 * ToolBarIcon looks the name up, prepares a transparent 24 by 24 pixmap and a pen in the ink
 * colour, and hands the painter to the function found. The drawings set no colours themselves, so
 * the ink decides them all.
 */
#include "forms/widgets/ToolBarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>
#include <map>

namespace {

// Drawn on a 24 by 24 grid.
using IconDrawing = std::function<void(QPainter&)>;

void DrawPortMap(QPainter& p) {
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 2; ++col) p.drawRect(3 + col * 10, 3 + row * 6, 8, 4);
}

void DrawPowerOn(QPainter& p) {
  // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock. From 120
  // over 300 degrees the arc ends at 60, leaving a gap at the top for the line.
  p.drawArc(QRectF(4, 5, 16, 16), 120 * 16, 300 * 16);
  p.drawLine(QPointF(12, 2), QPointF(12, 12));
}

void DrawPin(QPainter& p) {
  p.drawEllipse(QRectF(12, 3, 8, 8));
  p.drawLine(QPointF(13, 11), QPointF(4, 20));
}

void DrawAlignment(QPainter& p) {
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) p.drawRect(3 + col * 7, 3 + row * 7, 4, 4);
}

void DrawResetLayout(QPainter& p) {
  p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 280 * 16);
  QPainterPath head;
  head.moveTo(16, 2);
  head.lineTo(17, 7);
  head.lineTo(12, 7);
  p.drawPath(head);
}

void DrawLock(QPainter& p) {
  p.drawRect(QRectF(5, 11, 14, 10));
  // The half circle ends at y = 10, so two short lines carry it down to the body at 11.
  p.drawArc(QRectF(8, 3, 8, 14), 0, 180 * 16);
  p.drawLine(QPointF(8, 10), QPointF(8, 11));
  p.drawLine(QPointF(16, 10), QPointF(16, 11));
}

// Filling takes no colour from the pen by itself, so the ink is passed on.
void DrawStop(QPainter& p) { p.fillRect(QRectF(6, 6, 12, 12), p.pen().color()); }

const std::map<QString, IconDrawing>& ToolBarDrawings() {
  static const std::map<QString, IconDrawing> drawings = {
      {"PortMappingButton", DrawPortMap},     {"PowerMappingButton", DrawPowerOn},
      {"PinSpeedButton", DrawPin},            {"AlignmentSpeedButton", DrawAlignment},
      {"ResetLayoutSpeedButton", DrawResetLayout}, {"LockSpeedButton", DrawLock},
      {"StopSpeedButton", DrawStop},
  };
  return drawings;
}

}  // namespace

QIcon ToolBarIcon(const QString& name, const QColor& ink) {
  const auto found = ToolBarDrawings().find(name);
  if (found == ToolBarDrawings().end()) return {};
  QPixmap picture(24, 24);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ink, 2));
  found->second(painter);
  // The painter must let go of the pixmap before the icon takes it.
  painter.end();
  return QIcon(picture);
}
