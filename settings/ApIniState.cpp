/*
 * Defines enSupport2T, which stays zero until other code sets it.
 */
#include "settings/ApIniState.h"

uint8_t enSupport2T = 0;
