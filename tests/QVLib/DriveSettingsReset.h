#pragma once
// The settings the drive commands read, at their defaults, so every test
// starts from the same record whatever the test before it changed.
#include "settings/ApIniState.h"
#include "settings/RDTParam.h"
#include "settings/Switches.h"

inline void ResetDriveSettings() {
  AP_INIState.SCSICMDTOValue = 10;
  AP_INIState.wDisableMptLog = 0x1E;
  AP_INIState.bCheckUNIC = 0;
  AP_INIState.bCheckCBLoop = 0;
  AP_INIState.dwSmartbitmap = 0;
  AP_INIState.dwSmart_0C_Value = AP_INIState.dwSmart_C0_Value = AP_INIState.dwSmart_09_Value = 0;
  AP_INIState.dwSmart_E9_Value = AP_INIState.dwSmart_EA_Value = AP_INIState.dwSmart_F1_Value = 0;
  AP_INIState.dwSmart_F2_Value = AP_INIState.dwSmart_A8_Value = AP_INIState.dwSmart_B1_Value = 0;
  AP_INIState.dwSmart_05_Value = 0;
  AP_RDT_Param.RDTSearchRange = 10;
  AP_RDT_Param.RDTStop = 1;
  IsAutoDetect = 0;
  bNoCheckBridge = 0;
  bSataBusMode = 2;
}
