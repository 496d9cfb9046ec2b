#pragma once
// Applies the window-free rules' control changes to a window's named
// widgets, and the small find-or-make helpers the main window's tool-bar
// and menu bindings share.
#include <QString>

#include "run/settings/ControlChange.h"

class QMainWindow;
class QMenu;
class QToolBar;
class QToolButton;
class QWidget;

// Shows or hides a control, a tool bar's widget through its action.
void SetControlVisible(QWidget* w, bool visible);
// In order; a control the window does not have is passed over.
void ApplyControlChanges(QMainWindow& window, const ControlChanges& changes);

// The window's tool bar "ToolBar" and a checkable (or plain) tool button on it.
QToolBar* MainToolBar(QMainWindow& window);
QToolButton* ToolBarButton(QMainWindow& window, const QString& name, const QString& hint, bool checkable);
// A top-level menu of the menu bar by its name (made with `title` when
// missing).
QMenu* TopMenu(QMainWindow& window, const QString& name, const QString& title);
// The text of a named edit or label, when the window has it.
void SetControlText(QWidget& window, const char* name, const QString& text);
