#pragma once
// The per-port sorting-result buttons: the "Result" button of each result
// group and the "Sorting" ("Recovery") button of each port panel. Both name
// the port in g_nCurrentPort and open the windows below.
#include <string>

#include "forms/widgets/AuxWindowPort.h"

class TMainForm;

// The program's version text the result window shows in its caption.
inline constexpr const char* kSortToolVersion = "A.0.09.028_V2";

// The windows the buttons open, modally: the RDT detail window of the
// 0-based `port` (its caption starts with `toolVersion`), the NAND index
// window and the Recovery window.
void OpenSortDetailWindow(TMainForm& form, int port, const std::string& toolVersion);
void OpenNandIndexWindow(TMainForm& form);
void OpenRecoveryWindow(TMainForm& form);
