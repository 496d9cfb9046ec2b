#pragma once
// The main menu's items of the auxiliary windows and commands: Tools >
// Options, Tools > Set Current Thr and Help > Dump Logs.
class TMainForm;

void InstallAuxiliaryMenus(TMainForm& form);
