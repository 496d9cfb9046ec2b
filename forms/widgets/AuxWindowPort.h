#pragma once
// What the caller of an auxiliary window sets before it shows the window:
// the port the window works on and, for the error window, its use.
#include <cstdint>

// 1-based port number of the drive the window works on.
extern int32_t g_nCurrentPort;
// The error window: 1 the warning list, 2 a port's failure report.
extern int32_t g_nErrorMessageMode;
