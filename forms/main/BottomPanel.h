#pragma once
// The main window's bottom row "BottomPanel": START with the run's clock and
// the yield on its left, the rescan and settings buttons on its right. A run
// and the engineering commands disable the whole row; the settings lock
// disables only some of its buttons, so Load INI stays usable while locked.
class QWidget;

enum class BottomSide { Left, Right };

// Makes the row, empty, at the foot of the window's central layout.
QWidget* MakeBottomPanel(QWidget* central);
// The row of the window, or null before it is made.
QWidget* BottomPanelOf(const QWidget& form);
// Adds the control to the row: on the left after the controls put there
// before it, or on the right after those.
void AddToBottomPanel(const QWidget& form, QWidget* control, BottomSide side);
