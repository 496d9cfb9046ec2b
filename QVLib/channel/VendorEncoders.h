#pragma once
// One function per vendor operation: typed arguments into a vendor command
// block, sent with VC_ExecCmd. Each returns 1 on success and 2 on failure
// (VC_GDP_GetReturn also 3). Out-arguments are written only on success.
// Buffers hold `sectors` x 512 bytes. Prefixes: VC_ raw controller, VC_GDP_
// the diagnostic image, VC_TST_ its test buffer, VC_RDT_ the sorting
// firmware, VC_SYS_ the system firmware.
#include <cstdint>

// Vendor opcodes.
enum VendorOpcode : uint8_t {
  OP_GDP_GET_RETURN = 0x00,
  OP_SYS_READ_TABLE = 0x00,
  OP_GDP_PROG2 = 0x02,
  OP_SYS_ERASE_ALL_DATA = 0x02,
  OP_GDP_PROG3 = 0x03,
  OP_SYS_READ_PAGE = 0x04,
  OP_GDP_READ_FLASH_MODULE = 0x05,
  OP_GDP_GET_ERROR_LOG = 0x06,
  OP_GDP_GET_CODE_BLOCK_RESULT = 0x07,
  OP_READ_PAGE_BY_CH = 0x09,
  OP_GDP_ERASE_SPI = 0x0A,
  OP_GDP_READ_SPI = 0x0B,
  OP_GDP_WRITE_SPI = 0x0C,
  OP_READ_PAGE_RAW = 0x0D,
  OP_GDP_GET_FLASH_PARAM = 0x10,
  OP_GDP_INIT = 0x11,
  OP_GDP_FLASH_DIAGNOSTIC = 0x21,
  OP_TST_READ_BUFFER = 0x23,
  OP_TST_WRITE_BUFFER = 0x24,
  OP_GDP_DRAM_DIAGNOSTIC = 0x25,
  OP_GDP_PROG7 = 0x27,
  OP_GDP_GET_DEFECT_TABLE = 0x31,
  OP_GDP_TEST_REMAP_TABLE = 0x32,
  OP_SYS_SET_DEVICE_INFO = 0x33,
  OP_SET_PLD = 0x39,
  OP_GDP_PRECHECK_CODE_BLOCK = 0x3A,
  OP_GDP_INIT_DRAM = 0x3D,
  OP_SYS_CLEAR_SMART_ATTR = 0x40,
  OP_GDP_NAND_SWEEP = 0x41,
  OP_GDP_NAND_SWEEP_RESULT = 0x42,
  OP_UNLOCK_SYSFW = 0x42,
  OP_GDP_TEST_PROGRAM_TIME_USB = 0x43,
  OP_GDP_GET_PROGRAM_TIME_USB = 0x44,
  OP_SYS_SET_SMART = 0x44,
  OP_GDP_GET_THERMAL = 0x45,
  OP_SYS_ERASE_HEADER = 0x45,
  OP_SYS_SET_KW_STRING = 0x46,
  OP_GDP_SCAN_RESULT_BLK = 0x47,
  OP_GDP_GET_RESULT_BLK = 0x48,
  OP_GDP_PREPARE_THERMAL = 0x4A,
  OP_GDP_CHECK_VID = 0x4C,
  OP_RDT_SORT_STATUS = 0x4D,
  OP_GDP_INTERFACE_PATTERN_TEST = 0x4E,
  OP_GDP_GET_INTERFACE_TEST_RESULT = 0x4F,
  OP_GDP_TEST_PROGRAM_TIME_SECTOR = 0x50,
  OP_GDP_GET_PROGRAM_TIME_SECTOR = 0x51,
  OP_GDP_CHECK_M26N28 = 0x52,
  OP_GDP_GET_M26N28_RESULT = 0x53,
  OP_GDP_CHECK_POWER_PROGRAM_BLOCK = 0x60,
  OP_GDP_CHECK_POWER_READ_BLOCK = 0x61,
  OP_JUMP_TO_PRAM = 0x82,
  OP_JUMP_TO_LOADER = 0x83,
  OP_READ_REG = 0x84,
  OP_READ_MEM = 0x86,
  OP_WRITE_MEM = 0x87,
  OP_READ_FLASH_ID = 0x88,
  OP_READ_PAGE = 0x89,
  OP_WRITE_PAGE = 0x8A,
  OP_ERASE_BLOCK = 0x8B,
};

