#pragma once
// The per-port device records, the per-item log slots and the global image
// buffers. Every device command and procedure works on one port (0-127) and
// finds what it knows about that port's drive in AP_Instance[port].
#include <cstddef>
#include <cstdint>

inline constexpr int MAX_PORT_NUM = 128;
inline bool ValidPort(int port) { return port >= 0 && port < MAX_PORT_NUM; }
inline constexpr int TEST_ITEM_COUNT = 104;  // rows of the test-item table
inline constexpr int ITEM_LOG_SLOTS = 2;
inline constexpr size_t ITEM_LOG_SLOT_SIZE = 2048;
inline constexpr size_t PORT_TABLE_BUF_SIZE = 128 * 1024;
inline constexpr size_t PORT_WORK_BUF_SIZE = 0xD8000;
inline constexpr size_t DEVICE_PATH_SIZE = 260;
inline constexpr uint16_t NO_LOADER_BLOCK = 0xFFFF;

// A field of the port record that stands for one setting of the port's
// channel (QVLib/channel/PortChannel): reading it reads the channel and
// assigning it sets the channel, so the record keeps its field names while
// the channel holds the value. Only the records of AP_Instance carry one: a
// record is never copied.
enum class ChannelSetting { Carrier, CommandSet, BridgeNeedsSet1 };
uint8_t ReadChannelSetting(const void* field, ChannelSetting setting);
void WriteChannelSetting(const void* field, ChannelSetting setting, uint8_t value);

template <ChannelSetting S>
class ChannelField {
 public:
  ChannelField() = default;
  ChannelField(const ChannelField&) = delete;
  ChannelField& operator=(const ChannelField&) = delete;
  operator uint8_t() const { return ReadChannelSetting(this, S); }
  ChannelField& operator=(uint8_t value) {
    WriteChannelSetting(this, S, value);
    return *this;
  }
};

struct RdtDieRecord {
  uint8_t bytes[24];
};

struct AP_Instance_t {
  // Written by the port manager through AttachPortDevice/DetachPortDevice; an
  // empty text means no drive and every command on the port returns -1.
  char pDevicePath[DEVICE_PATH_SIZE];
  // 1: the controller is the USB device and takes vendor blocks as CDBs;
  // 0: vendor blocks travel as sectors through ATA pass-through.
  ChannelField<ChannelSetting::Carrier> bUSBCmdPath;
  uint16_t aLoaderBlockNo[2];
  uint8_t ucLoaderBlockNum;
  uint16_t wScanBlockUnit;
  uint8_t* pDefectTbl;
  uint8_t* pEarlyTbl;
  uint8_t* pRemapTbl;
  uint8_t* pVRemapTbl;
  uint8_t* pEraseCountBuf;
  uint8_t* pSmartBuf;
  uint8_t bInheritRDTBB;
  uint8_t bEraseCountKept;
  uint8_t bSmartInfoKept;
  uint8_t* pWorkBuf;
  uint8_t* pWorkSector;
  uint8_t* pWorkBuf2K;
  uint16_t wBadCount;
  uint16_t wTotalGoodBU;
  uint16_t wRdtRsltBlk;
  uint32_t dwRdtSummary[5];  // TBB, ECC, PF, EF, FBB
  uint32_t dwLaterBBCount;
  uint32_t dwFactoryBBCount;
  uint32_t dwTotalBBCount;
  uint8_t bErrBitTh[2];
  uint16_t wTestLoop[2];
  uint16_t wRdtMaxTemp;
  char sDriveSN[22];
  uint8_t bRdtBBLoaded;
  uint8_t LdrBlkStatus[32];  // index channel * 8 + bank
  uint8_t RawLdrBlkStatus[32];
  uint8_t gDieMapLdrBlk[8][4];
  uint8_t LdrBlkStatusInfo[32];
  uint16_t wHSPD_BLK_Qnty_Count;
  uint8_t bDieCheckFlag[4][8];
  uint16_t wHSPDBound;
  char sInheritSN[22];
  uint16_t wThermalReadingBase;
  uint16_t FixHSPD_BadBlkNum;
  int32_t adwEraseTime[4][8][10];
  int32_t adwProgTime[4][8][10];
  int32_t adwReadTime[4][8][10];
  uint16_t wLogBlkUnit;
  uint32_t dwUserUnAvaiBlk;
  char sInheritModel[42];
  char sInheritWWN[18];
  uint8_t* pLaterTbl;
  RdtDieRecord RdtDieSummary[4][8];
  // The ATA command set of the sector carrier for this port's drive (0, 1 or
  // 2, see SataCmdSet). Kept per port: one port's download switching it must
  // not change the commands another port is sending at that moment.
  ChannelField<ChannelSetting::CommandSet> bSATACmdMode;
  // The drive sits behind a bridge that needs command set 1 (chip types 1
  // and 14); the download and upload keep set 1 for it.
  ChannelField<ChannelSetting::BridgeNeedsSet1> bForceSATACmdMode1;
};

extern AP_Instance_t AP_Instance[MAX_PORT_NUM];

// The process-wide command set that a port takes when it gets a drive,
// `bSATACmdMode`, belongs to the selected flash part: GetGlobalParameter
// copies SataBusMode into it (settings/FlashPart.h).
#include "settings/FlashPart.h"

// Per-item log slots: slot 0 or 1 of test-item row `item` of `port`, 2 KB.
// Null before AllocPortBuffers and after FreePortBuffers.
extern uint8_t* gItemLogSlot[ITEM_LOG_SLOTS][MAX_PORT_NUM][TEST_ITEM_COUNT];

// The global image buffers (GDP image and its LDPC tables) belong to the
// image file checks that fill them: tables/FileChecks.h.

// Gives every record its buffers and every item its two slots. The memory
// is reserved at once but only the pages a port touches become resident, so
// 128 ports without drives cost almost nothing. Returns false when the
// reservation failed (nothing is allocated then).
bool AllocPortBuffers();
// Frees everything AllocPortBuffers gave. Call only after every worker ended.
void FreePortBuffers();
// Hands the pages of one port's buffers back to the system (their content
// reads as zero afterwards). For the port manager when a drive left and the
// port's worker has ended.
void ReleasePortBufferPages(int port);
