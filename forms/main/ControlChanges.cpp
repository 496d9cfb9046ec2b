/*
 * Carries a list of control changes out on a window by looking each control up by name and
 * choosing the Qt call from the kind of change. Changes that concern pages go to a tab widget, the
 * others to a single widget or the whole menu bar. The find-or-make helpers depend on object names
 * too, so calling one again returns the bar, button or menu made before.
 */
#include "forms/main/ControlChanges.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include "forms/main/PortAreaPage.h"
#include "forms/widgets/NamedControls.h"
#include "forms/widgets/ToolBarIcons.h"

namespace {

const QColor kInfoBk(0xFF, 0xFF, 0xE1);
const QColor kBtnFace(0xF0, 0xF0, 0xF0);

void SetColour(QWidget* w, bool info) {
  QPalette palette = w->palette();
  palette.setColor(QPalette::Window, info ? kInfoBk : kBtnFace);
  w->setPalette(palette);
  w->setAutoFillBackground(true);
}

void ApplyToPages(QTabWidget* pages, const ControlChange& c) {
  const int count = pages->count();
  switch (c.prop) {
    case ControlProp::TabVisible:
      // The page is not negative here, as ApplyControlChanges checked that; one past the last tab
      // is passed over.
      if (c.page < count) pages->setTabVisible(c.page, c.on);
      break;
    case ControlProp::PageEnabled:
      SetSettingsPageEnabled(pages, c.page, c.on);
      break;
    case ControlProp::PagesFromEnabled:
      // A negative start means every page; with 5 pages and a start of 3, pages 3 and 4 change.
      for (int i = std::max(c.page, 0); i < count; ++i) SetSettingsPageEnabled(pages, i, c.on);
      break;
    default: break;
  }
}

void ApplyToWidget(QWidget* w, const ControlChange& c) {
  switch (c.prop) {
    case ControlProp::Visible: SetControlVisible(w, c.on); break;
    case ControlProp::Enabled: w->setEnabled(c.on); break;
    case ControlProp::Checked:
      // Signals are not blocked, so a box whose state changes emits toggled.
      if (auto* box = qobject_cast<QAbstractButton*>(w)) box->setChecked(c.on);
      break;
    case ControlProp::InfoColour: SetColour(w, c.on); break;
    default: break;
  }
}

}  // namespace

void SetControlVisible(QWidget* w, bool visible) {
  // On a tool bar the widget's action decides: the bar shows the widget
  // of every visible action at its next layout.
  if (auto* bar = qobject_cast<QToolBar*>(w->parentWidget()))
    for (QAction* action : bar->actions())
      if (bar->widgetForAction(action) == w) action->setVisible(visible);
  w->setVisible(visible);
}

void ApplyControlChanges(QMainWindow& window, const ControlChanges& changes) {
  const NamedControls controls(window);
  for (const ControlChange& c : changes) {
    // Handled before the lookup, because this change concerns the whole menu bar and uses no
    // control name.
    if (c.prop == ControlProp::MenusEnabled) {
      for (QAction* menu : window.menuBar()->actions()) menu->setEnabled(c.on);
      continue;
    }
    const QString name = QString::fromStdString(c.name);
    // The page number decides the route: a Visible change that carries a page reaches ApplyToPages
    // and does nothing there.
    if (c.page >= 0 || c.prop == ControlProp::PagesFromEnabled) {
      if (auto* pages = controls.Find<QTabWidget>(name)) ApplyToPages(pages, c);
      continue;
    }
    if (auto* w = controls.Find(name)) ApplyToWidget(w, c);
  }
}

QToolBar* MainToolBar(QMainWindow& window) {
  if (auto* bar = window.findChild<QToolBar*>("ToolBar")) return bar;
  auto* bar = window.addToolBar("ToolBar");
  // Without this name the lookup above would miss the bar, and each call would add another.
  bar->setObjectName("ToolBar");
  return bar;
}

QToolButton* ToolBarButton(QMainWindow& window, const QString& name, const QString& hint, bool checkable) {
  // A button that exists is returned as it stands; hint and checkable count only when it is made.
  if (auto* found = window.findChild<QToolButton*>(name)) return found;
  auto* button = new QToolButton(MainToolBar(window));
  button->setObjectName(name);
  button->setToolTip(hint);
  button->setCheckable(checkable);
  button->setFixedSize(30, 30);
  button->setIcon(ToolBarIcon(name, button->palette().color(QPalette::ButtonText)));
  // addWidget creates the action through which SetControlVisible shows and hides the button.
  MainToolBar(window)->addWidget(button);
  return button;
}

QMenu* TopMenu(QMainWindow& window, const QString& name, const QString& title) {
  if (auto* found = window.menuBar()->findChild<QMenu*>(name)) return found;
  QMenu* menu = window.menuBar()->addMenu(title);
  menu->setObjectName(name);
  return menu;
}

void SetControlText(QWidget& window, const char* name, const QString& text) {
  const QString key = QString::fromLatin1(name);
  // An edit is preferred to a label of the same name.
  if (auto* edit = window.findChild<QLineEdit*>(key)) edit->setText(text);
  else if (auto* label = window.findChild<QLabel*>(key)) label->setText(text);
}
