// The system-firmware table checks against a simulated drive running its
// system firmware: the loader blocks found from the info page in RAM, the
// signatures of the pages the preformat wrote, and the 2T_SB table with the
// read tables checked against each other on the controllers that keep one.
#include "ProcedureFixture.h"
#include "QVLib/procedures/LoaderBlocks.h"
#include "QVLib/procedures/Preformat.h"
#include "QVLib/procedures/SysFwTableChecks.h"
#include "QVLib/procedures/TablePagesIo.h"
#include "sim/SysFwTables.h"
#include "tables/TablePages.h"

namespace {

using tables::PageKind;

class SysFwTableChecksTest : public ProcedurePortTest {
 protected:
  void SetUp() override {
    ProcedurePortTest::SetUp();
    UsePreformatSettings();
    AP_Flash.ucPlanes = 2;
    AP_Flash.ucDiePerCE = 1;
    AP_INIState.bCheckTableFunBit = 3;
    AP_INIState.wDisableMptLog = 0x1E;
    counts_.fill(0);
    gPortSysLoaderDie[kPort] = {};
  }

  std::shared_ptr<sim::SysFwController> PlugSystem() { return PlugController<sim::SysFwController>(); }

  // The preformat's tables written to the loader blocks, with the loader
  // page (signature and identity page map) and the LDPC pages a download
  // leaves on every die; then the drive runs its system firmware.
  void PrepareWrittenDrive(sim::SysFwController& c, uint8_t loaderDie) {
    c.Nand().MarkFactoryBad(1, 0, 12);
    ASSERT_TRUE(PROC_GetLoaderBlock(kPort, buffer_.data(), buffer_.size())) << Log();
    std::vector<uint8_t> result(kPreformatResultBytes, 0);
    uint8_t code = 0;
    ASSERT_TRUE(VP_PROC_Preformat(kPort, result, 1, 0, 0, 0, &code)) << Log();
    std::vector<uint8_t> stream(TableStreamBytes());
    ASSERT_TRUE(VP_GetTables(kPort, buffer_, stream));
    ASSERT_TRUE(VP_WriteTables(kPort, buffer_, stream, nullptr, "SN", "WWN"));
    std::vector<uint8_t> loader(kPageBytes, 0), ldpc1(kPageBytes, 0), ldpc2(kPageBytes, 0);
    std::memcpy(loader.data(), "LDBK BLOCKS V00", 16);
    for (size_t i = 0; i < 128; ++i) loader[928 + 2 * i] = static_cast<uint8_t>(i);
    std::memcpy(ldpc1.data(), "LDBK LDPC TABLE1", 16);
    std::memcpy(ldpc2.data(), "LDBK LDPC TABLE2", 16);
    for (uint8_t ch = 0; ch < 4; ++ch)
      for (uint16_t b : {0, 1}) {
        PutPage(c.Nand(), ch, b, 0, loader, 0);
        PutPage(c.Nand(), ch, b, 1, ldpc1, 0);
        PutPage(c.Nand(), ch, b, 2, ldpc2, 0);
      }
    sim::SysInfoPageLayout info;
    info.loaderMap[loaderDie] = 0x3;
    c.SetSysInfoPage(sim::MakeSysInfoPage(info));
    c.SetMode(sim::Mode::System);
    c.SetChannelOpen(true);
  }

  // Hand-made table pages (channel 0 of loader block 0 and 1), as the
  // system firmware would have them.
  static std::vector<uint8_t> Page(PageKind kind, std::initializer_list<uint16_t> words) {
    std::vector<uint8_t> page(kPageBytes, 0);
    const auto& sig = tables::SignatureOf(kind);
    std::memcpy(page.data(), sig.data(), sig.size());
    size_t at = 16;
    for (uint16_t w : words) {
      page[at++] = static_cast<uint8_t>(w);
      page[at++] = static_cast<uint8_t>(w >> 8);
    }
    return page;
  }
  void PutTables(sim::SysFwController& c, const std::vector<uint8_t>& defect, const std::vector<uint8_t>& early,
                 const std::vector<uint8_t>& remap) {
    std::vector<uint8_t> loader(kPageBytes, 0);
    std::memcpy(loader.data(), "LDBK BLOCKS V00", 16);
    for (size_t i = 0; i < 128; ++i) loader[928 + 2 * i] = static_cast<uint8_t>(i);
    for (uint16_t b : {0, 1}) {
      PutPage(c.Nand(), 0, b, 0, loader, 0);
      PutPage(c.Nand(), 0, b, 3, defect, 1);
      PutPage(c.Nand(), 0, b, 7, early, 1);
      PutPage(c.Nand(), 0, b, 11, remap, 1);
    }
    sim::SysInfoPageLayout info;
    info.loaderMap[0] = 0x3;
    c.SetSysInfoPage(sim::MakeSysInfoPage(info));
    c.SetMode(sim::Mode::System);
    c.SetChannelOpen(true);
  }
  uint32_t Code32() const {
    uint32_t code;
    std::memcpy(&code, buffer_.data(), 4);
    return code;
  }

