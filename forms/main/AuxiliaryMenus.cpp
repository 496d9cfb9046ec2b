/*
 * Puts the auxiliary entries into the main window's top menus, tying each to its click handler; a
 * repeated install adds no entry twice.
 */
#include "forms/main/AuxiliaryMenus.h"

#include <QAction>
#include <QMenu>

#include "forms/main/ControlChanges.h"
#include "forms/engineering/DumpLogsCommand.h"
#include "forms/main/MainForm.h"
#include "forms/dialogs/OptionsWindow.h"
#include "forms/engineering/SetCurrentThresholdWindow.h"
#include "forms/widgets/GuardedSlots.h"

namespace {

template <class Handler>
void AddItem(TMainForm& form, QMenu* menu, const char* name, const char* caption, Handler handler) {
  if (menu->findChild<QAction*>(name)) return;
  QAction* item = menu->addAction(caption);
  // The lookup above finds the item by this name; without it the next install would add a
  // duplicate.
  item->setObjectName(name);
  ConnectGuarded(item, &QAction::triggered, &form, handler);
}

}  // namespace

void InstallAuxiliaryMenus(TMainForm& form) {
  QMenu* tools = TopMenu(form, "Tools", "Tools");
  AddItem(form, tools, "Options", "Options", [] { OptionsClick(); });
  AddItem(form, tools, "SetCurrentThreshold", "Set Current Thr", [] { SetCurrentThresholdClick(); });
  QMenu* help = TopMenu(form, "Help", "Help");
  // The handler holds a reference to the form, which must outlive the item.
  AddItem(form, help, "DumpLogs", "Dump Logs", [&form] { DumpLogsClick(form); });
}
