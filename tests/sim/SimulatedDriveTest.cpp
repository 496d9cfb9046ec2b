/*
 * Plugs simulated drives into a port, sends them standard and vendor commands through the tool's
 * channel functions, and checks both the answers and what the drive recorded. Plug sets the port's
 * path flag and command mode, which decide whether a call travels as a sector behind a bridge or
 * in a USB command block; the drive then hands vendor commands to its controller model. Where data
 * must make a round trip, an EchoController keeps what was written to RAM and returns it. In these
 * checks a result of 1 is success and 2 a refusal.
 */
#include <string>
#include <vector>

#include "QVLib/ports/ChipId.h"
#include "QVLib/channel/StdCommands.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/channel/VendorEncoders.h"
#include "SimFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ATA keeps the model name in words 27 to 46 with the first character of each pair in the high
// byte. The words lie low byte first in the buffer, so byte 55 is read before byte 54.
std::string IdentifyModel(const uint8_t* sector) {
  std::string model;
  for (int word = 27; word <= 46; ++word) {
    model += static_cast<char>(sector[2 * word + 1]);
    model += static_cast<char>(sector[2 * word]);
  }
  return model;
}

// The step of 7 is odd, so the bytes run through all 256 values before repeating, and data shifted
// by a few bytes does not compare equal. Different seeds tell buffers apart.
Bytes Pattern(size_t size, uint8_t seed) {
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed + i * 7);
  return data;
}

// The member must exist before a test calls Plug, because a drive takes up history keeping when it
// is constructed; without it VendorCalls() would come back empty.
class SimulatedDrive : public SimPortTest {
 protected:
  // These tests read what the drives received.
  sim::KeepHistoryOfNewDrives keepHistory_;
};

// The walk the scan and a procedure make: identify the bridge, read the
// drive's identity, open the vendor channel, and send vendor commands whose
// data comes back intact, in every command set of the sector carrier.
TEST_F(SimulatedDrive, BridgeWalkInquiryIdentifyAndVendorRoundTrip) {
  // Each pass plugs a fresh drive under its own name, so the recorded calls start from nothing for
  // every command mode.
  for (uint8_t mode : {0, 1, 2}) {
    sim::SimDriveConfig config;
    config.chipId = "p421";
    config.capacitySectors = 200000;
    config.strictVendorChannel = true;
    auto drive = Plug("bridge" + std::to_string(mode), config, std::make_shared<EchoController>(), mode);

    AP_Instance[kPort].bUSBCmdPath = 1;  // as a new port starts
    ASSERT_EQ(QV_GetChipID(kPort), 4);
    AP_Instance[kPort].bUSBCmdPath = 0;  // a supported bridge takes the sector path

    uint8_t identify[512] = {};
    ASSERT_EQ(VC_STD_Identify(kPort, identify, 1), 1);
    EXPECT_EQ(IdentifyModel(identify).substr(0, 25), "Generi Loader SATA Device");
    // Words 60 and 61 hold the sector count, low byte first: 200000 is 0x00030D40, stored as 40 0D
    // 03 00.
    EXPECT_EQ(identify[120] | identify[121] << 8 | identify[122] << 16 | identify[123] << 24, 200000);

    uint8_t status = 0xAA;
    EXPECT_EQ(VC_GDP_GetReturn(kPort, &status, nullptr), 2) << "strict: refused before the channel opens";
    ASSERT_EQ(VC_STD_SetFeatures(kPort, 0xDA, 0x41), 1);
    EXPECT_TRUE(drive->VendorChannelOpen());

    const Bytes sent = Pattern(2 * 512, mode);
    Bytes copy = sent;
    ASSERT_EQ(VC_WriteMem(kPort, 0, 0x20000000, copy.data(), 2), 1) << int(mode);
    Bytes back(2 * 512, 0);
    ASSERT_EQ(VC_ReadMem(kPort, 0, 0x20000000, back.data(), 2), 1) << int(mode);
    EXPECT_EQ(back, sent) << int(mode);
    ASSERT_EQ(VC_GDP_GetReturn(kPort, &status, nullptr), 1);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(VC_JumpToLoader(kPort, 3), 1);

    // One controller call per vendor command, whatever carried it.
    const auto calls = drive->VendorCalls();
    // The four are the memory write, the memory read, the status read and the jump. The status
    // read refused before the channel opened never reached the controller and is not among them.
    ASSERT_EQ(calls.size(), 4u) << int(mode);
    // Both arrays are indexed by the command mode. A write uses the same ATA command for its
    // command sector and its data phase.
    const uint8_t writeAta[] = {0x30, 0x8F, 0x88}, readAta[] = {0x20, 0x8A, 0x86};
    EXPECT_EQ(calls[0].opcode, 0x87);
    EXPECT_EQ(calls[0].dir, sim::DataDir::Out);
    EXPECT_EQ(calls[0].sectors, 2u);
    EXPECT_EQ(calls[0].Param32BE(4), 0x20000000u);
    EXPECT_EQ(calls[0].commandSectorAta, writeAta[mode]);
    EXPECT_EQ(calls[0].dataPhaseAta, writeAta[mode]);
    EXPECT_EQ(calls[1].opcode, 0x86);
    EXPECT_EQ(calls[1].dataPhaseAta, readAta[mode]);
    EXPECT_EQ(calls[2].opcode, 0x00);
    EXPECT_EQ(calls[3].opcode, 0x83);
    EXPECT_EQ(calls[3].dir, sim::DataDir::None);
    EXPECT_EQ(calls[3].Param(3), 3);
  }
}