  std::array<uint32_t, 5> counts_{};
};

TEST_F(SysFwTableChecksTest, WrittenTablesPassFromAnyLoaderDie) {
  for (uint8_t die : {0, 16}) {  // channel 0, and channel 2: the pages come from slot 2
    auto c = PlugSystem();
    PrepareWrittenDrive(*c, die);
    EXPECT_TRUE(VP_FW_CheckTables(kPort, buffer_)) << int(die) << Log();
    EXPECT_EQ(gPortSysLoaderDie[kPort].channel, die / 8);
    EXPECT_EQ(AP_Instance[kPort].ucLoaderBlockNum, 2);
    EXPECT_EQ(AP_Instance[kPort].aLoaderBlockNo[1], 1);
    ASSERT_TRUE(VP_SysGetTable(kPort, buffer_));
    EXPECT_TRUE(tables::HasSignature({AP_Instance[kPort].pRemapTbl + 3 * kPageBytes, kPageBytes},
                                     tables::SignatureOf(PageKind::Remap)));
  }
}

TEST_F(SysFwTableChecksTest, MissingSignaturesLeaveTheirCodes) {
  struct Case {
    const char* what;
    uint16_t page;
    uint8_t remapEnable;
    uint8_t code;  // 0: passes
  };
  const Case cases[] = {
      {"second LDPC page", 2, 1, 2},
      {"defect page of channel 1", 4, 1, 4},
      {"early page of channel 2", 9, 1, 9},
      {"remap page of channel 3", 14, 1, 14},
      {"remap page without remap", 14, 0, 0},
  };
  auto c = PlugSystem();
  PrepareWrittenDrive(*c, 0);
  for (const Case& k : cases) {
    std::vector<uint8_t> blank(kPageBytes, 0);
    c->Nand().Erase(0, 0, 0);  // block 0: block 1's pages but the one
    for (uint16_t p = 0; p < 30; ++p)
      if (const auto* stored = c->Nand().Page(0, 0, 1, p); stored && p != k.page)
        c->Nand().Program(0, 0, 0, p, stored->ecc, stored->scramble, 0, stored->data.data(), kPageBytes);
    PutPage(c->Nand(), 0, 0, k.page, blank, k.page < 3 ? 0 : 1);
    AP_INIState.RemapEnable = k.remapEnable;
    std::fill(buffer_.begin(), buffer_.end(), 0);
    EXPECT_EQ(VP_FW_CheckTables(kPort, buffer_), k.code == 0) << k.what;
    if (k.code) {
      EXPECT_EQ(buffer_[0], k.code) << k.what;
    }
  }
}

TEST_F(SysFwTableChecksTest, InfoPageThatDoesNotFitIsRefused) {
  auto c = PlugSystem();
  struct Case {
    const char* what;
    std::function<void(sim::SysInfoPageLayout&)> change;
  };
  const Case cases[] = {
      {"nine channels", [](sim::SysInfoPageLayout& s) { s.channels = 9; }},
      {"no planes", [](sim::SysInfoPageLayout& s) { s.planes = 0; }},
      {"a 255 KB page", [](sim::SysInfoPageLayout& s) { s.pageKB = 255; }},
      {"twenty banks", [](sim::SysInfoPageLayout& s) { s.banks = 20; }},
  };
  c->SetMode(sim::Mode::System);
  c->SetChannelOpen(true);
  for (const Case& k : cases) {
    sim::SysInfoPageLayout info;
    info.loaderMap[0] = 0x3;
    k.change(info);
    c->SetSysInfoPage(sim::MakeSysInfoPage(info));
    EXPECT_FALSE(VP_FW_CheckTables(kPort, buffer_)) << k.what;
    EXPECT_EQ(Code32(), SYS_CHECK_NO_LOADER_BLOCK) << k.what;
    EXPECT_EQ(AP_Flash.bMPChannel, 4) << "the flash record keeps its geometry: " << k.what;
  }
}

// 2T_SB records, then the tables checked against each other: a remap
// reserve pair (FFFF, 0123) needs 0123 in the early table.
TEST_F(SysFwTableChecksTest, QcCheckCountsKindsAndChecksReservedBlocks) {
  struct Case {
    const char* what;
    std::vector<uint16_t> earlyUnits;
    uint8_t functions;
    bool ok;
  };
  const Case cases[] = {
      {"reserve missing from early", {5}, 3, false},
      {"reserve in early", {5, 0x0123}, 3, true},
      {"unit 5 missing from early, reserved check only", {0x0123}, 2, true},
      {"unit 5 missing from early", {0x0123}, 1, false},
      {"no table functions", {}, 0, true},
  };
  for (const Case& k : cases) {
    auto c = PlugSystem();
    std::vector<uint16_t> early(k.earlyUnits);
    early.push_back(0xFE00);
    auto earlyPage = Page(PageKind::Early, {});
    for (size_t i = 0; i < early.size(); ++i) {
      earlyPage[16 + 2 * i] = static_cast<uint8_t>(early[i]);
      earlyPage[17 + 2 * i] = static_cast<uint8_t>(early[i] >> 8);
    }
    // Defect item: unit 5, plane byte 0 (plane 1 bad on a two-plane part).
    PutTables(*c, Page(PageKind::Defect, {5, 0, 0xD1FE, 0}), earlyPage,
              Page(PageKind::Remap, {0xEBA0, 0, 0xFFFF, 0x0123, 0xEED1, 0}));
    c->SetTwoTsbTable(0, sim::MakeTwoTsbTable({{5, 6, 0x3},            // EF on channels 0 and 1
                                               {4097, 5, 0x1},         // past the last unit: skipped
                                               {4096, 3, 0x8},         // ECC on channel 3
                                               {7, 9, 0x4},            // a type without a kind
                                               {9, 0x0105, 0x1}}));    // PF: the type's low byte counts
    AP_INIState.bCheckTableFunBit = k.functions;
    counts_.fill(0);
    ASSERT_TRUE(VP_Sys_GetCodeBlock(kPort, buffer_)) << Log();
    EXPECT_EQ(VP_QCCheckTables(kPort, buffer_, counts_), k.ok) << k.what;
    EXPECT_EQ(counts_, (std::array<uint32_t, 5>{0, 2, 1, 0, 1})) << k.what;
  }
}

TEST_F(SysFwTableChecksTest, QcCheckBoundsTheDrivesRecordCount) {
  auto c = PlugSystem();
  PutTables(*c, Page(PageKind::Defect, {0xD1FE, 0}), Page(PageKind::Early, {0xFE00}), Page(PageKind::Remap, {0xEED1}));
  ASSERT_TRUE(VP_Sys_GetCodeBlock(kPort, buffer_)) << Log();
  // A count far past what one read holds: every record slot of the read is
  // walked (zeros: skipped), none beyond it.
  std::vector<uint8_t> table = sim::MakeTwoTsbTable({{3, 4, 0x1}});
  table[0] = table[1] = 0xFF;
  c->SetTwoTsbTable(0, table);
  EXPECT_TRUE(VP_QCCheckTables(kPort, buffer_, counts_));
  EXPECT_EQ(counts_[3], 1u);
  EXPECT_NE(Log().find("counts 65535 records, its read holds 5461"), std::string::npos);

  c->FailTwoTsbRead(0);
  EXPECT_FALSE(VP_QCCheckTables(kPort, buffer_, counts_));

  // Another controller: nothing is checked.
  c->SetSysInfoPage([] {
    sim::SysInfoPageLayout info;
    info.loaderMap[0] = 0x3;
    info.model = "TZ4410";
    return sim::MakeSysInfoPage(info);
  }());
  ASSERT_TRUE(VP_Sys_GetCodeBlock(kPort, buffer_));
  EXPECT_TRUE(VP_QCCheckTables(kPort, buffer_, counts_));
}

TEST_F(SysFwTableChecksTest, StoredToolSettingsTextNeedsADieWithTwoLoaderBlocks) {
  auto c = PlugSystem();
  PutTables(*c, Page(PageKind::Defect, {0xD1FE, 0}), Page(PageKind::Early, {0xFE00}), Page(PageKind::Remap, {0xEED1}));
  std::vector<uint8_t> text(kPageBytes, 0);
  std::memcpy(text.data(), "[Setting]\r\nToolMode=0\r\n", 23);
  PutPage(c->Nand(), 0, 0, 52, text, 1);
  EXPECT_TRUE(VP_FW_CheckZARoduIni(kPort, buffer_)) << Log();
  EXPECT_EQ(std::memcmp(buffer_.data(), "[Setting]\r\nToolMode=0", 21), 0);

  sim::SysInfoPageLayout info;
  info.loaderMap[0] = 0x1;  // one loader block only
  c->SetSysInfoPage(sim::MakeSysInfoPage(info));
  EXPECT_FALSE(VP_FW_CheckZARoduIni(kPort, buffer_));
  EXPECT_EQ(AP_Instance[kPort].ucLoaderBlockNum, 1);
}

}  // namespace
