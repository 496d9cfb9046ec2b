/*
 * Defines the global record, value-initialised so its fields start at zero.
 */
#include "settings/RdtParam.h"

AP_RDT_Param_t AP_RDT_Param{};
