#pragma once
// Setting controls and handlers that belong to no page builder of their
// own: the Device page's "Para.ini " group (the PARA file in use, "Auto" and
// the keyword filters) and the Flash Setting page's timing type choice.
class QWidget;
class TMainForm;

// Makes the "Para.ini " group on the Device page (its handlers are wired
// with the page's other handlers).
void BuildParaIniGroup(QWidget* devicePage);

// The timing type choice (SelectTMCType_CBChange) over the window's
// records; wired to SelectTMCType_CB when the window has it.
void SelectTMCType_CBChange(TMainForm& form);
void WireTimingTypeHandler(TMainForm& form);
