#pragma once
// The tool bar's "K 2" and "K 3": the settings copy and the firmware image
// taken back from the drives (sorting firmware, respectively system
// firmware), loaded as the tool's own, then a RIR run started. Shown by the
// show rules when EnK1K2K3 is set.
class TMainForm;

// Once, at the end of the window's constructor, after "K 1".
void InstallPresetRecoveryButtons(TMainForm& form);
