#pragma once
// A port ready for a firmware download: the simulated GDP image on a part of
// four channels with one die each, both loader blocks (0 and 1) of every die
// chosen, and the firmware, LDPC, NAND and system files of the download in
// the scratch folder. The table pages come from the work buffer (the
// Preformat item is on) and carry their signatures.
#include <fstream>
#include <functional>
#include <numeric>

#include "platform/Clock.h"

#include "../SyntheticImages.h"
#include "ProcedureFixture.h"
#include "QVLib/procedures/PagePlan.h"
#include "QVLib/procedures/TablePagesIo.h"
#include "base/Logger.h"
#include "settings/ApParam.h"
#include "settings/RDTParam.h"
#include "tables/FileChecks.h"
#include "tables/TablePages.h"

// The page and block commands the download sends, and their addresses.
inline constexpr uint8_t kWritePage = 0x8A, kReadPage = 0x89, kEraseBlock = 0x8B;
inline uint16_t CallBlock(const sim::VendorCall& c) { return static_cast<uint16_t>(c.Param(5) << 8 | c.Param(6)); }
inline uint16_t CallPage(const sim::VendorCall& c) { return static_cast<uint16_t>(c.Param(7) << 8 | c.Param(8)); }

// A controller that lets a test fail or change single commands.
class FaultyController : public sim::PreformatController {
 public:
  using PreformatController::PreformatController;
  // Returns false to fail the command; may change its reply after it ran.
  std::function<bool(sim::VendorCall&)> before;
  std::function<void(sim::VendorCall&)> after;

 protected:
  bool Execute(sim::VendorCall& call) override {
    if (before && !before(call)) return false;
    const bool ok = PreformatController::Execute(call);
    if (ok && after) after(call);
    return ok;
  }
};

class DownloadPortTest : public ProcedurePortTest {
 protected:
  void SetUp() override {
    ProcedurePortTest::SetUp();
    // A 10 s command time-out stays half a second of real time: enough for a
    // loaded machine, with the download's pauses still short.
    platform::SetClockSpeedup(20);
    if (!AP_Instance[kPort].pWorkBuf) {
      ASSERT_TRUE(AllocPortBuffers());
    }
    savedParam_ = AP_Param;
    savedBins_ = AP_Bins;
    savedMap_ = SysBinCodeMap;
    savedBanks_ = SysBinCodeBanks;
    AP_Flash.wBlocks = 64;
    AP_Flash.wPagesNum = 128;
    AP_INIState.bToolMode = 0;
    AP_INIState.RemapEnable = 1;
    AP_INIState.enTestItemIndex[9] = 1;
    AP_INIState.bEnOPAL = 0;
    AP_INIState.EnSaveMPSetting = 0;
    AP_INIState.bEnWriteDummyBin = AP_INIState.bEnWrite8KpageDummyBin = AP_INIState.bEnCodeBank = 0;
    AP_INIState.EnBinEraseBuild = AP_INIState.bRecoveryMode = AP_INIState.En_CodeCompare = 0;
    AP_INIState.bDownloadSPI = 0;
    AP_INIState.EnK1K2K3 = 0;
    AP_INIState.bCBwritedummy = 1;
    AP_FwSet.bEnSPI = 0;
    for (uint8_t ch = 0; ch < 4; ++ch) AP_INIState.MPFwChannelSet[ch] = ch;
    AP_Instance[kPort].ucLoaderBlockNum = 2;
    for (uint8_t ch = 0; ch < 4; ++ch) AP_Instance[kPort].LdrBlkStatus[ch * 8] = 0x3;
    std::memcpy(AP_Instance[kPort].RawLdrBlkStatus, AP_Instance[kPort].LdrBlkStatus, 32);
    SignWorkBufferTables();
    WriteInputFiles();
  }
  void TearDown() override {
    AP_Param = savedParam_;
    AP_Bins = savedBins_;
    SysBinCodeMap = savedMap_;
    SysBinCodeBanks = savedBanks_;
    DumpDebugFile = 0;
    ProcedurePortTest::TearDown();
  }

  // A drive whose stored-firmware jump boots what its loader blocks hold.
  std::shared_ptr<sim::PreformatController> PlugDownload() {
    DetachPortDevice(kPort);
    sim::ControllerModesConfig config;
    config.initial = sim::Mode::Gdp;
    config.nand = Geometry();
    config.bootFromLoaderBlocks = true;
    auto controller = std::make_shared<sim::PreformatController>(config);
    drive_ = sim::AddModeDrive("sim:download", {}, controller);
    AttachPortDevice(kPort, "sim:download");
    AP_Instance[kPort].bUSBCmdPath = 0;
    AP_Instance[kPort].bSATACmdMode = 2;
    controller->SetChannelOpen(true);
    return controller;
  }
  std::shared_ptr<FaultyController> PlugFaulty() {
    DetachPortDevice(kPort);
    sim::ControllerModesConfig config;
    config.initial = sim::Mode::Gdp;
    config.nand = Geometry();
    config.bootFromLoaderBlocks = true;
    auto controller = std::make_shared<FaultyController>(config);
    drive_ = sim::AddModeDrive("sim:faulty", {}, controller);
    AttachPortDevice(kPort, "sim:faulty");
    AP_Instance[kPort].bUSBCmdPath = 0;
    AP_Instance[kPort].bSATACmdMode = 2;
    controller->SetChannelOpen(true);
    return controller;
  }
  // The mode the controller runs once its boot is over.
  static sim::Mode ModeAfterBoot(sim::ControllerModes& c) {
    for (int i = 0; i < 1000 && c.Booting(); ++i) platform::SleepMs(5, {});
    return c.CurrentMode();
  }

