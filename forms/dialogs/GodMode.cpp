/*
 * Switches God Mode on and reveals the menu items and buttons that belong to it. EnterGodMode asks
 * the installed keyboard state for Ctrl, raises the process-wide flag and then works on the main
 * window if there is one. The keyboard state is reached through a pointer that starts at the
 * system's.
 */
#include "forms/dialogs/GodMode.h"

#include <QAction>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QToolButton>

#include "base/Logger.h"
#include "forms/main/ControlChanges.h"
#include "platform/DialogService.h"

std::atomic<uint8_t> g_bGodMode{0};

namespace {

class SystemKeyboard final : public KeyboardState {
 public:
  bool CtrlDown() const override { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier); }
};

SystemKeyboard g_systemKeyboard;
KeyboardState* g_keyboard = &g_systemKeyboard;

// The engineering items are hidden until God Mode; the engineering
// commands bind them when they have made them, else they are made here.
QAction* ToolsItem(QMainWindow& main, const char* name, const char* caption, bool separator) {
  // An item that exists already is returned as it is, with its caption and connections kept.
  if (auto* found = main.findChild<QAction*>(name)) return found;
  QMenu* tools = TopMenu(main, "Tools", "Tools");
  QAction* item = separator ? tools->addSeparator() : tools->addAction(caption);
  item->setParent(tools);
  item->setObjectName(name);
  return item;
}

}  // namespace

KeyboardState& Keyboard() { return *g_keyboard; }
void SetKeyboardState(KeyboardState* state) { g_keyboard = state ? state : &g_systemKeyboard; }

bool EnterGodMode(QMainWindow* main) {
  if (!Keyboard().CtrlDown() || g_bGodMode.load()) return false;
  // Raised before anything is shown, so a later call stops at the test above.
  g_bGodMode = 1;
  MptDbgPrint("######### - God Mode switched on\n");
  if (main) main->setWindowTitle(main->windowTitle() + " - God Mode");
  platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", "Welcome To God Mode\n");
  // Without a main window the mode is on all the same; there is just nothing to reveal.
  if (!main) return true;
  ToolsItem(*main, "N4", "", true)->setVisible(true);
  ToolsItem(*main, "JumptoLoader", "Jump to Loader", false)->setVisible(true);
  ToolsItem(*main, "LoadGDP", "Load GDP", false)->setVisible(true);
  // Unlike the menu items, a missing button is not made here but skipped.
  for (const char* name : {"Test1SpeedButton", "Test2SpeedButton", "Test3SpeedButton", "Test4SpeedButton"})
    if (auto* button = main->findChild<QToolButton*>(name)) SetControlVisible(button, true);
  return true;
}
