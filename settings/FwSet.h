#pragma once
// The firmware settings record beside the settings record: switches and
// values of [FwSetting] that the firmware parameter pages take, the flash
// timing sets read from TMC.ini, and the accepted flash IDs. Nothing copies
// it as a block; only the order and widths of its fields matter.
#include <cstdint>

// One flash interface timing set (a section of TMC.ini).
struct FlashTimingSet_t {
  uint8_t bData_IF, bTiming_mode, bDQS_n, bRE, bODT, bOutput_Drive_Strength, bScramble;
  uint8_t bnops_rty_th[4];
  uint8_t bVref;
  uint16_t wnops_tmr_unit[4];
  uint16_t wnifc_timing_set;
  uint32_t dnphy_io_tx[4], dnphy_io_rx[4], dnphy_io_delay[4], dnphy_delay_sel[4], dnifc_dps_mask[4],
      dnphy_actl_con[4], dnifc_cur_odt_ctl[4];
  uint32_t pll_flash_actl;
};

struct AP_FwSet_t {
  uint8_t bDrvCurrent;
  uint16_t wDefRatio, wResRatio;
  uint8_t bThermalSensorType;
  uint8_t bNBTFlushPairPage;
  uint8_t abFlashID[6];
  uint8_t bCustomerID;
  uint32_t dwCustomizeUserLBA;
  uint8_t bIfClass;
  uint8_t bEnIoPadTimingSettingProfile;
  uint8_t bSet_Timingmode;
  uint8_t bEnRegMap;
  uint8_t bEnSPI;
  uint8_t bSPI_IPC_Config;
  uint8_t bHSPDThreshold;
  uint16_t wIdleHandleTime;
  char TMCNote[50];
  uint16_t wNPU;
  FlashTimingSet_t timing_setting_after_setfeature;  // the best set
  FlashTimingSet_t timing_setting_gdp_default;
  uint8_t bEnOPAL, bEnAES, bEnSM4, bEnATA_SECURITY;
  uint8_t bExThermalSensorType;
  uint16_t wLDPCReadEmptyThreshold[4];  // by LDPC rate code 0..3
  uint8_t bCodeCount;                   // code count of the firmware image's code description
  uint8_t bEnIEEE, bEnKEYMode, bEnAESMode;
  uint8_t FlashIDList[10][7];  // six ID bytes and one spare byte per row
  uint8_t bFlashIDNum;         // rows of FlashIDList in use
  uint8_t bCodeBankCount;
};

// The calling thread's firmware set: the process-wide one, or the port's own
// copy on a worker that bound it (settings/RecordView.h).
AP_FwSet_t& ThreadFwSetRecord();
#define AP_FwSet (ThreadFwSetRecord())
