/*
 * Lays out one flat record of fixed-width integers, text buffers and plain arrays, with a single
 * global instance declared at the end. Offsets into it are taken by member name in RecordFields.h,
 * so it has to stay standard-layout: no virtual functions, references or members of mixed access.
 * The object carries no lock, so a write while another thread reads the same field is a data race.
 */
#pragma once
// The sorting parameters: thresholds, sorting-firmware parameters, report
// options and bin classes of the [RDT] section, with the per-port result-block
// table and the read-retry table kept beside them. One global record, zero at
// start; every thread reads the one copy.
#include <cstdint>

// The RunSortingMode of a sorting board with SPI.
inline constexpr uint8_t kSortingBoardWithSpi = 6;

// Many members are 8 or 16 bits wide, and a wider number assigned to one keeps just its low bits:
// 70000 stored in a uint16_t reads back as 4464. Check the range before assigning a value that was
// read as an int32_t.
struct AP_RDT_Param_t {
  uint8_t bTestFactoryBB, bSkipTestBB;
  uint16_t wTestBBParam;
  // Room for 39 characters and the closing NUL when used as a C string.
  char RdtLogPath[40];
  uint16_t EccOverStop;
  uint16_t wRdtMaxBadBlockPerPlane, wRdtMaxBadBlockPerDie, wRdtMaxReadFailBlock, wRdtPgFailPerPlane,
      wRdtEraseFailPerPlane;
  uint8_t BBTh_Bytool;
  uint16_t wRDTBadperDrive, wProgramBadperDrive, wEraseBadperDrive;
  uint16_t RdtMaxHighPageFailBlock, ZeroBitThreshold, PassLED;
  uint16_t LDPCTLCThreshold, LDPCSLCThreshold, LDPCMLCThreshold, LDPCSLC_MThreshold;
  uint8_t LED_Feature;
  uint16_t RunLightOn_10MilliSec, RunLightOff_10MilliSec, PassLightOn_10MilliSec, PassLightOff_10MilliSec,
      FailLightOn_10MilliSec, FailLightOff_10MilliSec, LED_AddLoopThFail_LightOn, LED_AddLoopThFail_LightOff,
      LED_OnlyLoopThFail_LightOn, LED_OnlyLoopThFail_LightOff;
  uint8_t LED_lastLoopCheck, bPattern_Index4UI, Pattern_Feature;
  uint16_t Test_Pattern_Value1, Test_Pattern_Value2, Test_Pattern_Value3, Test_Pattern_Value4, Test_Pattern_Value5;
  uint8_t EnRDTTask, EnScanFactoryBad, EnEraseAll, EnRDTSetRunTime;
  uint16_t NANDTestTime, NANDTestLoops, NANDSLCTestLoops;
  uint8_t FailQuitTest, EnNANDTest, FastRDTSort, SkipEraseStatus, SkipProgStatus;
  uint16_t WaitTime;
  uint8_t EnLTSTask;
  uint16_t DRAMTestTime;
  uint8_t EnReRDTTask, FailLEDMode, ScreenOrder;
  uint16_t RdtScanBlock;
  uint8_t SetECCOverPass, FragPageCount;
  uint16_t Frag0PageNoStart, Frag0PageNoStop, Frag1PageNoStart, Frag1PageNoStop, Frag2PageNoStart, Frag2PageNoStop,
      Frag3PageNoStart, Frag3PageNoStop;
  // Each row is 10 bytes, with the five ID bytes at indexes 4 to 8.
  uint8_t FlashIdMismatchList[64][10];  // 0x66, channel, chip enable, -, five ID bytes, -
  uint8_t CheckPPTmode;
  uint8_t EnECCInfo, EnSaveLocation;
  // Channel 2, bank 5 packs to 0x25. Channels 0 to 3, the range wRsltBlk is sized for, reach 0x3F
  // at most, so 0x99 cannot be taken for a die.
  uint8_t DieLocation[33];  // 32 die slots (channel << 4 | bank) and the 0x99 end mark
  uint8_t EnAutoGetNand, ucEnReadIDOnly, EnCheckID;
  uint16_t wSpecialTestCase;
  uint8_t RDTSearchRange;
  uint16_t RdtMaxFactoryBadBlockPerDie;
  uint8_t DumpRAWFile, RDTOffLineMode, bLED_OP;
  uint16_t ReadLoop, SLCReadLoop;
  uint8_t bRDTSortMode, RunSortingMode;
  uint8_t ShowNandStatus;
  uint16_t tProgThreshold;
  uint8_t bTLCShiftReadCnt, bSLCShiftReadCnt;
  uint8_t ReadRetryTable[2048];
  uint8_t Retrytype;
  uint16_t TLCtProgThreshold;
  uint8_t EntProgTh, EnPagetProgTh;
  uint16_t TLCtProgThAssigmPage, TLCtProgPageStart, TLCtProgPageEnd;
  uint8_t Block_RW, EnDummyRead, EnNandIndex, ErrorBit_TH;
  char sNandIndex[4][6];
  uint8_t EnPECycle;
  uint16_t PEBlockUStart, PEBlockUEnd, SLC_CustomPageLevel, TLC_CustomPageLevel, CustomFullBlockUStar,
      CustomFullBlockUEnd;
  uint8_t FBB_Level, PowerThrottle, CheckRDTCode, EnSuperDie, MarkCacheFailDie;
  // 128 x 4 x 16 entries of two bytes come to 16,384 bytes, the largest member. Keep each index
  // below its own dimension, since the language checks none of them.
  uint16_t wRsltBlk[128][4][16];  // [port][channel][bank]
  uint16_t BlockUnitStageWR;
  uint8_t EnRefineLDPCTh, SetRefineLDPCTh, EnFastBlockCheck;
  uint16_t FastBlockCheckLoop;
  uint8_t FastBlock_CSBits, StepTestCheck, RetryTableIndex, N18ReclaimCheck, FRetryindERetry;
  uint16_t DelaySectoRun;
  uint8_t RecordLastLoop, RecordMinErrBit, ChecktproCount;
  uint16_t TproBlock[10];
  uint8_t EnableUartLog, GDPGetResult;
  // This group and the Capacity_ group after it repeat the five limits from
  // wRdtMaxBadBlockPerPlane to wRdtEraseFailPerPlane, in the same order.
  uint16_t FullCapacity_SortMaxBadBlockPerPlane, FullCapacity_SortMaxBadBlockPerDie,
      FullCapacity_SortMaxReadFailBlock, FullCapacity_SortPgFailPerPlane, FullCapacity_SortEraseFailPerPlane;
  uint16_t Capacity_SortMaxBadBlockPerPlane, Capacity_SortMaxBadBlockPerDie, Capacity_SortMaxReadFailBlock,
      Capacity_SortPgFailPerPlane, Capacity_SortEraseFailPerPlane;
  uint16_t SortCapacity, SortFullCapacity;
  uint8_t BadBlockOverstop, RDTStop, Advance_TH;
  // RecordFields.h states this array's 10 bytes and its element size of 2 by hand; a new length
  // must be changed there too.
  uint16_t wAdvPerDieTh[5];
  uint8_t SkipCheckFlashID, EnableCache, InheritFailResult;
  uint16_t Advance_PF, Advance_ES, Advance_ECC, Advance_BBP, Advance_BBD, Advance_BBDr, Advance_Thremal;
  uint32_t dwMinNeedSLC;
  uint8_t DirSkipSN;
  // One byte a port, for the same 128 ports as wRsltBlk.
  uint8_t SortScanStatus[128];
  uint8_t AdjustBBThreshold, ResultFilter, AutoSorting, RDT_Bin;
  uint8_t Level1_Bin, Level2_Bin, Level3_Bin, Level4_Bin, Level5_Bin;
  uint16_t Level1_Value, Level2_Value, Level3_Value, Level4_Value, Level5_Value, Level6_Value, Level7_Value,
      Level8_Value, Level9_Value, Level10_Value, MaxPlane;
  uint8_t BinClassBy, Bin1ClassType, Bin2ClassType, Bin3ClassType, Bin4ClassType, Bin5ClassType, Bin6ClassType,
      Bin7ClassType, Bin8ClassType, Bin9ClassType, Bin10ClassType;
  uint8_t InheritBB, EraseAllCheckBad, EnSaveDiskResult;
  uint8_t bCheckPPChannel, bCheckPPBank;  // the assigned pair-page check's channel and bank
};

extern AP_RDT_Param_t AP_RDT_Param;
