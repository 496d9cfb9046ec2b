#pragma once
// The settings that the drive commands obey or carry in their blocks. They
// belong to the settings records; the drive layer reads them only through
// these accessors.
#include <array>
#include <cstdint>

struct DeviceSettings {
  uint8_t SCSICMDTOValue = 10;   // [RDSetting] SCSICMDTOValue, seconds
  uint16_t wDisableMptLog = 0x1E;  // [RDSetting] DisableMptLog
  uint8_t bCheckUNIC = 0;        // [TestItems] EnCheckUNIC
  uint8_t IsAutoDetect = 0;      // [RDSetting] IsAutoDetect
  uint8_t bCheckCBLoop = 0;      // [RDSetting] CheckCBLoop
  uint8_t RDTSearchRange = 10;   // [RDT] RDTSearchRange
  uint8_t RDTStop = 1;           // [RDT] RDTStop
  uint8_t bNoCheckBridge = 0;    // [Setting] EnNoCheckBridge
  uint8_t bSataBusMode = 2;      // [Setting] SataBusMode
  uint32_t dwSmartbitmap = 0;    // [FwSetting] Smartbitmap
  // [FwSetting] Smart_0C, C0, 09, E9, EA, F1, F2, A8, B1, 05 _Value, in the
  // order the SMART sector carries them.
  std::array<uint32_t, 10> smartValues{};
};

// The live settings. Tests change them through the same reference.
DeviceSettings& CurrentDeviceSettings();