TEST_F(SimulatedDrive, BridgeCarriesTheBlockTailThatTheUsbCdbDrops) {
  auto drive = Plug("tail");
  uint8_t page[4 * 512];
  // The last argument lies at bytes 12 to 15 of the block, past the end of a 12-byte command
  // block. The sector carrier sends all 512 bytes, so it arrives.
  ASSERT_EQ(VC_ReadPage(kPort, 1, 2, 3, 4, 5, 6, page, 4, 7, 0xA1B2C3D4), 1);
  const auto calls = drive->VendorCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].block.size(), 512u);
  EXPECT_EQ(calls[0].Param32BE(12), 0xA1B2C3D4u);
}

TEST_F(SimulatedDrive, StandardCommandsReachTheLbaStore) {
  sim::SimDriveConfig config;
  config.capacitySectors = (1ull << 28) + 4096;  // sparse: only written sectors take room
  auto drive = Plug("big", config);
  // This address needs more than 28 bits. Cut to 28 it would become LBA 5, which is why sector 5
  // is checked to be still zero.
  const uint32_t high = (1u << 28) + 5;
  Bytes written = Pattern(2 * 512, 0x31);
  ASSERT_EQ(VC_STD_WriteDMA(kPort, written.data(), 2, high), 1);
  EXPECT_EQ(drive->ReadStore(high, 2), written);
  EXPECT_EQ(drive->ReadStore(5, 2), Bytes(1024, 0)) << "the write did not wrap to LBA 5";
  Bytes read(2 * 512, 0);
  ASSERT_EQ(VC_STD_ReadDMA(kPort, read.data(), 2, high), 1);
  EXPECT_EQ(read, written);

  // 300 sectors do not fit a one-byte sector count, which would keep only 300 - 256 = 44 of them.
  Bytes many(300 * 512, 0);
  drive->WriteStore(1000, Pattern(300 * 512, 9));
  ASSERT_EQ(VC_STD_ReadDMA(kPort, many.data(), 300, 1000), 1);
  EXPECT_EQ(many, Pattern(300 * 512, 9));

  EXPECT_EQ(VC_STD_ReadDMA(kPort, read.data(), 1, static_cast<uint32_t>(config.capacitySectors)), 2)
      << "past the end";
  EXPECT_EQ(VC_STD_FlushCache(kPort), 1);
  EXPECT_EQ(VC_STD_Trim(kPort, many.data()), 1);
  EXPECT_EQ(VC_STD_Nop(kPort), 1);
  EXPECT_EQ(VC_STD_ReadNativeMax(kPort), 1);
  EXPECT_EQ(VC_STD_ReadNativeMaxExt(kPort), 1);
  EXPECT_EQ(VC_STD_SetMaxExt(kPort, 100000), 1);
  EXPECT_EQ(drive->MaxAddress(), 100000u);
  EXPECT_EQ(VC_STD_SetMax(kPort, 50000), 1);
  EXPECT_EQ(drive->MaxAddress(), 50000u);
}

