/*
 * Holds the one definition of the atomic flag its header declares.
 */
#include "settings/InitDome.h"

std::atomic<uint8_t> g_InitDome{0};
