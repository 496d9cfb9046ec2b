#pragma once
// The main window's end: File > Exit, a close asked for during a run or a
// command (it takes effect when the run or the command has ended), the
// destroy step that writes Style.cs, the settings and the yield counters,
// and the yield counters saved after every booking.
class QEvent;
class TMainForm;

// The window's close event: false (the close is held back) while a run is
// active or a command's handler runs (the sorting commands, auto-detect and
// the others pump events while they work); the end of the run or of the
// outermost handler then closes the window (CloseIfAskedDuringRun).
// Either way the automatic START's wait ends.
bool CloseRequested(TMainForm& form, QEvent& close);
// True once a close was asked for (carried out or held back): the
// automatic START presses nothing any more.
bool CloseAsked(const TMainForm& form);
// Closes the window when a close was held back and nothing holds it now.
void CloseIfAskedDuringRun(TMainForm& form);

// Style.cs from the panels' places and the window's frame; reported when it
// cannot be written. Called by the destructor while the panels still exist.
void FormDestroy(TMainForm& form);
// The tool settings file and the yield counters at the end; reported.
void SaveSettingsAtEnd(TMainForm& form);
// The Reset button beside Pass/Total: both counters 0, shown and saved.
void ResetYieldButtonClick(TMainForm& form);

// The Exit menu item and the booking listener.
// File > Exit: asks the main window to close (its close rules still apply).
void MainMenuExitClick(TMainForm& form);
void InstallShutdown(TMainForm& form);
