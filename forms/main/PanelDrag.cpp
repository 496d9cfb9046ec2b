/*
 * Turns mouse presses, moves and releases on the port panels into a drag, through one event filter
 * the window's panels share. A press starts the drag if MyPanelMouseDown agrees, moves keep the
 * grabbed point under the pointer, and the release ends it. Events used for the drag stop here;
 * the others go on to the panel.
 */
#include "forms/main/PanelDrag.h"

#include <QMouseEvent>
#include <QToolButton>
#include <algorithm>

#include "forms/main/MainForm.h"

bool TMainForm::MyPanelMouseDown(QWidget* sender, const QPoint&) {
  if (!sender) return false;
  if (auto* pin = findChild<QToolButton*>("PinSpeedButton"); pin && pin->isChecked()) return false;
  // A panel that shows a cursor of its own is busy with something else.
  if (sender->cursor().shape() != Qt::ArrowCursor) return false;
  sender->raise();
  return true;
}

void TMainForm::MyPanelMouseUp(QWidget*) {}

PanelDrag::PanelDrag(TMainForm& form) : QObject(&form), form_(form) { setObjectName("PanelDrag"); }

bool PanelDrag::eventFilter(QObject* watched, QEvent* event) {
  auto* panel = qobject_cast<QWidget*>(watched);
  if (!panel) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* press = static_cast<QMouseEvent*>(event);
      if (!form_.MyPanelMouseDown(panel, press->globalPosition().toPoint())) return false;
      dragged_ = panel;
      grab_ = press->position().toPoint();
      return true;
    }
    case QEvent::MouseMove: {
      if (dragged_ != panel || !panel->parentWidget()) return false;
      const auto* move = static_cast<QMouseEvent*>(event);
      // With the pointer at (130, 90) in the parent and the grab at (10, 5), the panel's corner
      // goes to (120, 85). Negative results become 0, so it cannot leave at the left or top.
      const QPoint at = panel->parentWidget()->mapFromGlobal(move->globalPosition().toPoint()) - grab_;
      panel->move(std::max(at.x(), 0), std::max(at.y(), 0));
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (dragged_ != panel) return false;
      dragged_ = nullptr;
      form_.MyPanelMouseUp(panel);
      return true;
    default: return false;
  }
}

void InstallPanelDrag(TMainForm& form, QWidget* panel) {
  auto* drag = form.findChild<PanelDrag*>("PanelDrag", Qt::FindDirectChildrenOnly);
  if (!drag) drag = new PanelDrag(form);
  panel->installEventFilter(drag);
}
