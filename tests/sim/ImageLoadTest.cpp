// Images written to controller RAM: chunking by the command set, short and
// long image files, the already-in-GDP shortcut and the failures of a load.
#include <fstream>
#include <vector>

#include "ProcedureFixture.h"
#include "QVLib/procedures/ImageLoad.h"
#include "settings/ApParam.h"
#include "settings/RDTParam.h"
#include "tables/FileChecks.h"

namespace {

// Binary mode keeps bytes such as 0x0A from being translated on Windows. The stream closes on
// return, so the image can be read right away.
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Fills with 1, 8, 15 and so on, modulo 256. As 7 is odd, any 256 neighbouring bytes are all
// different, so a shift of a few bytes is noticed.
std::vector<uint8_t> Counting(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

TEST(RamChunks, SizesByCommandSet) {
  struct Case {
    uint8_t mode;
    std::vector<uint32_t> sectors;
  };
  const Case cases[] = {
      {2, {128, 128, 128, 96}},
      {1, {64, 64, 64, 64, 64, 64, 64, 32}},
      {0, {64, 64, 64, 64, 64, 64, 64, 32}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> sectors;
    // Tracks where the next chunk must begin, so a gap or an overlap in the plan fails. Both
    // layouts add up to 480 sectors: 3 x 128 + 96 and 7 x 64 + 32, or 245760 bytes.
    uint32_t expectedOffset = 0;
    for (const RamChunk& chunk : PlanRamChunks(c.mode)) {
      EXPECT_EQ(chunk.offset, expectedOffset);
      expectedOffset += chunk.sectors * 512;
      sectors.push_back(chunk.sectors);
    }
    EXPECT_EQ(sectors, c.sectors) << int(c.mode);
    EXPECT_EQ(expectedOffset, kRamImageSize);
  }
}

class ImageLoadTest : public ProcedurePortTest {
 protected:
  // These tests read what the drives received.
  sim::KeepHistoryOfNewDrives keepHistory_;

  // Lists the sector counts of the RAM writes (0x87) in sending order, to be compared with the
  // chunk plan. An empty list means that no image data went out.
  std::vector<uint32_t> WriteMemSectors() {
    std::vector<uint32_t> sectors;
    for (const auto& call : drive_->VendorCalls())
      if (call.opcode == 0x87) sectors.push_back(call.sectors);
    return sectors;
  }
  int Count(uint8_t opcode) {
    int n = 0;
    for (const auto& call : drive_->VendorCalls()) n += call.opcode == opcode;
    return n;
  }
  // Writes the smallest image these tests need: the tag at byte 768 with six characters right
  // behind it. CheckGDPBin then leaves the image in global buffers, from which VP_LoadGDP later
  // takes it, so this has to run before the load.
  void LoadCheckedGdpImage() {
    std::vector<uint8_t> image(0x1000, 0x11);
    std::memcpy(&image[768], "GDP_", 4);
    std::memcpy(&image[772], "123456", 6);
    WriteFile(folder_.path() / "GDP.bin", image);
    uint8_t noBlocks[kLoaderBlockMapSize] = {};
    ASSERT_TRUE(CheckGDPBin(true, noBlocks).ok);
  }
};

TEST_F(ImageLoadTest, ShortAndLongImageFilesFillTheWholeImage) {
  struct Case {
    const char* what;
    size_t fileSize;
  };
  // The short file is padded to the full image with 0x66, and the long one is cut, so its last
  // 5000 bytes are not written.
  const Case cases[] = {{"10,000 bytes", 10000}, {"longer than the image", kRamImageSize + 5000}};
  for (const Case& c : cases) {
    auto controller = PlugPreformat();
    controller->SetMode(sim::Mode::Loader);
    controller->SetChannelOpen(true);
    const auto file = Counting(c.fileSize);
    WriteFile(folder_.path() / "test.bin", file);
    // Starts as zeros so that the returned data can be told apart. For the 10,000-byte file it
    // must end up holding the file and then padding up to 65536 bytes.
    std::vector<uint8_t> head(64 * 1024, 0);
    ASSERT_TRUE(VP_WriteCodeToMemFromFile(kPort, head.data(), head.size(), folder_.path() / "test.bin", 0, false))
        << c.what;
    const auto ram = controller->Ram(0, kRamImageSize);
    const size_t kept = std::min<size_t>(c.fileSize, kRamImageSize);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + kept, ram.begin())) << c.what;
    EXPECT_TRUE(std::all_of(ram.begin() + kept, ram.end(), [](uint8_t b) { return b == 0x66; })) << c.what;
    // The chunks do not depend on the file length: 10,000 bytes still go out as a whole image of
    // 480 sectors.
    EXPECT_EQ(WriteMemSectors(), (std::vector<uint32_t>{128, 128, 128, 96})) << c.what;
    EXPECT_TRUE(std::equal(head.begin(), head.end(), ram.begin())) << c.what << ": the first 64 KB come back";
  }
}

TEST_F(ImageLoadTest, MissingFileFailsWithoutWriting) {
  PlugPreformat();
  std::vector<uint8_t> head(64 * 1024, 0);
  EXPECT_FALSE(VP_WriteCodeToMemFromFile(kPort, head.data(), head.size(), folder_.path() / "none.bin", 0, false));
  // The file is opened before the first RAM write, so a missing one leaves the controller's memory
  // as it was.
  EXPECT_TRUE(WriteMemSectors().empty());
}

TEST_F(ImageLoadTest, DriveInGdpOnlyGetsAFreshParameterBlock) {
  auto controller = PlugPreformat();
  // With no forced reload, a drive already running the GDP takes the shortcut: one parameter
  // block, but no RAM write (0x87) and no jump (0x83).
  bForceReloadGDP = 0;
  EXPECT_EQ(VP_LoadGDP(kPort, buffer_.data(), nullptr, 0), 1);
  EXPECT_EQ(controller->GdpInits(), 1u);
  EXPECT_EQ(Count(0x87), 0);
  EXPECT_EQ(Count(0x83), 0);
}

TEST_F(ImageLoadTest, GdpInitRefusedFailsTheLoad) {
  auto controller = PlugPreformat();
  // Opcode 0x11 sends the parameter block. The shortcut depends on it as well, so its refusal
  // fails the load even though the GDP is already running.
  controller->RefuseOpcode(0x11);
  EXPECT_EQ(VP_LoadGDP(kPort, buffer_.data(), nullptr, 0), 0);
  EXPECT_NE(Log().find("######### - FAILED(VC_GDP_Init)"), std::string::npos);
}

TEST_F(ImageLoadTest, FullLoadWritesTheCheckedImageAndStartsIt) {
  LoadCheckedGdpImage();
  auto controller = PlugPreformat();
  // Leaves the GDP on purpose, so that the shortcut does not apply and the image has to be written
  // and started.
  controller->SetMode(sim::Mode::System);
  controller->SetChannelOpen(true);
  AP_RDT_Param.RunSortingMode = 14;
  ASSERT_EQ(VP_LoadGDP(kPort, buffer_.data(), nullptr, 0), 1);
  EXPECT_EQ(controller->CurrentMode(), sim::Mode::Gdp);
  EXPECT_EQ(WriteMemSectors(), (std::vector<uint32_t>{128, 128, 128, 96}));
  const auto ram = controller->Ram(0, kGdpImageSize);
  EXPECT_TRUE(std::equal(ram.begin(), ram.end(), pGDPCodeBuf));
  bool sawEvent3 = false;
  for (const auto& call : drive_->VendorCalls())
    if (call.opcode == 0x83) sawEvent3 = call.Param(3) == 3;
  EXPECT_TRUE(sawEvent3) << "SPI sorting mode jumps with event 3";
  EXPECT_EQ(controller->GdpInits(), 1u);
  // After the load the caller's buffer holds the LDPC table from byte 512 on, so whatever it
  // contained there before is lost.
  EXPECT_EQ(std::memcmp(buffer_.data() + 512, pGDPLdpc1Buf, kGdpLdpcSize), 0);
}

TEST_F(ImageLoadTest, ForcedReloadWithoutACheckedImageSendsNothing) {
  // Same layout as the accepted image but without the tag at byte 768. Checking it leaves no
  // loaded image, even if an earlier test had loaded one.
  std::vector<uint8_t> untagged(0x1000, 0x11);
  std::memcpy(&untagged[772], "123456", 6);
  WriteFile(folder_.path() / "GDP.bin", untagged);
  uint8_t noBlocks[kLoaderBlockMapSize] = {};
  CheckGDPBin(true, noBlocks);
  ASSERT_FALSE(GdpImageLoaded());
  PlugPreformat();
  // The drive is already in the GDP, so without this flag the load would take the shortcut and
  // succeed. The flag is global and is cleared again after the call.
  bForceReloadGDP = 1;
  EXPECT_EQ(VP_LoadGDP(kPort, buffer_.data(), nullptr, 0), 0);
  bForceReloadGDP = 0;
  EXPECT_TRUE(WriteMemSectors().empty());
}

TEST_F(ImageLoadTest, SortingImageLoadsAndStarts) {
  auto controller = PlugPreformat();
  controller->SetMode(sim::Mode::Loader);
  auto image = Counting(20000);
  WriteFile(folder_.path() / "SORT.bin", image);
  AP_Param.sTestBin = folder_.path() / "SORT.bin";
  // Starts at 9 so that the 0 checked below must have been written by the load.
  uint8_t out = 9;
  EXPECT_TRUE(VP_LoadRDT(kPort, buffer_.data(), buffer_.size(), &out, 0));
  EXPECT_EQ(out, 0);
  EXPECT_EQ(Count(0x82), 1);
  EXPECT_NE(Log().find("VP_LoadRDT - Success!"), std::string::npos);
  // The path is read again at each load, so pointing it at a missing file makes the next call fail
  // with its own log text.
  AP_Param.sTestBin = folder_.path() / "missing.bin";
  EXPECT_FALSE(VP_LoadTestBin(kPort, buffer_.data(), buffer_.size(), &out, 0));
  EXPECT_NE(Log().find("VP_Load SORT.bin - VP_LoadRDT VP WriteCodeToMem Fail!"), std::string::npos);
}

}  // namespace
