#pragma once
// The main window's show refresh (`FormShow`): run when the window is first
// shown and at the end of every settings load. It stamps the mount time,
// checks the image and table files, brings the settings-dependent controls
// into line (run/ShowRules), warns about a missing PARA file and arms the
// rescan 1500 ms later.
class TMainForm;

void FormShow(TMainForm& form);

// Binds the show refresh, the settings lock, the layout buttons and the
// shutdown files to the window: called once at the end of its construction.
void InstallWindowRules(TMainForm& form);
