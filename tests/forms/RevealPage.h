#pragma once
// Brings the tab pages that hold a control to the front, as an operator's
// clicks on their tabs would, so the control is shown.
#include <QTabWidget>
#include <QWidget>

inline void BringPagesToFront(QWidget* control) {
  for (QWidget* page = control; page; page = page->parentWidget()) {
    QWidget* stack = page->parentWidget();
    if (auto* tabs = qobject_cast<QTabWidget*>(stack ? stack->parentWidget() : nullptr); tabs && tabs->indexOf(page) >= 0)
      tabs->setCurrentWidget(page);
  }
}
