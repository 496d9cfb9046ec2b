#pragma once
// The procedures' flow lines are muted by one bit of the DisableMptLog mask.
#include "base/Logger.h"
#include "settings/ApIniState.h"

inline bool FlowMuted() { return (AP_INIState.wDisableMptLog & MptLogGroup::Flow) != 0; }
