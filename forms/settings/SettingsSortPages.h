#pragma once
// The SORT Setting and RD Setting pages of the main window's setting page
// control, their controls named as the binding rows address them, and the
// wiring of the pages' click and change handlers (run/settings/SortPageHandlers, the
// die map's CH/CE map handler) to those controls.
class QTabWidget;
class TMainForm;

// Makes the two pages' controls on the page control's pages (SORT at
// index 5, RD at 7) and wires their handlers.
void BuildSortPages(TMainForm& form, QTabWidget* pages);