TEST_F(SimulatedDrive, ControllerAsUsbDevice) {
  sim::SimDriveConfig config;
  config.personality = sim::Personality::UsbController;
  config.chipId = "p686";
  config.capacitySectors = 100000;
  auto drive = Plug("usb", config, std::make_shared<EchoController>());

  EXPECT_EQ(QV_GetChipID(kPort), CHIP_USB_CONTROLLER);
  uint8_t inquiry[40] = {};
  ASSERT_EQ(VC_STD_Inquiry(kPort, inquiry), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry) + 8, 23), "Generic FCR USB Loader ");

  uint8_t capacity[512] = {};
  ASSERT_EQ(VC_STD_ReadCapacity(kPort, capacity, 1), 1);
  EXPECT_EQ(capacity[0] << 24 | capacity[1] << 16 | capacity[2] << 8 | capacity[3], 99999);

  Bytes written = Pattern(512, 3), read(512, 0);
  ASSERT_EQ(VC_STD_WriteDMA(kPort, written.data(), 1, 77), 1);
  ASSERT_EQ(VC_STD_ReadDMA(kPort, read.data(), 1, 77), 1);
  EXPECT_EQ(read, written);
  EXPECT_EQ(VC_STD_Identify(kPort, read.data(), 1), 2);

  Bytes ram = Pattern(512, 0x40), back(512, 0);
  ASSERT_EQ(VC_WriteMem(kPort, 0, 0x1000, ram.data(), 1), 1);
  ASSERT_EQ(VC_ReadMem(kPort, 0, 0x1000, back.data(), 1), 1);
  EXPECT_EQ(back, ram);
  uint8_t status = 0xAA;
  ASSERT_EQ(VC_GDP_GetReturn(kPort, &status, nullptr), 1);
  EXPECT_EQ(status, 0);

  // Sector-only blocks arrive as TEST UNIT READY without an opcode: nothing
  // reaches the controller, and a data phase is refused.
  EXPECT_EQ(VC_SYS_EraseAllData(kPort), 1);
  EXPECT_EQ(VC_GDP_ReadSPI(kPort, 0, 512, back.data(), 1), 2);
  const auto calls = drive->VendorCalls();
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& call : calls) EXPECT_EQ(call.carrier, sim::Carrier::Usb);
  // The USB carrier delivers 12 bytes. The address 0x1000 sits high byte first in bytes 4 to 7,
  // which puts the 0x10 at byte 6.
  EXPECT_EQ(calls[0].block, (Bytes{0xFF, 0x04, 0x87, 0, 0, 0, 0x10, 0, 0, 0, 0, 0}));
}

TEST_F(SimulatedDrive, MalformedSectorCarrierTrafficIsRefused) {
  auto drive = Plug("picky");
  uint8_t sector[512] = {};
  // A data phase with no command sector before it.
  EXPECT_EQ(VC_SATA_ReadCmd(kPort, sector, 1, 0x86), 2);
  // A command sector without the block mark.
  EXPECT_EQ(VC_SATA_WriteCmd(kPort, sector, 1, 0xFF), 2);
  // A data phase for another opcode than the pending block's.
  sector[0] = 0xFF, sector[1] = 0xE5, sector[2] = 0x86;
  // This block is well formed and stays pending with opcode 0x86, so the refusal that follows can
  // only come from the data phase naming 0x06.
  ASSERT_EQ(VC_SATA_WriteCmd(kPort, sector, 1, 0xFF), 1);
  EXPECT_EQ(VC_SATA_ReadCmd(kPort, sector, 1, 0x06), 2);
  const auto received = drive->Commands();
  // Commands() lists the raw traffic, refused commands included, unlike VendorCalls().
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].cdb[5], 0x86);
}

}  // namespace
