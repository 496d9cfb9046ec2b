/*
 * Encodes each vendor command as a block of opcode and parameters, and sends it with its data
 * phase through VC_ExecCmd. The small builders lay out the parameters that several commands share,
 * with multi-byte values big-endian, and the Send helpers turn the outcome into 1 for success or 2
 * for failure. The USB carrier sends bytes 0-11 only, so parameters from byte 12 on travel just on
 * the sector carrier. A few commands also take bytes from the settings, read at the moment of the
 * call.
 */
#include "QVLib/channel/VendorEncoders.h"

#include <cstring>
#include <iterator>

#include "base/Logger.h"
#include "QVLib/channel/AccessLog.h"
#include "QVLib/channel/PortChannel.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/VendorCmd.h"
#include "settings/ApIniState.h"
#include "settings/RDTParam.h"
#include "settings/Switches.h"

namespace {

// The choice matters only on the USB carrier; on the sector carrier both kinds produce the same
// header.
enum class Header { Full, SectorOnly };
constexpr int kRead = 1;
constexpr int kWrite = 0;

// A zeroed block of `size` bytes with its header. Sector-only opcodes leave
// bytes 0-2 zero on the USB carrier: the CDB then starts as TEST UNIT READY.
VendorCmdBlock NewBlock(uint8_t port, uint8_t opcode, Header header = Header::Full, size_t size = 12) {
  // The block starts zeroed, so a parameter byte that an encoder leaves alone goes out as 0. A
  // sector-only block on USB also reports opcode 0 in the command echo, since opcode() reads byte
  // 2.
  VendorCmdBlock block;
  block.size = size;
  const bool usb = OnUsbCarrier(port);
  if (header == Header::Full || !usb) {
    block.Put8(0, VENDOR_BLOCK_MARK);
    block.Put8(1, usb ? VENDOR_CARRIER_USB : VENDOR_CARRIER_SECTOR);
    block.Put8(2, opcode);
  }
  return block;
}

int Send(uint8_t port, int direction, const VendorCmdBlock& block, void* buffer, uint32_t sectors) {
  // Failure is 2 and not 0, so callers must compare with 1 instead of testing for non-zero.
  return VC_ExecCmd(port, direction, block, buffer, sectors) ? 1 : 2;
}

// With zero sectors the direction has no effect: the transport sends the command without a data
// phase. On the sector carrier, success means that the command sector was written.
int SendNoData(uint8_t port, const VendorCmdBlock& block) { return Send(port, kWrite, block, nullptr, 0); }

// Reads the one-sector reply into scratch space and drops it.
int SendDroppingReply(uint8_t port, const VendorCmdBlock& block) {
  // Needs no initial value: nothing reads it afterwards, but the command still has a one-sector
  // data phase that must be fetched.
  uint8_t scratch[SECTOR_SIZE];
  return Send(port, kRead, block, scratch, 1);
}

// Channel, bank, block, page, ECC mode, mode byte and option of the page commands.
VendorCmdBlock PageBlock(uint8_t port, uint8_t opcode, size_t size, uint8_t ucCh, uint8_t ucBank, uint16_t wBlockNo,
                         uint16_t wPageNo, uint8_t bECCmode, uint8_t mode, uint8_t option) {
  // These parameters fill the block up to byte 11, so both carriers deliver them. Block number
  // 0x0123 goes as 01 in byte 5 and 23 in byte 6. A caller that adds bytes from 12 on must pass a
  // size that covers them, because only `size` bytes are copied into the command sector.
  VendorCmdBlock block = NewBlock(port, opcode, Header::Full, size);
  block.Put8(3, ucCh);
  block.Put8(4, ucBank);
  block.Put16BE(5, wBlockNo);
  block.Put16BE(7, wPageNo);
  block.Put8(9, bECCmode);
  block.Put8(10, mode);
  block.Put8(11, option);
  return block;
}

VendorCmdBlock AddressBlock(uint8_t port, uint8_t opcode, uint8_t mode, uint32_t address) {
  VendorCmdBlock block = NewBlock(port, opcode);
  block.Put8(3, mode);
  // The address takes bytes 4-7, after the mode: 0x00A01000 goes as 00 A0 10 00.
  block.Put32BE(4, address);
  return block;
}

// Fills bytes 3-6 as PageBlock does, and leaves byte 7 onwards at zero for the caller to use.
VendorCmdBlock ChannelBankBlock(uint8_t port, uint8_t opcode, uint8_t ucCh, uint8_t ucBank, uint16_t wBlockNo) {
  VendorCmdBlock block = NewBlock(port, opcode);
  block.Put8(3, ucCh);
  block.Put8(4, ucBank);
  block.Put16BE(5, wBlockNo);
  return block;
}

// The length in bytes 7-10 is only a parameter for the controller. The data phase is sized by the
// `sectors` argument of the calling function, and nothing here compares the two.
VendorCmdBlock SpiBlock(uint8_t port, uint8_t opcode, uint32_t offset, uint32_t length) {
  VendorCmdBlock block = NewBlock(port, opcode, Header::SectorOnly);
  block.Put32BE(3, offset);
  block.Put32BE(7, length);
  return block;
}

VendorCmdBlock OneByteBlock(uint8_t port, uint8_t opcode, uint8_t value, Header header = Header::Full) {
  VendorCmdBlock block = NewBlock(port, opcode, header);
  block.Put8(3, value);
  return block;
}

void LogSector(const uint8_t* sector) {
  // Prints 32 rows of 16 bytes, so the caller must pass a full 512-byte sector.
  for (size_t row = 0; row < SECTOR_SIZE; row += 16) {
    const uint8_t* b = sector + row;
    MptDbgPrint("%08X - %02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X \n",
                static_cast<unsigned>(row), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                b[12], b[13], b[14], b[15]);
  }
}

}  // namespace

