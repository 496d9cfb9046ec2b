#pragma once
// The Test Items page's handlers: the tool type switch (ToolType_RGClick,
// declared in forms/settings/SettingCommands.h), the Preformat Mode choice and
// Select/Unselect All; and the exit rule of the SORT page's loop edits.
class TMainForm;

// Sets the six Preformat Mode flags from the group's item and refreshes
// every control from the records.
void PFormatRadioGroupClick(TMainForm& form);
// Ticks or clears every item of the test list; the enable bytes follow at
// the list's next check handling.
void SelectAllCheckBoxClick(TMainForm& form);
// The loop edits' rule when the operator leaves one of the six edits.
void SLCLoop_LabEExit(TMainForm& form);

// Wires the tool type group, the Preformat Mode group, Select/Unselect All
// and the six edits' exit (a missing control is skipped).
void WireTestItemHandlers(TMainForm& form);
