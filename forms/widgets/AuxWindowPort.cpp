/*
 * Defines the two values shared with the auxiliary windows, both starting at 0.
 */
#include "forms/widgets/AuxWindowPort.h"

int32_t g_nCurrentPort = 0;
int32_t g_nErrorMessageMode = 0;
