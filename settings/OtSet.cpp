/*
 * Defines the shared AP_OtSet, whose two fields start at 0.
 */
#include "settings/OtSet.h"

AP_OtSet_t AP_OtSet;
