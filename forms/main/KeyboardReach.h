#pragma once
// The main window from the keyboard alone, as on every desktop: each menu
// and menu item has an access key (Alt+F opens File, then a letter picks an
// item), F10 opens the first menu, and when a dialog, a box or another
// window closes the keyboard comes back to the window below it, in the end
// the main one (else keys would go to the closed window until a click).
// In the main window Tab goes through the rows as the eye reads them,
// Return presses the focused button as Space does, F9 puts the keyboard on
// START, and a control disabled with the keyboard on it (a busy hold, a
// run) gets it back when it is enabled again. In every window of the
// program the keys a barcode scanner types go into an edit that takes
// scans or nowhere (forms/main/ScanKeys.h).
#include <QString>

class QMenuBar;
class TMainForm;

// `caption` with the '&' before its access key; as it is when it has no
// key of its own (the caption is unknown, or already carries one).
QString WithAccessKey(const QString& caption);

// Gives every item of `bar` its access key, now and whenever an item is
// added or its caption changes.
void MarkAccessKeys(QMenuBar* bar);

// At the end of a busy hold, its controls enabled again: the keyboard back
// on the control the hold disabled under it, or on START when that stays
// disabled.
void ReturnKeyboardAfterHold(TMainForm& form);

// Access keys, F10, F9, the Tab order and the return of the focus for
// `form`: once, after its menus, pages and rows are made.
void InstallKeyboardReach(TMainForm& form);
