#pragma once
// The program's process-wide texts around its windows: the host address
// ("0.0.0.0" until the main window learns it) and, in the current edition,
// the port panels' texts (state, serial number and WWN, all empty); the
// earlier edition leaves the panel texts alone. InitMainUnitGlobals gives them
// their start values before any window is made; FreeMainUnitGlobals releases
// them, in the reverse order, once every window is gone.
void InitMainUnitGlobals();
void FreeMainUnitGlobals();
