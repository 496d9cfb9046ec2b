/*
 * Defines the four switch bytes, each zero at program start.
 */
#include "settings/Switches.h"

std::atomic<uint8_t> IsAutoDetect{0};
std::atomic<uint8_t> EnCheckefuse{0};
std::atomic<uint8_t> bSataBusMode{0};
std::atomic<uint8_t> bNoCheckBridge{0};
