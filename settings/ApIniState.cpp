#include "settings/ApIniState.h"

// Zero at start: a field that no key, file or operation sets keeps 0.
AP_INIState_t AP_INIState{};
uint8_t enSupport2T = 0;
