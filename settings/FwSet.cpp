/*
 * Defines the firmware settings record, with empty braces as its initializer.
 */
#include "settings/FwSet.h"

AP_FwSet_t AP_FwSet{};