  // A sorting firmware file: its first page carries the sorting mark.
  void UseSortingFirmware(size_t bytes) {
    AP_INIState.bToolMode = 1;
    AP_RDT_Param.bRDTSortMode = 1;
    AP_RDT_Param.CheckRDTCode = 1;
    AP_INIState.bDRAM_DM_RATIO = 2;
    AP_INIState.bDramProfile = 0;
    firmware_ = Pattern(bytes, 5);
    std::memcpy(firmware_.data() + 768, "RDT_S", 5);
    AP_Param.sFwBin = WriteFile("sort.bin", firmware_);
    SetSingleCodeFile(AP_Param.sFwBin);
    SysBinCodeMap = {};
    SysBinCodeMap[0].dwCodePartLenth = static_cast<uint32_t>(bytes);
    const auto l1 = WriteFile("rdt_ldpc1.bin", Pattern(4096, 21)), l2 = WriteFile("rdt_ldpc2.bin", Pattern(4096, 22));
    std::snprintf(AP_INIState.GDPLDPCFile1, sizeof AP_INIState.GDPLDPCFile1, "%s", l1.c_str());
    std::snprintf(AP_INIState.GDPLDPCFile2, sizeof AP_INIState.GDPLDPCFile2, "%s", l2.c_str());
  }

  void SignWorkBufferTables() {
    uint8_t* work = AP_Instance[kPort].pWorkBuf;
    for (int p = 3; p <= 53; ++p) std::memset(work + (p - 3) * kWorkPageStride, p, kWorkPageStride);
    auto sign = [&](int first, int count, tables::PageKind kind) {
      for (int p = first; p < first + count; ++p) {
        const auto& sig = tables::SignatureOf(kind);
        std::memcpy(work + (p - 3) * kWorkPageStride, sig.data(), sig.size());
      }
    };
    sign(3, 4, tables::PageKind::Defect);
    sign(7, 4, tables::PageKind::Early);
    sign(11, 4, tables::PageKind::Remap);
    sign(19, 1, tables::PageKind::System);
  }

  // The table pages an earlier firmware left on every die (Preformat off):
  // stream page j carries j + 1 after its signature.
  std::vector<uint8_t> PutEarlierTables(sim::NandStore& nand) {
    SignWorkBufferTables();
    AP_INIState.enTestItemIndex[9] = 0;
    AP_Instance[kPort].aLoaderBlockNo[0] = 0;
    AP_Instance[kPort].aLoaderBlockNo[1] = 1;
    std::vector<uint8_t> stream;
    const uint8_t* work = AP_Instance[kPort].pWorkBuf;
    for (int p = 3; p <= 53; ++p) {
      std::vector<uint8_t> page(work + (p - 3) * kWorkPageStride, work + (p - 3) * kWorkPageStride + kPageBytes);
      if (p == 23) std::fill(page.begin(), page.end(), 0xFF);  // no SMART page kept
      else page[100] = static_cast<uint8_t>(p + 100);
      for (uint8_t ch = 0; ch < 4; ++ch)
        for (uint16_t block : {0, 1}) PutPage(nand, ch, block, static_cast<uint16_t>(p), page, 1);
      stream.insert(stream.end(), page.begin(), page.end());
    }
    std::fill(AP_Instance[kPort].pWorkBuf, AP_Instance[kPort].pWorkBuf + 51 * kWorkPageStride, 0);
    return stream;
  }

  static std::vector<uint8_t> Pattern(size_t size, uint8_t seed) { return synthetic::Pattern(size, seed); }
  std::filesystem::path WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    return synthetic::WriteBytes(folder_ / name, bytes);
  }

  // A system firmware of two code parts: 3 pages and 100 bytes, then one page.
  void WriteInputFiles() { firmware_ = synthetic::UseDownloadFiles(folder_.path()); }

  // The page as stored on channel `ch`, block `block` (empty when erased).
  std::vector<uint8_t> Stored(sim::ControllerModes& c, uint8_t ch, uint16_t block, uint16_t logical) {
    const auto* stored = c.Nand().Page(ch, 0, block, logical);
    return stored ? std::vector<uint8_t>(stored->data.begin(), stored->data.end()) : std::vector<uint8_t>{};
  }

  AP_Param_t savedParam_;
  CodeFileList savedBins_;
  std::array<CodePart, kMaxCodeParts> savedMap_;
  std::array<CodeBank, kMaxCodeBanks> savedBanks_;
  std::vector<uint8_t> firmware_;
};
