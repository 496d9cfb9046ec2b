#pragma once
// Setting commands that other buttons call directly: the preset load of the
// K 2 and K 3 buttons and the tool type switch.
#include <string_view>

class TMainForm;

// Writes a tool settings text read back from a drive to ZARODU.ini in the
// program folder and reloads every setting from it. False, with the file
// left as it was, when the text does not load.
bool K1K2K3_LoadINI(TMainForm& form, std::string_view settingsText);

// Applies ToolType_RG's checked item (0 RIR, 1 SORT): the tool mode, the
// test list and the captions.
void ToolType_RGClick(TMainForm& form);
