// The system-firmware checks against a simulated drive running its
// system firmware: the slots of the read/write test, TRIM, the link's
// error register, SMART, and the maximum address.
#include <vector>

#include "DiagFixture.h"
#include "QVLib/channel/AccessLog.h"
#include "QVLib/channel/DriveMode.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/channel/LbaAccess.h"
#include "QVLib/ports/PortRunValues.h"
#include "QVLib/procedures/SysFwTests.h"

namespace {

TEST(RwTestSlots, StrideGrowsWithTheCapacity) {
  const auto big = RwTestSlots(228881);  // 223 GiB
  ASSERT_EQ(big.size(), 16u);
  EXPECT_EQ(big[1], 14u);
  EXPECT_EQ(big.back(), 210u);
  EXPECT_TRUE(RwTestSlots(1023).empty());
  EXPECT_EQ(RwTestSlots(3 * 1024), (std::vector<uint32_t>{0, 1, 2}));
  // 4,096 GiB, stride 257: the slots past the 32-bit sector address are left out.
  const auto huge = RwTestSlots(4096 * 1024);
  EXPECT_EQ(huge.size(), 8u);
  EXPECT_EQ(huge.back(), 1799u);
}

TEST(TrimSector, StartAndCountPerEntry) {
  uint8_t sector[512];
  BuildTrimSector({{0x123456789ABCull, 5}, {7, 0x100}}, sector);
  EXPECT_EQ(GetLE32(sector), 0x56789ABCu);
  EXPECT_EQ(GetLE32(sector + 4), 0x00051234u);
  EXPECT_EQ(GetLE32(sector + 8), 7u);
  EXPECT_EQ(GetLE32(sector + 12), 0x01000000u);
  EXPECT_EQ(GetLE32(sector + 16), 0u);
}

class SysFwTest : public DiagPortTest {
 protected:
  // These tests read what the drives received.
  sim::KeepHistoryOfNewDrives keepHistory_;

  std::shared_ptr<sim::DiagController> PlugSystem(uint64_t sectors) {
    sim::SimDriveConfig drive;
    drive.capacitySectors = sectors;
    auto diag = PlugDiag({}, {}, drive);
    diag->SetMode(sim::Mode::System);
    diag->SetChannelOpen(true);
    buffer_.assign(128 * 1024, 0);
    return diag;
  }
  // ATA commands in the 12- and 16-byte pass-through CDBs.
  int Ata(uint8_t command) {
    int n = 0;
    for (const auto& c : drive_->Commands()) {
      if (c.cdb.size() >= 12 && c.cdb[0] == 0xA1 && c.cdb[9] == command) ++n;
      if (c.cdb.size() >= 16 && c.cdb[0] == 0x85 && c.cdb[14] == command) ++n;
    }
    return n;
  }
  std::vector<uint8_t> buffer_;
};

TEST_F(SysFwTest, ThreeGibDrivePassesAndLeavesItsSlotsZero) {
  PlugSystem(3 * SECTORS_PER_GIB + 1000);
  EXPECT_TRUE(VP_FW_RWTest(kPort, buffer_.data()));
  EXPECT_EQ(Ata(0x06), 3 + 1) << "one TRIM per slot and one at the end";
  for (uint32_t slot = 0; slot < 3; ++slot) {
    const auto data = drive_->ReadStore(slot * SECTORS_PER_GIB + 128, 256);
    EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0; })) << slot;
  }
  EXPECT_NE(Log().find("TRIM LBA_Entry[14]=0x0021000000225D14"), std::string::npos)
      << "slot 2's last entry: 33 sectors at 2 GiB + 154,900";
}

TEST_F(SysFwTest, LinkErrorAndEraseHeaderFailures) {
  auto diag = PlugSystem(262144);
  diag->SetRegister(REGISTER_SATA_SCR_ERROR, 4);
  EXPECT_FALSE(VP_FW_RWTest(kPort, buffer_.data()));
  EXPECT_NE(Log().find("SATA SCR ERROR"), std::string::npos);
  EXPECT_EQ(PortRunValuesOf(kPort).rwTestStep, RW_STEP_LINK) << "the port keeps the step for its report";

  diag = PlugSystem(262144);
  AP_INIState.bEraseHeader = 1;
  diag->RefuseOpcode(0x45);
  EXPECT_FALSE(VP_FW_RWTest(kPort, buffer_.data()));
  EXPECT_EQ(PortRunValuesOf(kPort).rwTestStep, RW_STEP_ERASE_HEADER);
  EXPECT_EQ(PortRunValuesOf(kPort + 1).rwTestStep, 0) << "no other port's";
  AP_INIState.bEraseHeader = 0;
}

