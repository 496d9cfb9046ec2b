#pragma once
// The main window's show refresh (`FormShow`): run when the window is first
// shown and at the end of every settings load. It stamps the mount time,
// checks the image and table files, brings the settings-dependent controls
// into line (run/settings/ShowRules), warns about a missing PARA file and arms the
// rescan 1500 ms later.
class QLabel;
class TMainForm;

// Style.cs keeps the window's frame size; the constructor sets it as the
// window's size under this property, and once the decorations are known the
// window shrinks by them, so the window does not grow at every start.
inline constexpr const char* kFrameSizeFromStyle = "frameSizeFromStyle";

void FormShow(TMainForm& form);

// The status bar's first panel (the flash part's line), made on first use.
QLabel* StatusPanel0(TMainForm& form);

// A settings load asked for during a run (the K buttons stay usable) is
// refused: it would clear the run flag under the running workers. True, with
// the run guard's log line, when refused.
bool SettingsLoadRefusedDuringRun(TMainForm& form);

// Binds the show refresh, the settings lock, the layout buttons and the
// shutdown files to the window: called once at the end of its construction.
void InstallWindowRules(TMainForm& form);
