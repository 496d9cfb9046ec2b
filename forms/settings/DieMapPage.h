#pragma once
// The die map group of the Device page: the channel groups with their die
// boxes, the LUN grid beside them, the per-CE buttons and Save. Their click
// handlers are the die map's own; this places the controls.
class QWidget;
class TMainForm;

void BuildDieMapGroup(TMainForm& form, QWidget* devicePage);
