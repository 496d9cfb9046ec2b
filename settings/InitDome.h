#pragma once
// g_InitDome: the main window is ready (its settings loaded and shown). 0 at
// start; the window's show sets it, and every settings load, the flash
// auto-detection and the die-map presets clear it for as long as they work.
// While it is 0 the rescan and most setting handlers do nothing.
#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> g_InitDome;
