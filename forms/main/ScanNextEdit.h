#pragma once
// Where the next scan belongs after a refused or spoilt scan gave the
// keyboard back to a port's edit.
class TLabeledEdit;
class TMainForm;

// In SN-edit mode an edit that holds a whole code sends the next scan on,
// as the code's own check did when it landed: to the port's WWN edit, else
// the next port's edit with nothing in it. None (the keyboard stays) when
// the edit's code is not whole, the mode moves nothing, or no port is empty.
TLabeledEdit* NextEmptyScanEdit(TMainForm& form, int port, bool sn);
