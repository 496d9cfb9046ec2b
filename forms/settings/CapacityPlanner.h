#pragma once
// The IDEMA capacity group of the Device page: the planner (Set), the
// default restore (Restore) and the capacity combo, on the main window.
#include "settings/CapacityPlanner.h"

class QWidget;
class TMainForm;

// Puts the capacity controls of the Device page into their group (made
// here, with the read-only capacity edits and the two buttons) and wires
// Set, Restore and the combo.
void BuildCapacityGroup(TMainForm& form, QWidget* devicePage);

// The planner over the capacity edit, as Set runs it: its box when it
// stops (none for the bound during a run), the read-only edits, the defect
// ratio, then the silent pre-run check. Throws the conversion error of a
// text that is no number. The caller sees the plan, for a box it did not get.
CapacityPlan PlanCapacity(TMainForm& form);
