#include "forms/widgets/ProgramIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap ProgramIconPicture(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 32.0, size / 32.0);
  // The drive: a dark case with its connector along the bottom edge.
  painter.setPen(QPen(QColor(20, 40, 70), 1.5));
  painter.setBrush(QColor(40, 90, 160));
  painter.drawRoundedRect(QRectF(3, 5, 26, 22), 3, 3);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(230, 190, 60));
  for (int pin = 0; pin < 6; ++pin) painter.drawRect(QRectF(7 + pin * 3.2, 23, 2, 3));
  // The check mark of a drive that passed.
  QPainterPath check;
  check.moveTo(9, 14);
  check.lineTo(14, 19);
  check.lineTo(23, 9);
  painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(check);
  return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64}) icon.addPixmap(ProgramIconPicture(size));
  return icon;
}