int VC_JumpToPRAM(uint8_t port) { return SendNoData(port, NewBlock(port, OP_JUMP_TO_PRAM)); }

int VC_JumpToLoader(uint8_t port, uint8_t ucEvent) {
  return SendNoData(port, OneByteBlock(port, OP_JUMP_TO_LOADER, ucEvent));
}

int VC_ReadReg(uint8_t port, uint32_t address, uint8_t* value) {
  VendorCmdBlock block = NewBlock(port, OP_READ_REG);
  // The address starts at byte 3 here, since this command has no mode byte as AddressBlock does.
  block.Put32BE(3, address);
  uint8_t reply[SECTOR_SIZE] = {};
  const int result = Send(port, kRead, block, reply, 1);
  // The register is the first reply byte. On failure *value keeps what it held, and a null `value`
  // just drops the reading.
  if (result == 1 && value) *value = reply[0];
  return result;
}

// The buffer must hold sectors * 512 bytes. If the command sector itself fails on the sector
// carrier, no read is issued and the buffer keeps its old contents; a read that fails in the
// transport leaves zeros.
int VC_ReadMem(uint8_t port, uint8_t mode, uint32_t address, void* buffer, uint32_t sectors) {
  return Send(port, kRead, AddressBlock(port, OP_READ_MEM, mode, address), buffer, sectors);
}

int VC_WriteMem(uint8_t port, uint8_t mode, uint32_t address, void* buffer, uint32_t sectors) {
  return Send(port, kWrite, AddressBlock(port, OP_WRITE_MEM, mode, address), buffer, sectors);
}

int VC_ReadFlashID(uint8_t port, uint8_t ucCh, uint8_t ucBank, uint8_t address, uint8_t option, void* buffer,
                   uint32_t sectors) {
  // Channel and bank sit where the page commands have them, but bytes 5 and 6 are two separate
  // one-byte parameters instead of a block number.
  VendorCmdBlock block = NewBlock(port, OP_READ_FLASH_ID);
  block.Put8(3, ucCh);
  block.Put8(4, ucBank);
  block.Put8(5, address);
  block.Put8(6, option);
  return Send(port, kRead, block, buffer, sectors);
}

