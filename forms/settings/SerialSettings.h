#pragma once
// The serial-number settings' check (the show and START run it) and the
// port panels' scanned SN and WWN edits.
class TMainForm;

// 1 when the last check found a broken rule.
extern unsigned char g_bSNMaskError;

// Takes the four serial controls into the settings, shows the lengths, a
// message per broken rule and the target serial number. Nothing before the
// window is ready.
void SerialNum_StringEditChange(TMainForm& form);
