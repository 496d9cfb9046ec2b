/*
 * Builds a row whose one stretch parts left controls from right ones; panel and stretch are looked
 * up on each call, so no pointers are kept here.
 */
#include "forms/main/BottomPanel.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QWidget>

namespace {

constexpr const char* kBottomPanel = "BottomPanel";

// The stretch between the two sides.
int StretchIndex(const QBoxLayout& row) {
  for (int i = 0; i < row.count(); ++i)
    if (row.itemAt(i)->spacerItem()) return i;
  return row.count();
}

}  // namespace

QWidget* MakeBottomPanel(QWidget* central) {
  auto* panel = new QWidget(central);
  panel->setObjectName(kBottomPanel);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(2, 2, 2, 2);
  row->addStretch(1);
  if (auto* column = qobject_cast<QBoxLayout*>(central->layout())) column->addWidget(panel);
  return panel;
}

QWidget* BottomPanelOf(const QWidget& form) { return form.findChild<QWidget*>(kBottomPanel); }

void AddToBottomPanel(const QWidget& form, QWidget* control, BottomSide side) {
  QWidget* panel = BottomPanelOf(form);
  auto* row = panel ? qobject_cast<QBoxLayout*>(panel->layout()) : nullptr;
  if (!row) return;
  if (side == BottomSide::Left) {
    // With two controls on the left the stretch is at index 2: the new one goes in there, after
    // them, and the stretch moves to 3.
    row->insertWidget(StretchIndex(*row), control);
  } else {
    row->addWidget(control);
  }
}
