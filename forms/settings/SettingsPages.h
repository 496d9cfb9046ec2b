#pragma once
// The main window's setting pages: the page control with its nine pages,
// the controls of the Main and Test Items pages, the hidden option pages of
// the test items and the setting controls outside every page, named as the
// binding and the window's rules address them, with their handlers wired.
#include "forms/dialogs/GodMode.h"
#include "run/settings/SettingPageIndex.h"

class TMainForm;
class QListWidget;
class QTabWidget;
class QWidget;
struct BackgroundLook;

// Page indexes of the setting page control, as the window's rules number
// them.
inline constexpr int kPageCount = 9;

// Makes the pages once (a page control the window already has keeps its
// pages) and binds the handlers of the test list and of the page change.
void BuildSettingPages(TMainForm& form);

// Lays the pages out once every control is made: their groups in columns,
// each page as big as its controls need, scrolling where the window is
// smaller.
void LayOutSettingPages(TMainForm& form);

// The page of the given index: the widget inside the page's scroll area.
QWidget* SettingsPage(QTabWidget* pages, int index);

// The window's test list.
QListWidget* TestFunctionList(TMainForm& form);

// The port area's look of the last settings load, which the records-to-
// controls copy applies again.
void RememberBackgroundLook(const BackgroundLook& look);