int VC_ReadPage(uint8_t port, uint8_t ucCh, uint8_t ucBank, uint16_t wBlockNo, uint16_t wPageNo, uint8_t bECCmode,
                uint8_t mode, void* buffer, uint32_t sectors, uint8_t option, uint32_t value) {
  VendorCmdBlock block = PageBlock(port, OP_READ_PAGE, 16, ucCh, ucBank, wBlockNo, wPageNo, bECCmode, mode, option);
  // Size 16 makes room for `value` in bytes 12-15, which only the sector carrier delivers.
  block.Put32BE(12, value);
  return Send(port, kRead, block, buffer, sectors);
}

// Same layout as VC_ReadPage; the opcode alone differs, so a change to one layout usually has to
// be weighed for the other.
int VC_ReadPageRaw(uint8_t port, uint8_t ucCh, uint8_t ucBank, uint16_t wBlockNo, uint16_t wPageNo, uint8_t bECCmode,
                   uint8_t mode, void* buffer, uint32_t sectors, uint8_t option, uint32_t value) {
  VendorCmdBlock block =
      PageBlock(port, OP_READ_PAGE_RAW, 16, ucCh, ucBank, wBlockNo, wPageNo, bECCmode, mode, option);
  block.Put32BE(12, value);
  return Send(port, kRead, block, buffer, sectors);
}

int VC_WritePage(uint8_t port, uint8_t ucCh, uint8_t ucBank, uint16_t wBlockNo, uint16_t wPageNo, uint8_t bECCmode,
                 uint8_t mode, void* buffer, uint32_t sectors, uint8_t option, uint32_t offset, uint8_t bitmap) {
  // Size 17 covers the offset in bytes 12-15 and the bitmap in byte 16. With 16, the bitmap would
  // be cut from the command sector.
  VendorCmdBlock block = PageBlock(port, OP_WRITE_PAGE, 17, ucCh, ucBank, wBlockNo, wPageNo, bECCmode, mode, option);
  block.Put32BE(12, offset);
  block.Put8(16, bitmap);
  return Send(port, kWrite, block, buffer, sectors);
}

int VC_ReadPageByCh(uint8_t port, uint8_t ucCh, uint8_t ucBank, uint16_t wBlockNo, uint16_t wPageNo,
                    uint8_t bECCmode, uint8_t mode, void* buffer, uint32_t sectors, uint8_t option) {
  VendorCmdBlock block =
      PageBlock(port, OP_READ_PAGE_BY_CH, 16, ucCh, ucBank, wBlockNo, wPageNo, bECCmode, mode, option);
  // The offset follows from the channel, 32768 bytes apart: channel 3 gives 98304, sent as 00 01
  // 80 00.
  block.Put32BE(12, uint32_t{ucCh} * 32768);
  return Send(port, kRead, block, buffer, sectors);
}

// The two options are numbered by their byte in the block, and option8 comes first in the argument
// list. Swapping them at a call would compile without complaint.
int VC_EraseBlock(uint8_t port, uint8_t ucCh, uint8_t ucBank, uint16_t wBlockNo, uint8_t option8, uint8_t option7) {
  VendorCmdBlock block = ChannelBankBlock(port, OP_ERASE_BLOCK, ucCh, ucBank, wBlockNo);
  block.Put8(7, option7);
  block.Put8(8, option8);
  return SendNoData(port, block);
}

int VC_SetPLD(uint8_t port, uint8_t option) { return SendNoData(port, OneByteBlock(port, OP_SET_PLD, option)); }

