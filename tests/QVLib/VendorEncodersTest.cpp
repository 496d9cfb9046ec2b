/*
 * Checks the vendor commands byte by byte on their two ways to the drive. Over USB the command
 * block travels as the CDB itself, together with its data. On the other carrier a 512-byte command
 * sector goes first and the data phase, if there is one, follows as a second command. One table
 * lists each encoder call with its expected bytes, and both carrier tests build their expectations
 * from it. The remaining tests cover failures, size limits, the choice of command set, the
 * decoding of replies and two sectors whose content is prepared before sending. In all of them 1
 * is the return value for success.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FakeDevice.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/channel/VendorEncoders.h"

namespace {

using Bytes = std::vector<uint8_t>;
using platform::Direction;
constexpr uint8_t kPort = 5;
// Shared by the table's rows and sized for the longest data phase among them, 32 sectors.
uint8_t gBuf[32 * 512];

// One encoder call and what it must put on the wire. A new encoder needs just a new row here to be
// run over USB and in each sector command set.
struct EncoderCase {
  const char* name;
  // Takes the port and returns the encoder's result; the call's other arguments are fixed in the
  // row.
  std::function<int(uint8_t)> send;
  // Kept apart from the sector opcode because the two can differ: GDP_TestProgramTime is 0x43 over
  // USB and 0x50 in the sector.
  uint8_t usbOpcode;
  uint8_t sectorOpcode;
  // When set, the first three CDB bytes stay zero over USB, though the parameters are still laid
  // down from byte 3.
  bool sectorOnly;
  Bytes params;  // block bytes from 3 on, as the sector carrier carries them
  Direction dir;
  // Zero means no data phase, so the sector carrier then sends one command instead of two.
  uint32_t sectors;
  // Left unset it means the same bytes as above; an empty vector means that USB carries no
  // parameters at all.
  std::optional<Bytes> usbParams = std::nullopt;  // when the USB carrier carries others
};

// Each byte differs from its neighbours, so a shifted or dropped one shows up in the comparison.
// The row calls this inside the encoder's argument list, where the temporary vector lives until
// the encoder returns.
Bytes DeviceInfo() {
  Bytes info(SYS_DEVICE_INFO_SIZE);
  for (size_t i = 0; i < info.size(); ++i) info[i] = static_cast<uint8_t>(i + 1);
  return info;
}

// The first argument is taken by value, so appending changes a copy.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Direction In = Direction::FromDevice;
const Direction Out = Direction::ToDevice;
const Direction None = Direction::None;

// Builds the table afresh on each call. Numbers wider than a byte are expected high byte first:
// 0x0123 becomes 01 23 and the SPI address 0x10000 becomes 00 01 00 00. The order of bytes need
// not follow the order of arguments: VC_EraseBlock(p, 1, 2, 0x0123, 4, 5) ends with 5, 4.
std::vector<EncoderCase> Cases() {
  // The lambdas copy this pointer, since they run after the function has returned and a reference
  // to the local would dangle.
  uint8_t* b = gBuf;
  // Static, so the lambdas can use it without capturing it and its address stays valid when they
  // run later.
  static uint8_t byteOut;
  // Some expected bytes come from no argument. GDP_PreCheckCodeBlock is called with 1 and 2 but
  // carries 1, 2, 3, the last from SetCarriedSettings. GDP_Prog7 narrows 0x07 and 0xFF to 0x03 and
  // 0x3F, and does so for the sector alone, as its USB form has no parameters. Opcodes are not
  // unique: 0x42 is listed as a read of one sector and as a command without data, so a row is told
  // apart by its name.
  return {
      {"JumpToPRAM", [](uint8_t p) { return VC_JumpToPRAM(p); }, 0x82, 0x82, false, {}, None, 0},
      {"JumpToLoader", [](uint8_t p) { return VC_JumpToLoader(p, 3); }, 0x83, 0x83, false, {3}, None, 0},
      {"ReadReg", [](uint8_t p) { return VC_ReadReg(p, 0x12345678, &byteOut); }, 0x84, 0x84, false,
       {0x12, 0x34, 0x56, 0x78}, In, 1},
      {"ReadMem", [b](uint8_t p) { return VC_ReadMem(p, 1, 0xE0000000, b, 2); }, 0x86, 0x86, false,
       {1, 0xE0, 0, 0, 0}, In, 2},
      {"WriteMem", [b](uint8_t p) { return VC_WriteMem(p, 2, 0x20001000, b, 3); }, 0x87, 0x87, false,
       {2, 0x20, 0x00, 0x10, 0x00}, Out, 3},
      {"ReadFlashID", [b](uint8_t p) { return VC_ReadFlashID(p, 1, 2, 0x90, 5, b, 1); }, 0x88, 0x88, false,
       {1, 2, 0x90, 5}, In, 1},
      {"ReadPage", [b](uint8_t p) { return VC_ReadPage(p, 1, 2, 0x0123, 0x0456, 7, 8, b, 4, 9, 0xA1B2C3D4); }, 0x89,
       0x89, false, {1, 2, 0x01, 0x23, 0x04, 0x56, 7, 8, 9, 0xA1, 0xB2, 0xC3, 0xD4}, In, 4},
      {"ReadPageRaw", [b](uint8_t p) { return VC_ReadPageRaw(p, 1, 2, 0x0123, 0x0456, 7, 8, b, 4, 9, 0); }, 0x0D,
       0x0D, false, {1, 2, 0x01, 0x23, 0x04, 0x56, 7, 8, 9, 0, 0, 0, 0}, In, 4},
      {"WritePage",
       [b](uint8_t p) { return VC_WritePage(p, 1, 2, 0x0123, 0x0456, 7, 8, b, 2, 9, 0x4000, 0x0F); }, 0x8A, 0x8A,
       false, {1, 2, 0x01, 0x23, 0x04, 0x56, 7, 8, 9, 0x00, 0x00, 0x40, 0x00, 0x0F}, Out, 2},
      {"ReadPageByCh", [b](uint8_t p) { return VC_ReadPageByCh(p, 3, 2, 0x0123, 0x0456, 7, 8, b, 1, 9); }, 0x09,
       0x09, false, {3, 2, 0x01, 0x23, 0x04, 0x56, 7, 8, 9, 0x00, 0x01, 0x80, 0x00}, In, 1},
      {"EraseBlock", [](uint8_t p) { return VC_EraseBlock(p, 1, 2, 0x0123, 4, 5); }, 0x8B, 0x8B, false,
       {1, 2, 0x01, 0x23, 5, 4}, None, 0},
      {"SetPLD", [](uint8_t p) { return VC_SetPLD(p, 1); }, 0x39, 0x39, false, {1}, None, 0},
      {"GDP_GetReturn", [](uint8_t p) { return VC_GDP_GetReturn(p, &byteOut, &byteOut); }, 0x00, 0x00, false, {},
       In, 1},
      {"GDP_Prog2", [](uint8_t p) { return VC_GDP_Prog2(p, 0x5A); }, 0x02, 0x02, false, {0x5A}, In, 1},
      {"GDP_Prog3", [](uint8_t p) { return VC_GDP_Prog3(p, 0x33); }, 0x03, 0x03, false, {0x33}, None, 0},
      {"GDP_ReadFlashModule", [b](uint8_t p) { return VC_GDP_ReadFlashModule(p, b, 2); }, 0x05, 0x05, false, {1, 1},
       In, 2},
      {"GDP_GetErrorLog", [b](uint8_t p) { return VC_GDP_GetErrorLog(p, b, 4); }, 0x06, 0x06, false, {}, In, 4},
      {"GDP_GetCodeBlockResult", [b](uint8_t p) { return VC_GDP_GetCodeBlockResult(p, b, 1); }, 0x07, 0x07, false,
       {}, In, 1},
      {"GDP_EraseSPI", [](uint8_t p) { return VC_GDP_EraseSPI(p, 2); }, 0x0A, 0x0A, true, {2}, In, 1},
      {"GDP_ReadSPI", [b](uint8_t p) { return VC_GDP_ReadSPI(p, 0x10000, 0x2000, b, 16); }, 0x0B, 0x0B, true,
       {0, 1, 0, 0, 0, 0, 0x20, 0}, In, 16},
      {"GDP_WriteSPI", [b](uint8_t p) { return VC_GDP_WriteSPI(p, 0x10000, 0x2000, b, 16); }, 0x0C, 0x0C, true,
       {0, 1, 0, 0, 0, 0, 0x20, 0}, Out, 16},
      {"GDP_GetFlashParam", [b](uint8_t p) { return VC_GDP_GetFlashParam(p, 3, 4, b); }, 0x10, 0x10, false, {3, 4},
       In, 1},
      {"GDP_Init", [b](uint8_t p) { return VC_GDP_Init(p, b); }, 0x11, 0x11, false, {}, Out, 32},
      {"GDP_FlashDiagnostic", [](uint8_t p) { return VC_GDP_FlashDiagnostic(p, 2, 0x1234, 6, &byteOut); }, 0x21,
       0x21, false, {2, 0x12, 0x34, 6}, In, 1},
      {"TST_ReadBuffer", [b](uint8_t p) { return VC_TST_ReadBuffer(p, 1, 0x40000000, b, 1); }, 0x23, 0x23, false,
       {1, 0x40, 0, 0, 0}, In, 1},
      {"TST_WriteBuffer", [b](uint8_t p) { return VC_TST_WriteBuffer(p, 1, 0x40000000, b, 1); }, 0x24, 0x24, false,
       {1, 0x40, 0, 0, 0}, Out, 1},
      {"GDP_DramDiagnostic", [b](uint8_t p) { return VC_GDP_DramDiagnostic(p, b, 2); }, 0x25, 0x25, false, {}, In, 2},
      {"GDP_Prog7", [](uint8_t p) { return VC_GDP_Prog7(p, 0x07, 0xFF); }, 0x27, 0x27, false, {0x03, 0x3F}, In, 1,
       Bytes{}},
      {"GDP_GetDefectTable", [b](uint8_t p) { return VC_GDP_GetDefectTable(p, b, 8); }, 0x31, 0x31, true, {}, In, 8},
      {"GDP_TestRemapTable", [b](uint8_t p) { return VC_GDP_TestRemapTable(p, 5, b, 4); }, 0x32, 0x32, false, {5},
       Out, 4},
      {"SYS_SetDeviceInfo", [](uint8_t p) { return VC_SYS_SetDeviceInfo(p, 0x11, DeviceInfo().data()); }, 0x33, 0x33,
       true, Concat({0x11}, DeviceInfo()), None, 0},
      {"GDP_PreCheckCodeBlock", [](uint8_t p) { return VC_GDP_PreCheckCodeBlock(p, 1, 2); }, 0x3A, 0x3A, true,
       {1, 2, 3}, In, 1},
      {"GDP_InitDram", [b](uint8_t p) { return VC_GDP_InitDram(p, b); }, 0x3D, 0x3D, true, {}, Out, 1},
      {"SYS_ClearSmartAttr", [](uint8_t p) { return VC_SYS_ClearSmartAttr(p); }, 0x40, 0x40, true, {}, None, 0},
      {"GDP_NandSweep", [b](uint8_t p) { return VC_GDP_NandSweep(p, 0x21, b); }, 0x41, 0x41, true, {0x21}, Out, 32,
       Bytes{}},
      {"GDP_NandSweepResult", [b](uint8_t p) { return VC_GDP_NandSweepResult(p, b); }, 0x42, 0x42, true, {}, In, 1},
      {"Unlock_SYSFW", [](uint8_t p) { return Unlock_SYSFW(p); }, 0x42, 0x42, true, {}, None, 0},
      {"GDP_TestProgramTime", [](uint8_t p) { return VC_GDP_TestProgramTime(p, 1, 2, 0x0123); }, 0x43, 0x50, false,
       {1, 2, 0x01, 0x23}, In, 1},
      {"GDP_GetProgramTime", [b](uint8_t p) { return VC_GDP_GetProgramTime(p, b, 2); }, 0x44, 0x51, false, {}, In, 2},
      {"SYS_SetSmart", [b](uint8_t p) { return VC_SYS_SetSmart(p, b); }, 0x44, 0x44, true, {}, Out, 1},
      {"GDP_GetThermal", [b](uint8_t p) { return VC_GDP_GetThermal(p, 1, b, 1); }, 0x45, 0x45, false, {1}, In, 1},
      {"SYS_EraseHeader", [](uint8_t p) { return VC_SYS_EraseHeader(p); }, 0x45, 0x45, true, {}, None, 0},
      {"SYS_SetKWString", [b](uint8_t p) { return VC_SYS_SetKWString(p, b); }, 0x46, 0x46, true, {}, Out, 1},
      {"GDP_ScanResultBlk", [](uint8_t p) { return VC_GDP_ScanResultBlk(p); }, 0x47, 0x47, false, {10}, In, 1},
      {"GDP_GetResultBlk", [b](uint8_t p) { return VC_GDP_GetResultBlk(p, b, 1); }, 0x48, 0x48, false, {}, In, 1},
      {"GDP_PrepareThermal", [b](uint8_t p) { return VC_GDP_PrepareThermal(p, b, 1); }, 0x4A, 0x4A, false, {}, In, 1},
      {"GDP_CheckVID", [b](uint8_t p) { return VC_GDP_CheckVID(p, 1, 2, b); }, 0x4C, 0x4C, true, {1, 2}, In, 1},
      {"RDT_SortStatus", [b](uint8_t p) { return VC_RDT_SortStatus(p, 2, b); }, 0x4D, 0x4D, true, {1, 2}, In, 32},
      {"GDP_InterfacePatternTest",
       [b](uint8_t p) { return VC_GDP_InterfacePatternTest(p, 0x1122, 0x3344, 0x55667788, 0x99, b, 2); }, 0x4E, 0x4E,
       true, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x00, 0x80}, Out, 2},
      {"GDP_GetInterfaceTestResult", [b](uint8_t p) { return VC_GDP_GetInterfaceTestResult(p, b); }, 0x4F, 0x4F, true,
       {}, In, 1},
      {"GDP_CheckM26N28", [](uint8_t p) { return VC_GDP_CheckM26N28(p, 0xABCD); }, 0x52, 0x52, false, {0xAB, 0xCD},
       In, 1},
      {"GDP_GetM26N28Result", [b](uint8_t p) { return VC_GDP_GetM26N28Result(p, b, 1); }, 0x53, 0x53, false, {}, In,
       1},
      {"GDP_CheckPower_ProgramBlock", [](uint8_t p) { return VC_GDP_CheckPower_ProgramBlock(p, 1, 2, 0x0123); }, 0x60,
       0x60, false, {1, 2, 0x01, 0x23}, In, 1},
      {"GDP_CheckPower_ReadBlock", [](uint8_t p) { return VC_GDP_CheckPower_ReadBlock(p, 1, 2, 0x0123); }, 0x61, 0x61,
       false, {1, 2, 0x01, 0x23}, In, 1},
      {"SYS_ReadTable", [b](uint8_t p) { return VC_SYS_ReadTable(p, 3, 4, 0x01020304, b, 2); }, 0x00, 0x00, true,
       {3, 4, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, In, 2},
      {"SYS_EraseAllData", [](uint8_t p) { return VC_SYS_EraseAllData(p); }, 0x02, 0x02, true, {}, None, 0},
      {"SYS_ReadPage", [b](uint8_t p) { return VC_SYS_ReadPage(p, 0x0F, 2, 0x0123, 0x0456, 7, 8, 0x1000, b, 2); },
       0x04, 0x04, true, {0x0F, 2, 0x01, 0x23, 0x04, 0x56, 7, 8, 0, 0, 0, 0x10, 0}, In, 2},
  };
}

// Some encoders add global settings to their blocks, and the table's bytes assume these values.
// Call this before sending a row; a changed value here needs the same change in the table.
void SetCarriedSettings() {
  AP_INIState.bCheckUNIC = 1;
  IsAutoDetect = 1;
  // The third parameter byte of GDP_PreCheckCodeBlock.
  AP_INIState.bCheckCBLoop = 3;
  // The single parameter byte of GDP_ScanResultBlk.
  AP_RDT_Param.RDTSearchRange = 10;
  AP_RDT_Param.RDTStop = 1;
}

// Nine bytes are left after the three-byte head, so longer parameter lists are cut. VC_ReadPage
// has 13 bytes and its last four, A1 B2 C3 D4, do not travel over USB.
Bytes ExpectedUsbCdb(const EncoderCase& c) {
  Bytes cdb(12, 0);
  if (!c.sectorOnly) cdb[0] = 0xFF, cdb[1] = 0x04, cdb[2] = c.usbOpcode;
  // The pointer is tested, not the content: an empty override still replaces the row's parameters.
  const Bytes& params = c.usbParams ? *c.usbParams : c.params;
  for (size_t i = 0; i < params.size() && 3 + i < 12; ++i) cdb[3 + i] = params[i];
  return cdb;
}

// The sector has room for 509 parameter bytes after its three-byte head, and the copy does not
// check this. Rows must stay within that; none is cut here as it would be over USB.
Bytes ExpectedCommandSector(const EncoderCase& c) {
  Bytes sector(512, 0);
  sector[0] = 0xFF, sector[1] = 0xE5, sector[2] = c.sectorOpcode;
  std::copy(c.params.begin(), c.params.end(), sector.begin() + 3);
  return sector;
}

// An ATA PASS-THROUGH (12) block: sector count in byte 4, the low address byte in 5 and the ATA
// command in 9. The address bytes 0x34 and 0x12 are the same for command sectors and data phases.
Bytes SectorCdb(uint8_t protocol, uint8_t flags, uint8_t count, uint8_t lbaLow, uint8_t command) {
  return {0xA1, protocol, flags, 0, count, lbaLow, 0x34, 0x12, 0xE0, command, 0, 0};
}

TEST(VendorEncoders, UsbCarrierSendsTheBlockAsTheCdb) {
  for (const EncoderCase& c : Cases()) {
    FakeDevice fake;
    SetCarriedSettings();
    fake.Attach(kPort, true);
    // An ASSERT ends the whole test at the first bad row, while the EXPECT lines below let the
    // other rows run.
    ASSERT_EQ(c.send(kPort), 1) << c.name;
    // One command carries both block and data over USB, also for rows with a data phase.
    ASSERT_EQ(fake.sent.size(), 1u) << c.name;
    const SentCommand& s = fake.sent[0];
    EXPECT_EQ(s.cdb, ExpectedUsbCdb(c)) << c.name;
    EXPECT_EQ(s.dir, c.dir) << c.name;
    EXPECT_EQ(s.len, c.sectors * 512) << c.name;
  }
}

TEST(VendorEncoders, SectorCarrierSendsCommandSectorThenDataPhaseInEachCommandSet) {
  struct Mode {
    // The command set given to the port. A value outside the known ones, here 9, must act like 0.
    uint8_t value;
    uint8_t writeProtocol, writeCommand, readProtocol, readCommand;
  } modes[] = {
      {0, 0x0A, 0x30, 0x08, 0x20},
      {1, 0x0A, 0x8F, 0x08, 0x8A},
      {2, 0x16, 0x88, 0x14, 0x86},
      {9, 0x0A, 0x30, 0x08, 0x20},
  };
  for (const Mode& m : modes) {
    for (const EncoderCase& c : Cases()) {
      FakeDevice fake;
      SetCarriedSettings();
      // A fresh fake and attach for each row keeps the list of sent commands down to that row's
      // one or two.
      fake.Attach(kPort, false, m.value);
      // Without this byte GDP_GetReturn would refuse the reply and return 3 instead of 1.
      fake.fillReply = [](const platform::ScsiCommand& cmd) { cmd.data[0] = 0xE5; };  // the status reply's mark
      const std::string what = std::string(c.name) + " mode " + std::to_string(m.value);
      ASSERT_EQ(c.send(kPort), 1) << what;
      ASSERT_EQ(fake.sent.size(), c.sectors ? 2u : 1u) << what;
      // The command sector is one sector long and has 0xFF as its low address byte. The data phase
      // below has the opcode in that place and its own sector count.
      EXPECT_EQ(fake.sent[0].cdb, SectorCdb(m.writeProtocol, 0x06, 1, 0xFF, m.writeCommand)) << what;
      EXPECT_EQ(fake.sent[0].data, ExpectedCommandSector(c)) << what;
      // Rows without data have sent just the command sector, so there is no second entry to look
      // at.
      if (!c.sectors) continue;
      const bool read = c.dir == Direction::FromDevice;
      const SentCommand& data = fake.sent[1];
      EXPECT_EQ(data.cdb, read ? SectorCdb(m.readProtocol, 0x0E, c.sectors, c.sectorOpcode, m.readCommand)
                               : SectorCdb(m.writeProtocol, 0x06, c.sectors, c.sectorOpcode, m.writeCommand))
          << what;
      EXPECT_EQ(data.dir, c.dir) << what;
      EXPECT_EQ(data.len, c.sectors * 512) << what;
    }
  }
}

TEST(VendorCmd, FailedCommandSectorEndsTheCommandWithoutDataPhase) {
  FakeDevice fake;
  fake.Attach(kPort, false);
  // The fake answers with the host error from the first command on, which here is the command
  // sector.
  fake.answer.hostStatus = platform::kHostError;
  EXPECT_EQ(VC_GDP_GetErrorLog(kPort, gBuf, 4), 2);
  EXPECT_EQ(fake.sent.size(), 1u);
  // Equal first and last positions mean that the line was logged once. They would also be equal if
  // it were missing altogether, so the next check is needed too.
  EXPECT_EQ(fake.log.find("FAILED(VC SATA_WriteCmd)\r\n"), fake.log.rfind("FAILED(VC SATA_WriteCmd)\r\n"));
  EXPECT_NE(fake.log.find("FAILED(VC SATA_WriteCmd)\r\n"), std::string::npos);
  EXPECT_EQ(fake.log.find("FAILED(VC SATA_ReadCmd)"), std::string::npos);
}

TEST(VendorCmd, ExecEchoFollowsItsMuteBit) {
  // 0x1E sets bits 1 to 4 and 0x20 sets bit 5. The echo must survive the first mask and vanish
  // with the second, so bit 5 is the one that mutes it.
  for (uint16_t mask : {uint16_t{0x1E}, uint16_t{0x20}}) {
    FakeDevice fake;
    AP_INIState.wDisableMptLog = mask;
    fake.Attach(kPort, true);
    ASSERT_EQ(VC_JumpToLoader(kPort, 1), 1);
    EXPECT_EQ(fake.log.find("Exec Cmd 0x83\n") != std::string::npos, mask == 0x1E) << mask;
  }
}

// The count field is one byte wide, so 255 sectors is the most a single data phase can ask for;
// 256 would wrap to zero.
TEST(VendorCmd, DataPhaseLongerThanTheCountRegisterIsRefused) {
  FakeDevice fake;
  fake.Attach(kPort, false);
  // Static because 128 KiB is a lot to put on the stack.
  static uint8_t big[256 * 512];
  EXPECT_EQ(VC_ReadMem(kPort, 0, 0, big, 256), 2);
  // Refused before the command sector goes out, so the drive is not left waiting for a data phase
  // that does not come.
  EXPECT_TRUE(fake.sent.empty());
  EXPECT_EQ(VC_ReadMem(kPort, 0, 0, big, 255), 1);
}

TEST(VendorCmd, AnUnsplittableDataPhaseAboveTheQueueLimitIsRefusedUnsent) {
  FakeQueueLimit limit(120);
  for (bool usb : {false, true}) {
    FakeDevice fake;
    fake.Attach(kPort, usb);
    std::vector<uint8_t> data(255 * 512);
    // 255 sectors are 130560 bytes, above the limit of 120 * 1024 = 122880. The 240 sectors sent
    // further down are exactly 122880 and pass.
    EXPECT_EQ(VC_ReadMem(kPort, 0, 0, data.data(), 255), 2) << "usb " << usb;
    EXPECT_TRUE(fake.sent.empty()) << "usb " << usb << ": not even the command sector";
    EXPECT_NE(fake.log.find("(120 KiB) of sim:fake"), std::string::npos) << fake.log;
    EXPECT_EQ(VC_ReadMem(kPort, 0, 0, data.data(), 240), 1) << "usb " << usb;
  }
}

TEST(VendorCmd, DownloadCommandSetIsChangedOnItsOwnPortOnly) {
  // Without the force flag, set 1 is changed to 2 while 0 and 2 stay. With the flag, both 1 and 2
  // end up as 1.
  struct Case {
    uint8_t mode, force, expected;
  } cases[] = {{1, 0, 2}, {1, 1, 1}, {2, 1, 1}, {0, 0, 0}, {2, 0, 2}};
  for (const Case& c : cases) {
    FakeDevice fake;
    fake.Attach(kPort, false, c.mode);
    // The neighbour starts in set 1, the one that an unforced change would turn into 2, so a
    // change that touched the wrong port would show.
    fake.Attach(kPort + 1, false, 1);
    // Set after the attach, because a new drive on the port clears the flag, as the end of this
    // test checks.
    AP_Instance[kPort].bForceSATACmdMode1 = c.force;
    PrepareSataCmdModeForTransfer(kPort);
    EXPECT_EQ(AP_Instance[kPort].bSATACmdMode, c.expected);
    EXPECT_EQ(AP_Instance[kPort + 1].bSATACmdMode, 1) << "another port keeps its commands";
  }
  FakeDevice fake;
  fake.Attach(kPort, false, 2);
  // The bridge call has to outlast the preparation that follows: the port starts in set 2 and must
  // end in 1.
  UseSataCmdMode1ForBridge(kPort);
  PrepareSataCmdModeForTransfer(kPort);
  EXPECT_EQ(AP_Instance[kPort].bSATACmdMode, 1);
  // The default is made 0 so that the new drive's value cannot be mistaken for the old port's 1 or
  // 2.
  bSATACmdMode = 0;
  AttachPortDevice(kPort, "sim:another");
  EXPECT_EQ(AP_Instance[kPort].bSATACmdMode, 0) << "a new drive takes the process-wide default";
  EXPECT_EQ(AP_Instance[kPort].bForceSATACmdMode1, 0);
  // The default is process-wide and would otherwise stay 0 for the tests that run after this one.
  bSATACmdMode = 2;
}

TEST(VendorEncoders, RepliesAreDecodedPerCarrier) {
  // The sector carrier's reply starts with the mark 0xE5, followed by the status and a second
  // byte. The USB reply has the status in byte 0 and no second value, so that argument keeps its
  // 0xBB.
  struct Case {
    bool usb;
    Bytes reply;
    int expected;
    uint8_t status, second;
  } cases[] = {
      {false, {0xE5, 0x07, 0x09}, 1, 0x07, 0x09},
      {false, {0x00, 0x07, 0x09}, 3, 0xAA, 0xBB},  // no mark: out-bytes untouched
      {true, {0x07, 0x09}, 1, 0x07, 0xBB},
  };
  for (const Case& c : cases) {
    FakeDevice fake;
    fake.Attach(kPort, c.usb);
    fake.fillReply = [&](const platform::ScsiCommand& cmd) { std::memcpy(cmd.data, c.reply.data(), c.reply.size()); };
    // Start values that occur in none of the replies, so an untouched argument can be recognised.
    uint8_t status = 0xAA, second = 0xBB;
    EXPECT_EQ(VC_GDP_GetReturn(kPort, &status, &second), c.expected);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(second, c.second);
    EXPECT_NE(fake.log.find("VC GDP_GetReturn\r\n"), std::string::npos);
  }
  FakeDevice fake;
  fake.Attach(kPort, true);
  uint8_t result = 0;
  // A first byte of 1 says that byte 1 holds the result. With 2, as in the next reply, the encoder
  // still returns 1 but hands back 0xFF instead of the 0x42 in byte 1.
  fake.fillReply = [](const platform::ScsiCommand& cmd) { cmd.data[0] = 1, cmd.data[1] = 0x42; };
  ASSERT_EQ(VC_GDP_FlashDiagnostic(kPort, 0, 0, 0, &result), 1);
  EXPECT_EQ(result, 0x42);
  fake.fillReply = [](const platform::ScsiCommand& cmd) { cmd.data[0] = 2, cmd.data[1] = 0x42; };
  ASSERT_EQ(VC_GDP_FlashDiagnostic(kPort, 0, 0, 0, &result), 1);
  EXPECT_EQ(result, 0xFF);
  fake.fillReply = [](const platform::ScsiCommand& cmd) { cmd.data[0] = 0x5C; };
  ASSERT_EQ(VC_ReadReg(kPort, 0, &result), 1);
  EXPECT_EQ(result, 0x5C);
  // The fake would still fill in a reply, but the delivery error makes the call return 2 and the
  // earlier 0x5C must remain.
  fake.answer.hostStatus = platform::kHostError;
  EXPECT_EQ(VC_ReadReg(kPort, 0, &result), 2);
  EXPECT_EQ(result, 0x5C) << "out-arguments are written only on success";
}

TEST(VendorEncoders, SetKWStringBlanksTheModelsNuls) {
  FakeDevice fake;
  fake.Attach(kPort, false);
  // Bytes not listed are zero, so the 20-byte model holds three letters and 17 NULs, which must go
  // out as blanks.
  uint8_t sector[512] = {'A', 'B', 'C'};
  sector[25] = 0x00;
  ASSERT_EQ(VC_SYS_SetKWString(kPort, sector), 1);
  // Entry 0 is the command sector, the data phase is entry 1. at() throws if that second command
  // was not sent.
  const Bytes& sent = fake.sent.at(1).data;
  EXPECT_EQ(std::string(sent.begin(), sent.begin() + 20), "ABC" + std::string(17, ' '));
  EXPECT_EQ(sent[25], 0x00) << "only the 20-byte model is touched";
  // The dump in the log has 0x20 after the three letters, so it is written after the blanks went
  // in.
  EXPECT_NE(fake.log.find("00000000 - 41,42,43,20,"), std::string::npos);
  // 0x1F0 is 496, the start of the last 16-byte row, so the dump covers the whole sector.
  EXPECT_NE(fake.log.find("000001F0 - 00,"), std::string::npos);
}

TEST(VendorEncoders, SetSmartBuildsTheSectorFromTheSettings) {
  FakeDevice fake;
  fake.Attach(kPort, false);
  // Goes out low byte first and fills eight bytes: 04 03 02 01 and four zeros.
  AP_INIState.dwSmartbitmap = 0x01020304;
  // The last digit of each value is its slot in the sector, 0 to 9. The slots follow the order of
  // these lines, not the order of the attribute numbers.
  AP_INIState.dwSmart_0C_Value = 0xA0000000;
  AP_INIState.dwSmart_C0_Value = 0xA0000001;
  AP_INIState.dwSmart_09_Value = 0xA0000002;
  AP_INIState.dwSmart_E9_Value = 0xA0000003;
  AP_INIState.dwSmart_EA_Value = 0xA0000004;
  AP_INIState.dwSmart_F1_Value = 0xA0000005;
  AP_INIState.dwSmart_F2_Value = 0xA0000006;
  AP_INIState.dwSmart_A8_Value = 0xA0000007;
  AP_INIState.dwSmart_B1_Value = 0xA0000008;
  AP_INIState.dwSmart_05_Value = 0xA0000009;
  uint8_t copy[512];
  // Filled with 0xEE so that bytes left over from the caller would show up where zeros are
  // expected.
  std::memset(copy, 0xEE, sizeof copy);
  ASSERT_EQ(VC_SYS_SetSmart(kPort, copy), 1);
  const Bytes& sent = fake.sent.at(1).data;
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 8), (Bytes{4, 3, 2, 1, 0, 0, 0, 0}));
  // Slot i takes the eight bytes from 8 + 8 * i, low byte first. Slot 3 starts at 32 and holds 03
  // 00 00 A0 and four zeros.
  for (size_t i = 0; i < 10; ++i)
    EXPECT_EQ(Bytes(sent.begin() + 8 + 8 * i, sent.begin() + 16 + 8 * i),
              (Bytes{static_cast<uint8_t>(i), 0, 0, 0xA0, 0, 0, 0, 0}));
  // The tenth slot ends at byte 87, so this is the first byte after the values and must be zero.
  EXPECT_EQ(sent[88], 0);
  // The caller's buffer is an output here: it gets the sector as sent, and whatever it held before
  // is lost.
  EXPECT_EQ(Bytes(copy, copy + 512), sent);
}

}  // namespace
