#pragma once
// The pass/total display beside START: the read-only edit
// "YieldLabeledEdit" with its caption "Pass/Total" and the "Reset" button
// "ResetYieldButton".
#include <cstdint>
#include <string>

class TMainForm;

// "<pass> / <total>": the passed drives before the tested ones.
std::string YieldText(uint32_t pass, uint32_t total);
// The counters of the settings record into the edit.
void ShowYieldCount(TMainForm& form);
// Makes the edit and the button in START's row (once) and shows the counters.
void BuildYieldDisplay(TMainForm& form);