// Fetches a status whose place depends on the carrier. Besides 1 and 2 it can return 3, for a
// reply that arrived without the expected mark. Either output pointer may be null.
int VC_GDP_GetReturn(uint8_t port, uint8_t* status, uint8_t* second) {
  MptDbgPrint("VC GDP_GetReturn\r\n");
  uint8_t reply[SECTOR_SIZE] = {};
  if (Send(port, kRead, NewBlock(port, OP_GDP_GET_RETURN), reply, 1) != 1) return 2;
  // The USB reply has its status in byte 0 and no mark to check; `second` is left untouched, so
  // callers must not rely on it here.
  if (OnUsbCarrier(port)) {
    if (status) *status = reply[0];
    return 1;
  }
  // On the sector carrier the reply starts with 0xE5 and the status follows: E5 00 02 gives status
  // 0 and second 2. Without the mark both outputs keep their old values.
  if (reply[0] != VENDOR_CARRIER_SECTOR) return 3;
  if (status) *status = reply[1];
  if (second) *second = reply[2];
  return 1;
}

// Has a one-sector reply to collect, unlike VC_GDP_Prog3, which has no data phase at all.
int VC_GDP_Prog2(uint8_t port, uint8_t flags) {
  return SendDroppingReply(port, OneByteBlock(port, OP_GDP_PROG2, flags));
}

int VC_GDP_Prog3(uint8_t port, uint8_t parameter) {
  return SendNoData(port, OneByteBlock(port, OP_GDP_PROG3, parameter));
}

int VC_GDP_ReadFlashModule(uint8_t port, void* buffer, uint32_t sectors) {
  VendorCmdBlock block = NewBlock(port, OP_GDP_READ_FLASH_MODULE);
  // Both bytes are settings and not arguments, so the same call can send a different block after
  // the settings change.
  block.Put8(3, AP_INIState.bCheckUNIC);
  block.Put8(4, IsAutoDetect.load());
  return Send(port, kRead, block, buffer, sectors);
}

int VC_GDP_GetErrorLog(uint8_t port, void* buffer, uint32_t sectors) {
  return Send(port, kRead, NewBlock(port, OP_GDP_GET_ERROR_LOG), buffer, sectors);
}

int VC_GDP_GetCodeBlockResult(uint8_t port, void* buffer, uint32_t sectors) {
  return Send(port, kRead, NewBlock(port, OP_GDP_GET_CODE_BLOCK_RESULT), buffer, sectors);
}

int VC_GDP_EraseSPI(uint8_t port, uint8_t parameter) {
  return SendDroppingReply(port, OneByteBlock(port, OP_GDP_ERASE_SPI, parameter, Header::SectorOnly));
}

// `length` tells the controller how much is wanted, while `sectors` sets what is transferred and
// how large the buffer must be.
int VC_GDP_ReadSPI(uint8_t port, uint32_t offset, uint32_t length, void* buffer, uint32_t sectors) {
  return Send(port, kRead, SpiBlock(port, OP_GDP_READ_SPI, offset, length), buffer, sectors);
}

int VC_GDP_WriteSPI(uint8_t port, uint32_t offset, uint32_t length, void* buffer, uint32_t sectors) {
  return Send(port, kWrite, SpiBlock(port, OP_GDP_WRITE_SPI, offset, length), buffer, sectors);
}

int VC_GDP_GetFlashParam(uint8_t port, uint8_t parameter3, uint8_t parameter4, void* sector) {
  VendorCmdBlock block = OneByteBlock(port, OP_GDP_GET_FLASH_PARAM, parameter3);
  block.Put8(4, parameter4);
  return Send(port, kRead, block, sector, 1);
}

int VC_GDP_Init(uint8_t port, void* parameters32Sectors) {
  // The data phase is fixed at 32 sectors, so the caller's buffer must hold 16384 bytes.
  return Send(port, kWrite, NewBlock(port, OP_GDP_INIT), parameters32Sectors, 32);
}