TEST_F(SysFwTest, FailedJumpLeavesItsRecordType) {
  sim::ControllerModesConfig config;
  config.initial = sim::Mode::Loader;
  config.storedFirmware = sim::Mode::Rdt;  // the stored firmware is not the system firmware
  DetachPortDevice(kPort);
  auto modes = std::make_shared<sim::ControllerModes>(config);
  drive_ = sim::AddModeDrive("sim:nosys", {}, modes);
  AttachPortDevice(kPort, "sim:nosys");
  AP_Instance[kPort].bUSBCmdPath = 0;
  AP_Instance[kPort].bSATACmdMode = 2;
  modes->SetChannelOpen(true);
  buffer_.assign(128 * 1024, 0);
  EXPECT_FALSE(VP_FW_RWTest(kPort, buffer_.data()));
  EXPECT_EQ(ReadLbaTestFailRec(buffer_.data()).type, LBA_FAIL_SYSTEM_JUMP);
  std::fill(buffer_.begin(), buffer_.end(), 0);
  EXPECT_FALSE(VP_FW_ClearSetSmart(kPort, buffer_.data()));
  EXPECT_EQ(ReadLbaTestFailRec(buffer_.data()).type, LBA_FAIL_SYSTEM_JUMP);
}

TEST_F(SysFwTest, SmartClearAndSet) {
  auto diag = PlugSystem(262144);
  AP_INIState.EnResetSmart = AP_INIState.EnSetSmart = 1;
  EXPECT_TRUE(VP_FW_ClearSetSmart(kPort, buffer_.data()));
  diag->RefuseOpcode(0x44);
  EXPECT_FALSE(VP_FW_ClearSetSmart(kPort, buffer_.data()));
}

// A drive whose every reply is noise answers IDENTIFY with a model that is
// no text. That is no answer: the drive is not taken as running its system
// firmware, so Clear/Set SMART (whose own commands read nothing back) fails
// at the jump instead of passing.
TEST_F(SysFwTest, NoiseInPlaceOfIdentifyFailsClearSetSmartAtTheJump) {
  PlugSystem(262144);
  AP_INIState.EnResetSmart = AP_INIState.EnSetSmart = 1;
  drive_->InjectFault(sim::Fault::GarbageDataIn, 1000000);
  EXPECT_EQ(VP_IsSystemMode(kPort), MODE_NO_IDENTIFY);
  EXPECT_NE(Log().find("IDENTIFY model is no text"), std::string::npos);
  EXPECT_FALSE(VP_FW_ClearSetSmart(kPort, buffer_.data()));
  EXPECT_EQ(ReadLbaTestFailRec(buffer_.data()).type, LBA_FAIL_SYSTEM_JUMP);
}

TEST(ModelText, PrintableAsciiOnly) {
  EXPECT_TRUE(IsModelText(""));
  EXPECT_TRUE(IsModelText("Quarn RQ47V0x SSD ~"));
  EXPECT_FALSE(IsModelText(std::string("Quarn\x01")));
  EXPECT_FALSE(IsModelText(std::string("Qu\x7F")));
  EXPECT_FALSE(IsModelText(std::string("\xC3\xA9")));
}

TEST_F(SysFwTest, MaxAddressFormsAndTheWrappedCount) {
  struct Case {
    uint64_t sectors;
    bool sent;
    uint8_t setCommand;
  };
  for (const Case& c : {Case{0, false, 0}, Case{0x0FFFFFFE, true, 0xF9}, Case{0x0FFFFFFF, true, 0x37},
                        Case{0x1000000000001ull, false, 0}}) {
    PlugSystem(0x20000000);
    EXPECT_EQ(VP_SetMaxLBA(kPort, buffer_.data(), c.sectors), c.sent) << c.sectors;
    EXPECT_EQ(Ata(0xF9) + Ata(0x37), c.sent ? 1 : 0) << c.sectors;
    if (c.sent) {
      EXPECT_EQ(Ata(c.setCommand), 1) << c.sectors;
      EXPECT_EQ(drive_->MaxAddress(), c.sectors - 1);
    }
  }
}

}  // namespace
