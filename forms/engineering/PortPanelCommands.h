#pragma once
// The main window's small handlers: the resize rule, the "!" warning
// button, the port panels' status and CFT buttons, the double clicks on the
// serial-number and WWN edits, the flash type box's "Go to" popup, and the
// File menu's "Clear Log Files" and "Open Log Folder".
class TMainForm;

void ExclamationMarkSpeedButtonClick(TMainForm& form);
void GotoClick(TMainForm& form);
void ClearLogFilesClick(TMainForm& form);
void OpenLogFolderClick(TMainForm& form);
void FormResize(TMainForm& form);

// Makes the controls that are missing and wires every handler above.
void InstallPortPanelCommands(TMainForm& form);
