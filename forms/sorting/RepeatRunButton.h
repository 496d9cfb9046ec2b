#pragma once
// The tool bar's "K 1": repeats a sorting run with the settings on screen.
// Shown by the show rules when EnK1K2K3 is set.
class TMainForm;

// Once, at the end of the window's constructor.
void InstallRepeatRunButton(TMainForm& form);
