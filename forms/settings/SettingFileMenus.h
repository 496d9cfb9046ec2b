#pragma once
// The main window's commands on its setting files: File > Open ZARODU.ini,
// Open Flash.ini and Load Flash.ini, Tools > INI Setting, the "Assign
// Pattern" button of the DRAM patterns, the port area's background kept at
// its corner, and the pass/total display.
class QAction;
class TMainForm;

// A File menu item before Exit, or at the end while there is none (made
// once; found by its name after that).
QAction* FileItem(TMainForm& form, const char* name, const char* caption);

// The tool settings file or the flash list file in the desktop's viewer,
// not waited for; a start that fails is logged.
void OpenQVZARODUiniClick(TMainForm& form);
void OpenFlashiniClick(TMainForm& form);
// Another flash list file: on success it becomes the window's and its part
// selection is applied; a file the reader refuses is named in an error box
// and the previous file is read again. [FlashSetting] ExtFlashFile stays.
void LoadFlashiniClick(TMainForm& form);
// The port area was resized: its background panel back at the corner.
void StyleScrollBoxCanResize(TMainForm& form);
// Saves the settings record into the tool settings file, then shows the
// INI editor modally (also after a failed save, which is reported).
void INISettingClick(TMainForm& form);
// Shows the DRAM pattern window modally.
void RDTDramTestBnClick(TMainForm& form);

// Makes the menu items and buttons (once) and binds them; called at the end
// of the window's construction.
void InstallSettingFileMenus(TMainForm& form);
