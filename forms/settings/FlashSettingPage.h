#pragma once
// The Flash Setting page: the vendor and part of the flash list in its
// group "Auto Detect", the channel, bank, plane, interface and TMC combos,
// the part's information lines, and the change sequence every new part,
// reload or map change runs (`FlashInfoChange`). Also what the flash
// auto-detect leaves for the choice window: the candidates and the part
// number the drive reported.
#include <QWidget>
#include <cstdint>

#include "settings/FlashList.h"
#include "tables/FileChecks.h"

class TMainForm;

// The detect's candidates (vendor index and position within the vendor of
// each) and the part number the flash reported (20 characters, zero-filled).
extern int32_t tbl_FlashSelectedNum;
extern int32_t tbl_FlashVendorIndex[kMaxFlashVendors];
extern int32_t tbl_FlashCodeIndex[kMaxFlashVendors];
extern char sFlashPartNumber[44];

// The position UpdateFlashList selects when it runs without a sender; only
// the choice window writes it.
extern int32_t PendingFlashTypeIndex;

// The item index of FlashVendorComboBox (-1 when typed text names no
// vendor); set without running its change handler.
int FlashVendorIndex(QWidget& main);
void SetFlashVendorIndex(QWidget& main, int index);
// Lists the selected vendor's parts in FlashTypeComboBox. With a sender the
// first part is selected, without one PendingFlashTypeIndex; the change
// sequence runs only when the sender is the vendor combo (the operator's
// pick).
void UpdateFlashList(QWidget& main, const QObject* sender = nullptr);
// Applies the part FlashUniName names and shows its plane and information
// lines. A name the flash list lacks keeps the part in use, with a notice.
void ChangeGlobalParameter(TMainForm& form);
// The window's firmware file check: every run applies the part FlashUniName
// names again (quietly: the change that named it has told an unknown name),
// so the files are judged on the part the records name. Its boxes (a file
// that is no system firmware, ...) are shown unless `showBoxes` is false:
// the silent check before a run lists them instead.
FirmwareCheckResult WindowBinFileChkClick(TMainForm& form, bool showBoxes = true);
// The interface and TMC controls from the part and the settings, TMC.ini
// read again, then the firmware files checked.
void SetFIandTMC(TMainForm& form);
// The change sequence after a new part, a reload or a new map: status line,
// controls into the records, the part applied, controls refreshed, and (once
// the window is ready) the PARA section and the default ratios again.
void FlashInfoChange(QWidget& main);
// The status bar's flash line for the part the page selects (no name while
// none is selected).
void ShowFlashStatusLine(TMainForm& form);
// The hidden "test" button: the short change sequence and the capacities.
void AutoGetFlashClick(TMainForm& form);

// The page's rows of the two bulk copies.
void FlashSelectionToRecord(TMainForm& form);
void FlashSelectionToControl(TMainForm& form);

// Builds the page's controls on the page "Flash Setting" and binds them.
void BuildFlashSettingPage(TMainForm& form);
