#pragma once
// Fills the table settings from the selected flash part and the settings
// record: the one place where the table code meets the globals.
#include "tables/TableSettings.h"

struct AP_Flash_t;
struct AP_INIState_t;

namespace tables {

TableSettings MakeTableSettings(const AP_Flash_t& flash, const AP_INIState_t& state);
// MakeTableSettings(AP_Flash, AP_INIState).
TableSettings TableSettingsOfSelectedPart();

}  // namespace tables