inline constexpr int SYS_DEVICE_INFO_SIZE = 76;

int VC_JumpToPRAM(uint8_t port);
int VC_JumpToLoader(uint8_t port, uint8_t ucEvent);
int VC_ReadReg(uint8_t port, uint32_t address, uint8_t* value);
int VC_ReadMem(uint8_t port, uint8_t mode, uint32_t address, void* buffer, uint32_t sectors);
int VC_WriteMem(uint8_t port, uint8_t mode, uint32_t address, void* buffer, uint32_t sectors);
int VC_ReadFlashID(uint8_t port, uint8_t ucCh, uint8_t ucBank, uint8_t address, uint8_t option, void* buffer,
                   uint32_t sectors);
int VC_ReadPage(uint8_t port, uint8_t ucCh, uint8_t ucBank, uint16_t wBlockNo, uint16_t wPageNo, uint8_t bECCmode,
                uint8_t mode, void* buffer, uint32_t sectors, uint8_t option, uint32_t value);
int VC_ReadPageRaw(uint8_t port, uint8_t ucCh, uint8_t ucBank, uint16_t wBlockNo, uint16_t wPageNo, uint8_t bECCmode,
                   uint8_t mode, void* buffer, uint32_t sectors, uint8_t option, uint32_t value);
// 12-15 carry the byte offset of this chunk within the page data, 16 the
// bitmap of the chunk's sector groups.
int VC_WritePage(uint8_t port, uint8_t ucCh, uint8_t ucBank, uint16_t wBlockNo, uint16_t wPageNo, uint8_t bECCmode,
                 uint8_t mode, void* buffer, uint32_t sectors, uint8_t option, uint32_t offset, uint8_t bitmap);
int VC_ReadPageByCh(uint8_t port, uint8_t ucCh, uint8_t ucBank, uint16_t wBlockNo, uint16_t wPageNo,
                    uint8_t bECCmode, uint8_t mode, void* buffer, uint32_t sectors, uint8_t option);
// Byte 7 of the block is the last argument, byte 8 the one before it.
int VC_EraseBlock(uint8_t port, uint8_t ucCh, uint8_t ucBank, uint16_t wBlockNo, uint8_t option8, uint8_t option7);
int VC_SetPLD(uint8_t port, uint8_t option);

