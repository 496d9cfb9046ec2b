#pragma once
// Stand-ins for the Flash Setting page's part selection and for what its
// flash auto-detect leaves for the choice window, until that page is built.
// The names are the ones the page will have; the choice window calls only
// these. The page replaces this file.
#include <QWidget>
#include <cstdint>

#include "settings/FlashList.h"

// Filled by the auto-detect before it shows the choice window: the
// candidates (vendor index and position within the vendor of each) and the
// part number the flash reported (20 characters, zero-filled).
extern int32_t tbl_FlashSelectedNum;
extern int32_t tbl_FlashVendorIndex[kMaxFlashVendors];
extern int32_t tbl_FlashCodeIndex[kMaxFlashVendors];
extern char sFlashPartNumber[44];

// The position UpdateFlashList selects when it runs without a sender; only
// the choice window writes it.
extern int32_t PendingFlashTypeIndex;

// The item index of the main window's FlashVendorComboBox (moved without
// running its change handler).
int FlashVendorIndex(QWidget& main);
void SetFlashVendorIndex(QWidget& main, int index);
// Without a sender: lists the selected vendor's parts in FlashTypeComboBox
// and selects PendingFlashTypeIndex.
void UpdateFlashList(QWidget& main);
// Applies a part to the settings and shows the records again: the selected
// one after the choice window moved the selection (its flash ID becomes the
// only accepted one), otherwise the one the settings name (after the flash
// list or the settings file was read anew).
void FlashInfoChange(QWidget& main);
