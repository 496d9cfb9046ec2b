#pragma once
// The Device page's die map handlers: a die box changed, the "V" and clear
// buttons of a CE row, and Save. Each does nothing before the window is
// ready. ConnectDieMapHandlers wires the controls it finds by name (once
// each; a missing control is skipped).
class TMainForm;

void DieRemap_CB_CH0CE0Change(TMainForm& form, int channel, int bank);
void AllCE0_CClick(TMainForm& form, int bank);
void AllCE0_UCClick(TMainForm& form, int bank);
void DieRemap_Save_BtnClick(TMainForm& form);
void ConnectDieMapHandlers(TMainForm& form);
