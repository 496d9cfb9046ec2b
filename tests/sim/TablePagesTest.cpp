// The table stream gathered before a download and the pages written from
// it: the remap pages left out without remap, the filler and erase-count
// pages, the MP setting page, and the OPAL image over pages 30-45.
#include <fstream>

#include "ProcedureFixture.h"
#include "QVLib/procedures/TablePagesIo.h"
#include "settings/ApParam.h"
#include "tables/TablePages.h"

namespace {

// Fills the work buffer with recognisable pages, gathers them with VP_GetTables, writes them with
// VP_WriteTables and reads the result back from the simulated NAND. Flash geometry and options are
// globals shared with the code under test, so each test sets them before it sizes the stream or
// builds a page.
class TablePagesTest : public ProcedurePortTest {
 protected:
  void SetUp() override {
    ProcedurePortTest::SetUp();
    if (!AP_Instance[kPort].pWorkBuf) {
      ASSERT_TRUE(AllocPortBuffers());
    }
    AP_Flash.bMPChannel = 4;
    AP_Flash.bMPBank = 1;
    AP_INIState.enTestItemIndex[9] = 1;  // Preformat: the pages come from the work buffer
    AP_INIState.bEnOPAL = 0;
    std::memset(AP_Instance[kPort].LdrBlkStatus, 0x3, 4 * 8);
    // Work-buffer page p carries p in every byte.
    for (int p = 3; p <= 53; ++p)
      std::memset(AP_Instance[kPort].pWorkBuf + (p - 3) * kWorkPageStride, p, kWorkPageStride);
  }
  uint32_t PageBytes() const { return AP_Flash.bPageSectors * 512u; }
  std::vector<uint8_t> Stored(sim::PreformatController& c, uint16_t page) {
    // Reads one copy only, block 1 of channel 2; a page that was never programmed comes back as an
    // empty vector, which callers must rule out before indexing.
    const auto* stored = c.Nand().Page(2, 0, 1, page);
    return stored ? std::vector<uint8_t>(stored->data.begin(), stored->data.end()) : std::vector<uint8_t>{};
  }
};

TEST_F(TablePagesTest, StreamAndWrittenPagesAgreeWithoutRemap) {
  auto controller = PlugPreformat();
  AP_INIState.RemapEnable = 0;
  AP_INIState.enKeepSmartInfo = AP_INIState.enKeepEraseCount = 0;
  std::vector<uint8_t> stream(TableStreamBytes());
  // Pages 3 to 53 are 51 pages; without remap, pages 11 to 14 drop out and 47 remain. Pages 3 to
  // 10 take stream slots 0 to 7, so slot 8 holds page 15.
  ASSERT_EQ(stream.size(), 47u * PageBytes());
  ASSERT_TRUE(VP_GetTables(kPort, buffer_, stream));
  EXPECT_EQ(stream[8 * PageBytes()], 15) << "page 15 follows page 10 in the stream";
  ASSERT_TRUE(VP_WriteTables(kPort, buffer_, stream, nullptr, "SN", "WWN"));
  EXPECT_EQ(Stored(*controller, 11)[0], 0x5A);
  EXPECT_EQ(Stored(*controller, 15)[100], 15);
  const auto& mp = Stored(*controller, 23);
  ASSERT_FALSE(mp.empty());
  EXPECT_TRUE(std::all_of(mp.begin(), mp.begin() + 512, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(std::memcmp(mp.data() + 784, "AUTOGETNANDINFO", 15), 0);
  EXPECT_EQ(mp[1023], 0xFF);
  // The pair page table takes 128 two-byte entries from offset 1024, so it ends at 1279; this byte
  // and the one at 1023 show that its neighbours stay filled.
  EXPECT_EQ(mp[1280], 0xFF);
  const auto& ec = Stored(*controller, 24);
  ASSERT_FALSE(ec.empty());
  EXPECT_EQ((std::vector<uint8_t>(ec.begin(), ec.begin() + 8)), (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_TRUE(tables::HasSignature(Stored(*controller, 27), tables::LaterBadSignature()));
}

TEST_F(TablePagesTest, MpSettingPageCarriesThePairPageTable) {
  struct Case {
    uint8_t id;
    uint16_t entry1, entry127;
  };
  std::vector<uint8_t> page(PageBytes());
  // Entry n is n in layout 0, 2n in layout 1 and 2n - 1 in layout 2, so entry 127 gives 127, 254
  // and 253. Entry 0 is 0 in all three.
  for (const Case c : {Case{0, 1, 127}, Case{1, 2, 254}, Case{2, 1, 253}}) {
    AP_Flash.bPageLayout = c.id;
    BuildMpSettingPage(kPort, page, "SN", "WWN");
    auto word = [&](size_t i) { return uint16_t(page[1024 + 2 * i] | page[1025 + 2 * i] << 8); };
    EXPECT_EQ(word(0), 0) << int(c.id);
    EXPECT_EQ(word(1), c.entry1) << int(c.id);
    EXPECT_EQ(word(127), c.entry127) << int(c.id);
  }
}

TEST_F(TablePagesTest, OpalImageWithItsCredentials) {
  // The page size must change in both the flash record and the simulated geometry, and before
  // TableStreamBytes sizes the stream. At 32 sectors a page has 16,384 bytes.
  AP_Flash.bPageSectors = 32;
  sim::NandGeometry g = Geometry();
  g.pageSectors = 32;
  auto controller = PlugPreformat(g);
  std::vector<uint8_t> file(40000);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i % 251);
  AP_Param.sOPALBin = folder_.path() / "OPAL.bin";
  // The temporary stream closes at the end of this statement, so the whole file is on disk before
  // the table calls run.
  std::ofstream(AP_Param.sOPALBin, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  AP_INIState.bEnOPAL = 1;
  AP_INIState.EnPSID = 1;
  std::memcpy(AP_INIState.MSID, "MSID-0123456789-ABCDEFGHIJKLMNOP", 32);
  std::vector<uint8_t> stream(TableStreamBytes());
  ASSERT_TRUE(VP_GetTables(kPort, buffer_, stream));
  const char psid[] = "PSID-SECRET-0123456789ABCDEFGHIJ";
  ASSERT_TRUE(VP_WriteTables(kPort, buffer_, stream, psid, "SN", "WWN"));

  std::vector<uint8_t> image;
  for (uint16_t p = 30; p <= 45; ++p) {
    const auto& page = Stored(*controller, p);
    ASSERT_EQ(page.size(), 16384u) << p;
    image.insert(image.end(), page.begin(), page.end());
  }
  EXPECT_TRUE(tables::HasSignature(image, tables::OpalSignature()));
  uint32_t length;
  std::memcpy(&length, &image[16], 4);
  EXPECT_EQ(length, 40000u);
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + 8240, image.begin() + 20));
  // File data starts at image offset 20, after the signature and the length, so the MSID copies at
  // 8260 and 8404 replace file bytes from 8240 and 8384. The file's own bytes are checked again
  // from 8416, at image offset 8436.
  EXPECT_EQ(std::memcmp(&image[8260], AP_INIState.MSID, 32), 0);
  EXPECT_EQ(std::memcmp(&image[8404], AP_INIState.MSID, 32), 0);
  EXPECT_TRUE(std::equal(file.begin() + 8416, file.end(), image.begin() + 8436));
  EXPECT_EQ(image[20 + 40000], 0x5A);
  // The PSID lies past the 40,000 file bytes, in the last 44 bytes of page 33 (4 * 16,384 - 44 =
  // 65,492), so it overwrites none of the file.
  EXPECT_EQ(std::memcmp(&image[65492], psid, 32), 0);
  EXPECT_EQ(Log().find("PSID-SECRET"), std::string::npos);
}

}  // namespace