// 1 with the status (and, on the sector carrier, a second result byte);
// 2 when the command failed; 3 when a sector-carrier reply lacks its 0xE5 mark.
int VC_GDP_GetReturn(uint8_t port, uint8_t* status, uint8_t* second);
int VC_GDP_Prog2(uint8_t port, uint8_t flags);
int VC_GDP_Prog3(uint8_t port, uint8_t parameter);
int VC_GDP_ReadFlashModule(uint8_t port, void* buffer, uint32_t sectors);
int VC_GDP_GetErrorLog(uint8_t port, void* buffer, uint32_t sectors);
int VC_GDP_GetCodeBlockResult(uint8_t port, void* buffer, uint32_t sectors);
int VC_GDP_EraseSPI(uint8_t port, uint8_t parameter);
int VC_GDP_ReadSPI(uint8_t port, uint32_t offset, uint32_t length, void* buffer, uint32_t sectors);
int VC_GDP_WriteSPI(uint8_t port, uint32_t offset, uint32_t length, void* buffer, uint32_t sectors);
int VC_GDP_GetFlashParam(uint8_t port, uint8_t parameter3, uint8_t parameter4, void* sector);
int VC_GDP_Init(uint8_t port, void* parameters32Sectors);
// `result` is reply byte 1 when reply byte 0 is 1, else 0xFF.
int VC_GDP_FlashDiagnostic(uint8_t port, uint8_t testType, uint16_t parameter, uint8_t option, uint8_t* result);
int VC_TST_ReadBuffer(uint8_t port, uint8_t mode, uint32_t address, void* buffer, uint32_t sectors);
int VC_TST_WriteBuffer(uint8_t port, uint8_t mode, uint32_t address, void* buffer, uint32_t sectors);
int VC_GDP_DramDiagnostic(uint8_t port, void* buffer, uint32_t sectors);
int VC_GDP_Prog7(uint8_t port, uint8_t parameter2Bits, uint8_t parameter6Bits);
int VC_GDP_GetDefectTable(uint8_t port, void* buffer, uint32_t sectors);
int VC_GDP_TestRemapTable(uint8_t port, uint8_t parameter, void* buffer, uint32_t sectors);
int VC_SYS_SetDeviceInfo(uint8_t port, uint8_t parameter, const uint8_t info[SYS_DEVICE_INFO_SIZE]);
int VC_GDP_PreCheckCodeBlock(uint8_t port, uint8_t ucSearchtype, uint8_t ucCB_threshold);
int VC_GDP_InitDram(uint8_t port, void* sector);
int VC_SYS_ClearSmartAttr(uint8_t port);
int VC_GDP_NandSweep(uint8_t port, uint8_t parameter, void* buffer32Sectors);
int VC_GDP_NandSweepResult(uint8_t port, void* sector);
int Unlock_SYSFW(uint8_t port);
int VC_GDP_TestProgramTime(uint8_t port, uint8_t ucCh, uint8_t ucBank, uint16_t wBlockNo);
int VC_GDP_GetProgramTime(uint8_t port, void* buffer, uint32_t sectors);
// Builds the SMART sector from the settings, copies it into `sector` and
// writes it.
int VC_SYS_SetSmart(uint8_t port, void* sector);
int VC_GDP_GetThermal(uint8_t port, uint8_t parameter, void* buffer, uint32_t sectors);
int VC_SYS_EraseHeader(uint8_t port);
// Blanks the NULs of the 20-byte model at the start of `sector`, logs the
// sector and writes it.
int VC_SYS_SetKWString(uint8_t port, uint8_t* sector);
int VC_GDP_ScanResultBlk(uint8_t port);
int VC_GDP_GetResultBlk(uint8_t port, void* buffer, uint32_t sectors);
int VC_GDP_PrepareThermal(uint8_t port, void* buffer, uint32_t sectors);
int VC_GDP_CheckVID(uint8_t port, uint8_t parameter3, uint8_t parameter4, void* sector);
int VC_RDT_SortStatus(uint8_t port, uint8_t selector, void* buffer32Sectors);
int VC_GDP_InterfacePatternTest(uint8_t port, uint16_t parameter3, uint16_t parameter5, uint32_t loops, uint8_t mode,
                                void* buffer, uint32_t sectors);
int VC_GDP_GetInterfaceTestResult(uint8_t port, void* sector);
int VC_GDP_CheckM26N28(uint8_t port, uint16_t parameter);
int VC_GDP_GetM26N28Result(uint8_t port, void* buffer, uint32_t sectors);
int VC_GDP_CheckPower_ProgramBlock(uint8_t port, uint8_t ucCh, uint8_t ucBank, uint16_t wBlockNo);
int VC_GDP_CheckPower_ReadBlock(uint8_t port, uint8_t ucCh, uint8_t ucBank, uint16_t wBlockNo);
int VC_SYS_ReadTable(uint8_t port, uint8_t subCommand, uint8_t parameter, uint32_t value, void* buffer,
                     uint32_t sectors);
int VC_SYS_EraseAllData(uint8_t port);
int VC_SYS_ReadPage(uint8_t port, uint8_t ucChMap, uint8_t ucBank, uint16_t wBlockUnit, uint16_t wPageNo,
                    uint8_t bECCmode, uint8_t bScramble, uint32_t offset, void* buffer, uint32_t sectors);
