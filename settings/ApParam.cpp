/*
 * Defines the shared AP_Param record, whose paths all start empty.
 */
#include "settings/ApParam.h"

AP_Param_t AP_Param;