// The return value covers the transfer only; the outcome of the test is in *result. A caller needs
// both, since 1 can come together with a result of 0xFF.
int VC_GDP_FlashDiagnostic(uint8_t port, uint8_t testType, uint16_t parameter, uint8_t option, uint8_t* result) {
  VendorCmdBlock block = OneByteBlock(port, OP_GDP_FLASH_DIAGNOSTIC, testType);
  block.Put16BE(4, parameter);
  block.Put8(6, option);
  uint8_t reply[SECTOR_SIZE] = {};
  const int sent = Send(port, kRead, block, reply, 1);
  // The second byte counts only when the first is 1: a reply of 01 05 gives 5, and 00 05 gives
  // 0xFF. After a failed transfer *result is not written.
  if (sent == 1 && result) *result = reply[0] == 1 ? reply[1] : 0xFF;
  return sent;
}

int VC_TST_ReadBuffer(uint8_t port, uint8_t mode, uint32_t address, void* buffer, uint32_t sectors) {
  return Send(port, kRead, AddressBlock(port, OP_TST_READ_BUFFER, mode, address), buffer, sectors);
}

int VC_TST_WriteBuffer(uint8_t port, uint8_t mode, uint32_t address, void* buffer, uint32_t sectors) {
  return Send(port, kWrite, AddressBlock(port, OP_TST_WRITE_BUFFER, mode, address), buffer, sectors);
}

int VC_GDP_DramDiagnostic(uint8_t port, void* buffer, uint32_t sectors) {
  return Send(port, kRead, NewBlock(port, OP_GDP_DRAM_DIAGNOSTIC), buffer, sectors);
}

int VC_GDP_Prog7(uint8_t port, uint8_t parameter2Bits, uint8_t parameter6Bits) {
  VendorCmdBlock block = NewBlock(port, OP_GDP_PROG7);
  // On the USB carrier both parameters stay zero whatever the caller passes. On the sector carrier
  // they are cut to 2 and 6 bits, so 0x07 goes as 0x03 and 0x7F as 0x3F.
  if (!OnUsbCarrier(port)) {
    block.Put8(3, parameter2Bits & 0x03);
    block.Put8(4, parameter6Bits & 0x3F);
  }
  return SendDroppingReply(port, block);
}

int VC_GDP_GetDefectTable(uint8_t port, void* buffer, uint32_t sectors) {
  return Send(port, kRead, NewBlock(port, OP_GDP_GET_DEFECT_TABLE, Header::SectorOnly), buffer, sectors);
}

int VC_GDP_TestRemapTable(uint8_t port, uint8_t parameter, void* buffer, uint32_t sectors) {
  return Send(port, kWrite, OneByteBlock(port, OP_GDP_TEST_REMAP_TABLE, parameter), buffer, sectors);
}

int VC_SYS_SetDeviceInfo(uint8_t port, uint8_t parameter, const uint8_t info[SYS_DEVICE_INFO_SIZE]) {
  MptDbgPrint("SetDeviceInfo Port(%d)\n", port);
  // Takes the largest block, 80 bytes, because the device information travels inside the block and
  // not in a data phase.
  VendorCmdBlock block = NewBlock(port, OP_SYS_SET_DEVICE_INFO, Header::SectorOnly, VendorCmdBlock::kMaxSize);
  block.Put8(3, parameter);
  // The information starts at byte 4, which leaves it 76 bytes: SYS_DEVICE_INFO_SIZE must not
  // exceed that, or the copy would run past the block.
  std::memcpy(block.bytes + 4, info, SYS_DEVICE_INFO_SIZE);
  return SendNoData(port, block);
}

