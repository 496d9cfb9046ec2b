// Minimal form of the tool type switch, until the setting handlers are
// built.
#include "base/Logger.h"
#include "forms/MainForm.h"
#include "forms/SettingCommands.h"

void ToolType_RGClick(TMainForm& form) {
  (void)form;
  MptDbgPrint("######### - ToolType_RGClick\n");
}
