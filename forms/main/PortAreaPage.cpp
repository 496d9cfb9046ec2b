#include "forms/main/PortAreaPage.h"

#include <QBoxLayout>
#include <QScrollArea>
#include <QTabWidget>
#include <algorithm>
#include <vector>

#include "forms/main/MainForm.h"
#include "forms/settings/SettingsPages.h"

namespace {

constexpr const char* kFlashPageName = "TabSheet2";
constexpr const char* kFlashRowsName = "FlashSettingRows";
// Room between the page's lowest row and the port area.
constexpr int kFlashRowsGap = 4;

QWidget* FlashRowsOf(QWidget* page) {
  return page ? page->findChild<QWidget*>(kFlashRowsName, Qt::FindDirectChildrenOnly) : nullptr;
}

// The page's controls (those made after the last call too) move into the
// rows panel where they stood; one the page hid stays hidden. The panel is as
// high as its lowest control.
void GatherFlashRows(QWidget* page, QWidget* rows, const QWidget* area) {
  std::vector<QWidget*> controls;
  for (QObject* child : page->children())
    if (auto* w = qobject_cast<QWidget*>(child); w && w != rows && w != area && !w->isWindow()) controls.push_back(w);
  for (QWidget* w : controls) {
    const bool hidden = w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
    const QRect place = w->geometry();
    w->setParent(rows);
    w->setGeometry(place);
    w->setVisible(!hidden);
  }
  int bottom = 0;
  for (QObject* child : rows->children())
    if (auto* w = qobject_cast<QWidget*>(child)) bottom = std::max(bottom, w->geometry().bottom() + 1);
  rows->setFixedHeight(bottom + kFlashRowsGap);
}

}  // namespace

void PlacePortAreaOnFlashPage(TMainForm& form) {
  QWidget* page = form.findChild<QWidget*>(kFlashPageName);
  auto* area = form.findChild<QScrollArea*>("StyleScrollBox");
  auto* pages = form.findChild<QTabWidget*>("SettingPageControl");
  auto* central = qobject_cast<QBoxLayout*>(form.centralWidget() ? form.centralWidget()->layout() : nullptr);
  if (!page || !area || !pages || !central) return;
  if (QWidget* rows = FlashRowsOf(page)) {
    GatherFlashRows(page, rows, area);
    return;
  }
  auto* rows = new QWidget(page);
  rows->setObjectName(kFlashRowsName);
  // A page disabled before now hands its state to its rows.
  rows->setEnabled(!page->testAttribute(Qt::WA_ForceDisabled));
  page->setEnabled(true);
  GatherFlashRows(page, rows, area);
  central->removeWidget(area);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(rows);
  column->addWidget(area, 1);
  // The pages take the height the bottom row leaves.
  central->setStretchFactor(pages, 1);
}

void SetSettingsPageEnabled(QTabWidget* pages, int index, bool enabled) {
  if (!pages || index < 0 || index >= pages->count()) return;
  QWidget* page = SettingsPage(pages, index);
  if (QWidget* rows = FlashRowsOf(page)) {
    rows->setEnabled(enabled);
  } else {
    page->setEnabled(enabled);
  }
}

void SetSettingsTabEnabled(QTabWidget* pages, int index, bool enabled) {
  if (!pages || index < 0 || index >= pages->count()) return;
  if (FlashRowsOf(SettingsPage(pages, index))) {
    SetSettingsPageEnabled(pages, index, enabled);
  } else {
    pages->setTabEnabled(index, enabled);
  }
}