int VC_GDP_PreCheckCodeBlock(uint8_t port, uint8_t ucSearchtype, uint8_t ucCB_threshold) {
  MptDbgPrint("################ VC_GDP_PreCheckCodeBlock   ucSearchtype = %d, ucCB_threshold = %d \n ", ucSearchtype,
              ucCB_threshold);
  VendorCmdBlock block = OneByteBlock(port, OP_GDP_PRECHECK_CODE_BLOCK, ucSearchtype, Header::SectorOnly);
  block.Put8(4, ucCB_threshold);
  // The loop setting comes from the INI state; only the search type and the threshold are the
  // caller's.
  block.Put8(5, AP_INIState.bCheckCBLoop);
  return SendDroppingReply(port, block);
}

int VC_GDP_InitDram(uint8_t port, void* sector) {
  return Send(port, kWrite, NewBlock(port, OP_GDP_INIT_DRAM, Header::SectorOnly), sector, 1);
}

int VC_SYS_ClearSmartAttr(uint8_t port) {
  MptDbgPrint("ClearSmartAttr Port(%d)\n", port);
  return SendNoData(port, NewBlock(port, OP_SYS_CLEAR_SMART_ATTR, Header::SectorOnly));
}

int VC_GDP_NandSweep(uint8_t port, uint8_t parameter, void* buffer32Sectors) {
  VendorCmdBlock block = NewBlock(port, OP_GDP_NAND_SWEEP, Header::SectorOnly);
  // The parameter reaches the sector carrier only; on USB byte 3 stays zero. The data phase is 32
  // sectors, or 16384 bytes, on both.
  if (!OnUsbCarrier(port)) block.Put8(3, parameter);
  return Send(port, kWrite, block, buffer32Sectors, 32);
}

int VC_GDP_NandSweepResult(uint8_t port, void* sector) {
  return Send(port, kRead, NewBlock(port, OP_GDP_NAND_SWEEP_RESULT, Header::SectorOnly), sector, 1);
}

int Unlock_SYSFW(uint8_t port) {
  MptDbgPrint("Unlock_SYSFW Port(%d)\n", port + 1);
  return SendNoData(port, NewBlock(port, OP_UNLOCK_SYSFW, Header::SectorOnly));
}

int VC_GDP_TestProgramTime(uint8_t port, uint8_t ucCh, uint8_t ucBank, uint16_t wBlockNo) {
  // The opcode itself depends on the carrier here and in VC_GDP_GetProgramTime, so both functions
  // must choose by the same test.
  const uint8_t opcode = OnUsbCarrier(port) ? OP_GDP_TEST_PROGRAM_TIME_USB : OP_GDP_TEST_PROGRAM_TIME_SECTOR;
  return SendDroppingReply(port, ChannelBankBlock(port, opcode, ucCh, ucBank, wBlockNo));
}

int VC_GDP_GetProgramTime(uint8_t port, void* buffer, uint32_t sectors) {
  const uint8_t opcode = OnUsbCarrier(port) ? OP_GDP_GET_PROGRAM_TIME_USB : OP_GDP_GET_PROGRAM_TIME_SECTOR;
  return Send(port, kRead, NewBlock(port, opcode), buffer, sectors);
}

// Builds the sector from the INI settings alone. `sector` is purely an output: it receives a copy
// of what is sent, and its earlier contents are ignored.
int VC_SYS_SetSmart(uint8_t port, void* sector) {
  // Ten 64-bit little-endian values after the bitmap; their high halves stay 0.
  const uint32_t values[] = {AP_INIState.dwSmart_0C_Value, AP_INIState.dwSmart_C0_Value, AP_INIState.dwSmart_09_Value,
                             AP_INIState.dwSmart_E9_Value, AP_INIState.dwSmart_EA_Value, AP_INIState.dwSmart_F1_Value,
                             AP_INIState.dwSmart_F2_Value, AP_INIState.dwSmart_A8_Value, AP_INIState.dwSmart_B1_Value,
                             AP_INIState.dwSmart_05_Value};
  uint8_t smart[SECTOR_SIZE] = {};
  // The bitmap takes bytes 0-3 and bytes 4-7 stay zero, so the values start on an 8-byte boundary.
  PutLE32(smart, AP_INIState.dwSmartbitmap);
  // The order of `values` fixes the layout: the first value lands at byte 8, the tenth at byte 80,
  // and the bytes from 88 on stay zero. Inserting a value would move all those after it.
  for (size_t i = 0; i < std::size(values); ++i) PutLE32(smart + 8 + 8 * i, values[i]);
  // Copied before sending, so the caller sees the sector even when the command fails. The buffer
  // must hold 512 bytes.
  std::memcpy(sector, smart, SECTOR_SIZE);
  return Send(port, kWrite, NewBlock(port, OP_SYS_SET_SMART, Header::SectorOnly), smart, 1);
}

