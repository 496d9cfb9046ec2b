// Partition tables of a simulated drive's first sectors.
#include <cstring>
#include <vector>

#include "QVLib/channel/AccessLog.h"
#include "QVLib/ports/PartitionChecks.h"
#include "QVLib/ports/PartitionDetect.h"
#include "ModeFixture.h"
#include "SimFixture.h"

namespace {

constexpr uint8_t kBasicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                    0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

class PartitionDetectTest : public SimPortTest {
 protected:
  void SetUp() override {
    SimPortTest::SetUp();
    drive_ = Plug("disk");
  }
  void Mbr(int ntfsEntry, uint8_t otherType = 0x0C) {
    std::vector<uint8_t> s(512, 0);
    for (int e = 0; e < 4; ++e) s[450 + 16 * e] = e == ntfsEntry ? 7 : otherType;
    s[510] = 0x55, s[511] = 0xAA;
    drive_->WriteStore(0, s);
  }
  // A GPT whose entry `basicEntry` is a basic-data partition at `start`,
  // with an NTFS boot sector there when `ntfs`.
  void Gpt(int basicEntry, uint64_t start, bool ntfs) {
    std::vector<uint8_t> header(512, 0);
    std::memcpy(header.data(), "EFI PART", 8);
    drive_->WriteStore(1, header);
    std::vector<uint8_t> entries(512, 0);
    std::memcpy(entries.data() + 128 * basicEntry, kBasicData, 16);
    PutLE32(entries.data() + 128 * basicEntry + 32, static_cast<uint32_t>(start));
    PutLE32(entries.data() + 128 * basicEntry + 36, static_cast<uint32_t>(start >> 32));
    drive_->WriteStore(2, entries);
    std::vector<uint8_t> boot(512, 0);
    if (ntfs) std::memcpy(boot.data() + 3, "NTFS    ", 8);
    // Also where a read cut to 32 bits would land.
    const uint64_t at = start & 0xFFFFFFFFu;
    if (at < 262144) drive_->WriteStore(at, boot);
  }
  std::shared_ptr<sim::SimDrive> drive_;
};

TEST_F(PartitionDetectTest, EmptyMbrAndGptDrives) {
  EXPECT_EQ(VP_HasPartitionTable(kPort), PARTITION_NONE);
  EXPECT_EQ(VP_FindNTFSPartition(kPort), 0);
  Mbr(2);  // type 7 in the third entry
  EXPECT_EQ(VP_HasPartitionTable(kPort), PARTITION_MBR);
  EXPECT_EQ(VP_FindNTFSPartition(kPort), 1);
}

TEST_F(PartitionDetectTest, ProtectiveMbrGoesOnToTheGpt) {
  Mbr(-1, 0xEE);
  Gpt(1, 2048, true);
  EXPECT_EQ(VP_HasPartitionTable(kPort), PARTITION_GPT);
  EXPECT_EQ(VP_FindNTFSPartition(kPort), 1);
  EXPECT_NE(Log().find("######### - [1] Find NTFS partition!"), std::string::npos);
}

TEST_F(PartitionDetectTest, GptEntriesThatAreNotFound) {
  struct Case {
    int entry;
    uint64_t start;
    bool ntfs;
  };
  // The fourth entry is not examined; a FAT boot sector; a start beyond 32 bits.
  for (const Case& c : {Case{3, 2048, true}, Case{0, 4096, false}, Case{0, 0x100000800ull, true}}) {
    Plug("disk" + std::to_string(c.entry) + std::to_string(c.start));
    drive_ = sim::FindSimDrive("sim:disk" + std::to_string(c.entry) + std::to_string(c.start));
    Gpt(c.entry, c.start, c.ntfs);
    EXPECT_EQ(VP_FindNTFSPartition(kPort), 0) << c.entry << " " << c.start;
  }
}

}  // namespace

namespace {

class PartitionModeTest : public ModePortTest {
 protected:
  void Mbr(int ntfsEntry) {
    std::vector<uint8_t> s(512, 0);
    for (int e = 0; e < 4; ++e) s[450 + 16 * e] = e == ntfsEntry ? 7 : 0x0C;
    s[510] = 0x55, s[511] = 0xAA;
    drive_->WriteStore(0, s);
  }
};

// The port manager's questions to a drive running its system firmware, with
// the switch that turns the removal check off.
TEST_F(PartitionModeTest, PartitionQuestionsOfAnIdleDrive) {
  AP_INIState.EnNoCheckPartition = 0;
  PlugIn(sim::Mode::System);
  EXPECT_EQ(IsDiskPartitioned(kPort), 0);
  EXPECT_EQ(MustRemovePartition(kPort), 0);
  Mbr(-1);  // a table without an NTFS partition
  EXPECT_EQ(IsDiskPartitioned(kPort), 1);
  EXPECT_EQ(MustRemovePartition(kPort), 0);
  Mbr(0);
  EXPECT_EQ(MustRemovePartition(kPort), 1);
  AP_INIState.EnNoCheckPartition = 1;
  EXPECT_EQ(MustRemovePartition(kPort), 0);
  EXPECT_EQ(IsDiskPartitioned(kPort), 1);
}

// A drive in its loader or running GDP shows no sectors: both answer 0.
TEST_F(PartitionModeTest, LoaderAndGdpDrivesAreNotPartitioned) {
  AP_INIState.EnNoCheckPartition = 0;
  for (sim::Mode mode : {sim::Mode::Loader, sim::Mode::Gdp}) {
    PlugIn(mode);
    Mbr(0);
    EXPECT_EQ(IsDiskPartitioned(kPort), 0);
    EXPECT_EQ(MustRemovePartition(kPort), 0);
  }
}

}  // namespace
