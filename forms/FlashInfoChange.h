#pragma once
// Applies the flash part that the settings name to the flash list in
// memory, and shows the records again. The setting pages' flash part
// handling (the combo boxes, the change sequence, auto-detect) replaces
// this with the whole sequence.
class TMainForm;

void FlashInfoChange(TMainForm& form);