int VC_GDP_GetThermal(uint8_t port, uint8_t parameter, void* buffer, uint32_t sectors) {
  return Send(port, kRead, OneByteBlock(port, OP_GDP_GET_THERMAL, parameter), buffer, sectors);
}

int VC_SYS_EraseHeader(uint8_t port) {
  return SendNoData(port, NewBlock(port, OP_SYS_ERASE_HEADER, Header::SectorOnly));
}

int VC_SYS_SetKWString(uint8_t port, uint8_t* sector) {
  MptDbgPrint("VC_SYS SetKWString Port(%d)\n", port);
  constexpr size_t kModelLength = 20;
  // Pads the model field in the caller's own buffer: zero bytes among the first 20 become spaces,
  // so "ABC" followed by 17 zeros ends as "ABC" and 17 spaces. Bytes from 20 on are left as they
  // are.
  for (size_t i = 0; i < kModelLength; ++i)
    if (sector[i] == 0) sector[i] = ' ';
  // Logged after the padding, so the dump shows the bytes that are sent.
  LogSector(sector);
  return Send(port, kWrite, NewBlock(port, OP_SYS_SET_KW_STRING, Header::SectorOnly), sector, 1);
}

int VC_GDP_ScanResultBlk(uint8_t port) {
  MptDbgPrint("VC GDP_ScanResultBlk\r\n");
  // The search range is taken from the RDT parameters at the time of the call.
  return SendDroppingReply(port, OneByteBlock(port, OP_GDP_SCAN_RESULT_BLK, AP_RDT_Param.RDTSearchRange));
}

int VC_GDP_GetResultBlk(uint8_t port, void* buffer, uint32_t sectors) {
  MptDbgPrint("VC GDP_GetResultBlk\r\n");
  return Send(port, kRead, NewBlock(port, OP_GDP_GET_RESULT_BLK), buffer, sectors);
}

int VC_GDP_PrepareThermal(uint8_t port, void* buffer, uint32_t sectors) {
  return Send(port, kRead, NewBlock(port, OP_GDP_PREPARE_THERMAL), buffer, sectors);
}

int VC_GDP_CheckVID(uint8_t port, uint8_t parameter3, uint8_t parameter4, void* sector) {
  VendorCmdBlock block = OneByteBlock(port, OP_GDP_CHECK_VID, parameter3, Header::SectorOnly);
  block.Put8(4, parameter4);
  return Send(port, kRead, block, sector, 1);
}

int VC_RDT_SortStatus(uint8_t port, uint8_t selector, void* buffer32Sectors) {
  // Byte 3 comes from the RDT parameters and byte 4 from the caller. The reply is always asked for
  // as 32 sectors, so the buffer must hold 16384 bytes.
  VendorCmdBlock block = OneByteBlock(port, OP_RDT_SORT_STATUS, AP_RDT_Param.RDTStop, Header::SectorOnly);
  block.Put8(4, selector);
  return Send(port, kRead, block, buffer32Sectors, 32);
}

