#pragma once
// Program-wide switch bytes kept outside the settings record, named after the
// keys that fill them. The settings reader sets them at every load; workers
// read them while a run lasts. DumpDBG, DumpPftFile and DumpDebugFile belong
// to the logger (base/Logger.h).
#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> IsAutoDetect;    // [RDSetting] IsAutoDetect: flash-module read of the auto-detect
extern std::atomic<uint8_t> EnCheckefuse;    // [RDSetting] EnCheckefuse: refuse a controller of the other family
extern std::atomic<uint8_t> bSataBusMode;    // [Setting] SataBusMode: ATA command set of the SATA vendor channel
extern std::atomic<uint8_t> bNoCheckBridge;  // [Setting] EnNoCheckBridge: take bridge type 7 without asking
