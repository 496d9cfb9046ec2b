#pragma once
// The run-order slots and layout modes on the main window: the four mode
// buttons of the tool bar, "Save Seq.", "Reset Seq." and the Reset layout
// button (run/settings/SeqModes decides).
#include <QString>

#include "run/settings/SeqModes.h"

class TMainForm;
class QToolButton;

// The button of a mode by its name ("PortMappingButton" ...).
QToolButton* ModeButtonOf(TMainForm& form, ModeButton button);
// The handlers; `ModeButtonClick` runs after the click flipped the button.
void ModeButtonClick(TMainForm& form, ModeButton button);
void SaveSeq_BtnClick(TMainForm& form);
void ResetSeq_BtnClick(TMainForm& form);
void ResetLayoutClick(TMainForm& form);
// The mode buttons show the settings (without running their handlers).
void ShowModeButtons(TMainForm& form);
// Makes the buttons and connects them.
void InstallLayoutButtons(TMainForm& form);