int VC_GDP_InterfacePatternTest(uint8_t port, uint16_t parameter3, uint16_t parameter5, uint32_t loops, uint8_t mode,
                                void* buffer, uint32_t sectors) {
  // Size 16 is needed for the constant in bytes 12-13; bytes 14-15 stay zero.
  VendorCmdBlock block = NewBlock(port, OP_GDP_INTERFACE_PATTERN_TEST, Header::SectorOnly, 16);
  block.Put16BE(3, parameter3);
  block.Put16BE(5, parameter5);
  // The loop count spans bytes 7-10, directly between parameter5 in bytes 5-6 and the mode in byte
  // 11.
  block.Put32BE(7, loops);
  block.Put8(11, mode);
  block.Put16BE(12, 0x0080);
  return Send(port, kWrite, block, buffer, sectors);
}

int VC_GDP_GetInterfaceTestResult(uint8_t port, void* sector) {
  return Send(port, kRead, NewBlock(port, OP_GDP_GET_INTERFACE_TEST_RESULT, Header::SectorOnly), sector, 1);
}

int VC_GDP_CheckM26N28(uint8_t port, uint16_t parameter) {
  VendorCmdBlock block = NewBlock(port, OP_GDP_CHECK_M26N28);
  block.Put16BE(3, parameter);
  return SendDroppingReply(port, block);
}

int VC_GDP_GetM26N28Result(uint8_t port, void* buffer, uint32_t sectors) {
  return Send(port, kRead, NewBlock(port, OP_GDP_GET_M26N28_RESULT), buffer, sectors);
}

int VC_GDP_CheckPower_ProgramBlock(uint8_t port, uint8_t ucCh, uint8_t ucBank, uint16_t wBlockNo) {
  return SendDroppingReply(port, ChannelBankBlock(port, OP_GDP_CHECK_POWER_PROGRAM_BLOCK, ucCh, ucBank, wBlockNo));
}

// Same block as VC_GDP_CheckPower_ProgramBlock but for the opcode. In both, the reply sector is
// dropped, so the return value tells only whether the transfer worked.
int VC_GDP_CheckPower_ReadBlock(uint8_t port, uint8_t ucCh, uint8_t ucBank, uint16_t wBlockNo) {
  return SendDroppingReply(port, ChannelBankBlock(port, OP_GDP_CHECK_POWER_READ_BLOCK, ucCh, ucBank, wBlockNo));
}

int VC_SYS_ReadTable(uint8_t port, uint8_t subCommand, uint8_t parameter, uint32_t value, void* buffer,
                     uint32_t sectors) {
  VendorCmdBlock block = NewBlock(port, OP_SYS_READ_TABLE, Header::SectorOnly, 16);
  block.Put8(3, subCommand);
  block.Put8(4, parameter);
  // Bytes 5-11 stay zero between the parameter and the value, so the value begins at byte 12 as it
  // does in the page commands.
  block.Put32BE(12, value);
  return Send(port, kRead, block, buffer, sectors);
}

int VC_SYS_EraseAllData(uint8_t port) {
  return SendNoData(port, NewBlock(port, OP_SYS_ERASE_ALL_DATA, Header::SectorOnly));
}

int VC_SYS_ReadPage(uint8_t port, uint8_t ucChMap, uint8_t ucBank, uint16_t wBlockUnit, uint16_t wPageNo,
                    uint8_t bECCmode, uint8_t bScramble, uint32_t offset, void* buffer, uint32_t sectors) {
  // Repeats PageBlock's layout by hand because it needs the sector-only header. Byte 11, the
  // option byte there, stays zero here.
  VendorCmdBlock block = NewBlock(port, OP_SYS_READ_PAGE, Header::SectorOnly, 16);
  block.Put8(3, ucChMap);
  block.Put8(4, ucBank);
  block.Put16BE(5, wBlockUnit);
  block.Put16BE(7, wPageNo);
  block.Put8(9, bECCmode);
  block.Put8(10, bScramble);
  block.Put32BE(12, offset);
  return Send(port, kRead, block, buffer, sectors);
}
