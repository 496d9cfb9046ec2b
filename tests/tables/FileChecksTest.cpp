/*
 * Checks how firmware, command, table and key files are found, verified and taken over into the
 * global settings and buffers. Each test writes small files into a temporary program folder, runs
 * a check, and looks at the returned messages, the chosen paths, the loaded bytes and the log. The
 * checks take the names they look for from AP_INIState and AP_Flash, so these must be set before a
 * call. Many tests first plant an old value or load a good file, to show what a failed check
 * leaves untouched.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ImageTestSupport.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/ApParam.h"
#include "settings/FlashConfig.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "tables/FileChecks.h"
#include "tables/ImageRecords.h"

namespace {

constexpr std::array<uint8_t, kLoaderBlockMapSize> kNoLoaderBlocks{};

// The checks work on process-wide state, so the constructor resets it and describes one flash
// part. The program folder points into folder, so a file a test did not write counts as missing.
class FileChecksTest : public ::testing::Test {
 protected:
  FileChecksTest() {
    platform::SetProgramFolder(folder.path());
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    std::memset(&AP_Flash, 0, sizeof AP_Flash);
    std::memset(&AP_FwSet, 0, sizeof AP_FwSet);
    // These two are assigned and not cleared with memset like the plain structs above: AP_Param
    // holds std::filesystem::path members, whose insides must not be overwritten byte by byte.
    AP_Param = {};
    gFwVersion = {};
    // The first four letters, B27A, serve as the flash type in the folder and file names below.
    SetFieldText(AP_INIState.FlashUniName, "B27Axyz");
    AP_Flash.bFlashVendor = 2;
    AP_Flash.bCellType = 2;
    AP_Flash.wBlocks = 2048;
    AP_Flash.wPagesNum = 2304;
    AP_Flash.wPageSize = 16;
    AP_Flash.ucDiePerCE = 2;
    AP_Flash.ucPlanes = 2;
    AP_Flash.bOPCmdType = 7;
    AP_FwSet.wNPU = 266;
    AP_INIState.wPECycleValue = 1500;
  }
  // The temporary folder goes away with the fixture, so the program folder must not keep pointing
  // to it.
  ~FileChecksTest() override { platform::SetProgramFolder({}); }

  static std::string Text(const std::filesystem::path& p) { return p.string(); }
  // Builds an image with its tag at byte 768 and its version at 772. The rest is 0x01, so a byte
  // that was copied differs from the 0x66 fill of the buffer.
  std::vector<uint8_t> GdpImage(size_t size, const char* version = "123456") const {
    std::vector<uint8_t> image(size, 0x01);
    std::memcpy(&image[768], "GDP_", 4);
    std::memcpy(&image[772], version, std::strlen(version));
    // A version under six characters needs an ending zero, or the filler would be read as part of
    // it.
    if (std::strlen(version) < 6) image[772 + std::strlen(version)] = 0;
    return image;
  }
  std::string SysBinName() const {
    // Eight characters and the ending zero. MakeFlashPartCode fills them in from the flash
    // settings, so the name follows any change a test makes to these.
    char code[9] = "########";
    MakeFlashPartCode(code);
    return std::string(code) + ".bin";
  }

  TempFolder folder;
  CapturedLog log;
};

TEST_F(FileChecksTest, GdpImageLoadsWithItsParameterArea) {
  AP_INIState.bBank_Ch_Remap[0][0] = 0x42;
  WriteBytes(folder / "GDP.bin", GdpImage(0x1000));
  // With false the file is checked and its version taken, but the buffer stays unloaded.
  EXPECT_TRUE(CheckGDPBin(false, kNoLoaderBlocks).ok);
  EXPECT_EQ(gFwVersion.gdpVersion, "123456");
  EXPECT_EQ(GdpVersionDots(gFwVersion.gdpVersion), "1.23.456");
  EXPECT_FALSE(log.Has("Open GDP Bin"));  // nothing loaded before the window is ready

  const FileCheckReport r = CheckGDPBin(true, kNoLoaderBlocks);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.messages.empty());
  EXPECT_TRUE(GdpImageLoaded());
  EXPECT_EQ(AP_Param.sGDPBin, folder / "GDP.bin");
  EXPECT_EQ(pGDPCodeBuf[0], 0x01);
  EXPECT_EQ(pGDPCodeBuf[832], 0x42);           // remap table of the parameter area
  // The file has 0x1000 bytes, and the buffer is filled up to its very end, so no bytes of an
  // earlier, longer image stay behind.
  EXPECT_EQ(pGDPCodeBuf[0x6000], 0x66);        // beyond the file and the area
  EXPECT_EQ(pGDPCodeBuf[kGdpImageSize - 1], 0x66);
  EXPECT_TRUE(log.Has("Open GDP Bin"));
}

TEST_F(FileChecksTest, GdpImageRefusals) {
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    std::vector<std::string> errors;
  };
  std::vector<uint8_t> untagged = GdpImage(0x1000);
  std::memcpy(&untagged[768], "GDPX", 4);
  // The 770-byte file ends inside the tag at 768 to 771, so both the version and the tag are
  // missing and two messages come back. The size limit is 240 * 1024 = 245760 bytes, and the first
  // case is one byte over it.
  const Case cases[] = {
      {"one byte too large", GdpImage(kGdpImageSize + 1),
       {"The \"GDP.bin\" is too large (245761 bytes, at most 245760), please check it.\n"}},
      {"no tag", untagged, {"The \"GDP.bin\" is not a GDP image, please check it.\n"}},
      {"truncated before its version", std::vector<uint8_t>(770, 0x01),
       {"The \"GDP.bin\" is a corrupt file, please check it.\n", "The \"GDP.bin\" is not a GDP image, please check it.\n"}},
      {"empty version", GdpImage(0x1000, ""), {"The \"GDP.bin\" is a corrupt file, please check it.\n"}},
  };
  for (const Case& c : cases) {
    // Each case starts from a good load, so the refusal must also take back the loaded state of
    // before.
    WriteBytes(folder / "GDP.bin", GdpImage(0x1000));
    ASSERT_TRUE(CheckGDPBin(true, kNoLoaderBlocks).ok);
    // Marks the buffer by hand. A refused image that was copied even in part would put its 0x01
    // here.
    pGDPCodeBuf[5] = 0x77;
    WriteBytes(folder / "GDP.bin", c.image);
    const FileCheckReport r = CheckGDPBin(true, kNoLoaderBlocks);
    std::vector<std::string> texts;
    for (const FileCheckMessage& m : r.messages) texts.push_back(m.text);
    EXPECT_EQ(texts, c.errors) << c.what;
    if (c.what == std::string("empty version")) continue;  // a tagged image still loads
    EXPECT_FALSE(GdpImageLoaded()) << c.what;
    EXPECT_EQ(pGDPCodeBuf[5], 0x77) << c.what << ": the buffer keeps the last good image";
  }
  // The size in KB is rounded up: 245761 bytes are just over 240 KB and are logged as 241.
  EXPECT_TRUE(log.Has("GDP size is too large ! dwFileSize = 245761, 241(KB) \n"));
}

TEST_F(FileChecksTest, GdpImageOfExactlyTheBufferSizeLoads) {
  WriteBytes(folder / "GDP.bin", GdpImage(kGdpImageSize));
  EXPECT_TRUE(CheckGDPBin(true, kNoLoaderBlocks).ok);
  EXPECT_TRUE(GdpImageLoaded());
  EXPECT_FALSE(log.Has("GDP size is too large"));
}

TEST_F(FileChecksTest, MissingGdpImageShowsTheMissingFileBox) {
  const FileCheckReport r = CheckGDPBin(true, kNoLoaderBlocks);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].title, "Error");
  EXPECT_EQ(r.messages[0].text, "The \"GDP.bin\" file cann't be found!\n");
  // The check only returns its messages; the box appears when they are handed to ShowNotices. The
  // script names the one box it expects.
  ScriptedDialogs dialogs;
  dialogs.ExpectError("The \"GDP.bin\" file cann't be found!\n");
  platform::ShowNotices(r.messages);
}

TEST_F(FileChecksTest, SystemAndSortFirmware) {
  SysBinBuilder bin;
  bin.partLengths = {0x5000, 0x3000};
  bin.version = "312345678901230121";
  bin.customerId = 0x12345678;
  std::vector<uint8_t> bytes = bin.Build();
  // The first part starts at 0x1000 and is 0x5000 long, so these two bytes lie right behind it.
  // The second part begins at 0x9000, which makes the span of the first 0x8000, more than its
  // length.
  bytes[0x6000] = bytes[0x6001] = 0xAA;
  bytes.resize(0x9000 + 0x3000);
  WriteBytes(folder / "sys" / SysBinName(), bytes);  // found ignoring case
  WriteBytes(folder / "GDP.bin", GdpImage(0x1000, "654321"));
  std::vector<uint8_t> sort(0x800, 0);
  std::memcpy(&sort[772], "SORTVERSION-1", 13);
  WriteBytes(folder / "SORT" / "SORT.bin", sort);
  AP_Flash.bPageSectors = 16;  // 8 KB pages in production mode
  // Counts the calls of the callback, which must run once per check.
  int reloads = 0;

  const FirmwareCheckResult r = BinFileChkClick([&] { ++reloads; });
  EXPECT_TRUE(r.report.ok);
  EXPECT_EQ(reloads, 1);
  // The 18 digits are split 1, 2, 3, 3, 5, 2, 2. The last group, 21, is also what IFVersion2 holds
  // below.
  EXPECT_EQ(r.statusPanel1, SysBinName() + " (3.12.345.678.90123.01.21)");
  EXPECT_EQ(r.statusPanel2, "GDP.bin (6.54.321)");
  EXPECT_EQ(r.statusPanel3, "SORT.bin (SORTVERSION-1)");
  EXPECT_EQ(r.currentSettingRdt, "SORTVERSION-1");
  EXPECT_EQ(AP_Param.sFwBin, folder / "sys" / SysBinName());
  EXPECT_EQ(AP_Param.sFwBinCopy, AP_Param.sFwBin);
  EXPECT_EQ(AP_FwSet.bCodeCount, 2);
  EXPECT_EQ(SysBinCodeMap[0].dwCodePartSpan, 0x8000u);
  EXPECT_EQ(SysBinCodeMap[1].dwBinCodeOffset, 0x9000u);
  EXPECT_EQ(uint32_t{AP_INIState.dwCustomerID}, 0x12345678u);
  EXPECT_EQ(gFwVersion.IFVersion2, 21);
  EXPECT_EQ(AP_INIState.bRSABin, 0);
  EXPECT_EQ(AP_INIState.bEnWriteDummyBin, 0);
  EXPECT_EQ(AP_INIState.bEnWrite8KpageDummyBin, 1);
  EXPECT_EQ(AP_INIState.beNandClassification, 6);  // B27A
  EXPECT_TRUE(log.Has("For 8K page \n"));
  EXPECT_TRUE(log.Has("Bin File CustomerID = 12345678\n"));
}

TEST_F(FileChecksTest, SortModeDownloadsTheSortFirmware) {
  // In this mode the file from the SORT folder is itself the one to download: it becomes sFwBin
  // and a single code part as long as the whole file, 0x2345 bytes.
  AP_INIState.bToolMode = 1;
  AP_INIState.EnBinEraseBuild = 1;
  WriteBytes(folder / "SORT" / "SYS_S.bin", std::vector<uint8_t>(0x2345, 0));
  const FirmwareCheckResult r = BinFileChkClick({});
  EXPECT_EQ(r.statusPanel1, SysBinName());  // no system bin: the name alone
  EXPECT_EQ(r.statusPanel3, "");            // empty version text: the panel is not set
  EXPECT_EQ(AP_Param.sFwBin, folder / "SORT" / "SYS_S.bin");
  EXPECT_EQ(AP_FwSet.bCodeCount, 1);
  EXPECT_EQ(SysBinCodeMap[0].dwCodePartLenth, 0x2345u);
  EXPECT_EQ(AP_INIState.bEnWriteDummyBin, 0);  // EnBinEraseBuild clears it
  EXPECT_EQ(BinFileChkClick({}).statusPanel3, "");
  std::filesystem::remove(folder / "SORT" / "SYS_S.bin");
  EXPECT_EQ(BinFileChkClick({}).statusPanel3, "NO Found SORT.bin");
}

TEST_F(FileChecksTest, RefusedSystemBinIsNeverSelected) {
  SysBinBuilder bin;
  bin.partLengths = {0x800};
  std::vector<uint8_t> bytes = bin.Build();
  // Spoils the first byte of the header, so the file is found under the right name but refused for
  // its content.
  bytes[0] = 'X';
  WriteBytes(folder / "SYS" / SysBinName(), bytes);
  // A leftover count from an earlier file. The zero expected below shows that a refusal clears it.
  AP_FwSet.bCodeCount = 5;
  const FirmwareCheckResult r = BinFileChkClick({});
  EXPECT_FALSE(r.report.ok);
  ASSERT_EQ(r.report.messages.size(), 1u);
  EXPECT_EQ(r.report.messages[0].text,
            "The " + Text(folder / "SYS" / SysBinName()) + " is not the SYS FW BIN file, please check it.");
  EXPECT_TRUE(AP_Param.sFwBin.empty());
  EXPECT_EQ(AP_FwSet.bCodeCount, 0);
  // sSysBin still names the file that was found, while sFwBin, the one to be used, stays empty.
  EXPECT_EQ(AP_Param.sSysBin, folder / "SYS" / SysBinName());
}

TEST_F(FileChecksTest, OldRsaBinLoadsThePublicKey) {
  SysBinBuilder bin;
  bin.partLengths = {0x800};
  bin.version = "312345678901230221";
  std::vector<uint8_t> bytes = bin.Build();
  bytes[672] = 1;
  SysBinBuilder::Put32(bytes, 716, 0x1000);
  WriteBytes(folder / "SYS" / SysBinName(), bytes);
  // The file is longer than the 256 bytes checked here, and byte i holds the value i, so the last
  // of them must read 255.
  std::vector<uint8_t> key(300);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
  WriteBytes(folder / "DAT" / "pub_key.bin", key);
  const FirmwareCheckResult r = BinFileChkClick({});
  EXPECT_TRUE(r.report.ok);
  EXPECT_EQ(AP_INIState.bRSABin, 1);
  EXPECT_EQ(abRsaPubKey[255], 255);
  EXPECT_EQ(AP_FwSet.bCodeCount, 1);

  // All ones and too short. If any of it were copied, the first key byte would be 1.
  WriteBytes(folder / "DAT" / "pub_key.bin", std::vector<uint8_t>(100, 1));
  const FileCheckReport shortKey = CheckRsaPubKeyBin();
  EXPECT_FALSE(shortKey.ok);
  EXPECT_EQ(abRsaPubKey[0], 0);  // never a part-read key
}

TEST(WearThresholds, FromThePeCycleValue) {
  // 7 and 8 are passed in as the present thresholds, so a row that expects them is left alone. For
  // BIC4, a value of 1500 gives 100 and 150, and 300 gives 32 and 64. With 22 only cell type 2 is
  // changed, with 20 neither value is. N18A gets 64 as swl in both rows; with 20 its second
  // threshold stays 8, yet changed is true.
  struct { uint32_t pe; int if2; uint8_t cell; const char* code; bool changed; uint16_t swl, ec; } cases[] = {
      {1500, 21, 3, "BIC4", true, 100, 150}, {300, 21, 3, "BIC4", true, 32, 64},  {1500, 21, 2, "BIC4", true, 100, 150},
      {1500, 22, 2, "BIC4", true, 100, 150}, {1500, 22, 3, "BIC4", false, 7, 8},  {1500, 20, 2, "BIC4", false, 7, 8},
      {1500, 21, 3, "N18A", true, 64, 150},  {1500, 20, 3, "N18A", true, 64, 8},
  };
  for (const auto& c : cases) {
    const WearThresholds w = AutoWearThresholds(c.pe, c.if2, c.cell, c.code, 7, 8);
    EXPECT_EQ(w.changed, c.changed) << c.pe << " " << c.if2 << " " << int(c.cell);
    EXPECT_EQ(w.swl, c.swl) << c.pe << " " << c.if2 << " " << int(c.cell);
    EXPECT_EQ(w.switchEc, c.ec) << c.pe << " " << c.if2 << " " << int(c.cell);
  }
}

// Adds the nine files that CheckCmdOpBin looks for, so a test only has to take away or rename what
// it is about.
class CmdOpFilesTest : public FileChecksTest {
 protected:
  CmdOpFilesTest() {
    // Only the second column is used, for the settings and the file names; the first just tells
    // which setting a name belongs to.
    const char* names[][2] = {{"DEFAULTCmd", "sdr_cmd.bin"}, {"DEFAULTOp", "sdr_op.bin"}, {"BESTCmd", "ddr23_cmd.bin"},
                              {"BESTOp", "ddr23_op.bin"},    {"SDRCmdTAL", "cmd_sdr.map"}, {"DDRCmdTAL", "cmd_ddr23.map"},
                              {"OpTAL", "op_map.map"}};
    SetFieldText(AP_INIState.DEFAULTCmd, names[0][1]);
    SetFieldText(AP_INIState.DEFAULTOp, names[1][1]);
    SetFieldText(AP_INIState.BESTCmd, names[2][1]);
    SetFieldText(AP_INIState.BESTOp, names[3][1]);
    SetFieldText(AP_INIState.SDRCmdTAL, names[4][1]);
    SetFieldText(AP_INIState.DDRCmdTAL, names[5][1]);
    SetFieldText(AP_INIState.OpTAL, names[6][1]);
    // The folder comes from the settings of the base fixture: bOPCmdType 7 and wNPU 266 give
    // 007_266, and each file name starts with the flash type and 007.
    for (const auto& n : names) WriteBytes(folder / "BIN" / "B27A" / "007_266" / (std::string("B27A_007_") + n[1]), {1});
    WriteBytes(folder / "BIN" / "B27A" / "nandmem_B27A_sdr_page1.bin", {1});
    WriteBytes(folder / "BIN" / "B27A" / "nandmem_B27A_ddr_page2.bin", {1});
  }
};

TEST_F(CmdOpFilesTest, AllNineFilesFound) {
  EXPECT_TRUE(CheckCmdOpBin().ok);
  EXPECT_EQ(AP_Param.sOpTALBin, folder / "BIN" / "B27A" / "007_266" / "B27A_007_op_map.map");
  EXPECT_EQ(AP_Param.NandMENDDR, folder / "BIN" / "B27A" / "nandmem_B27A_ddr_page2.bin");
  EXPECT_TRUE(log.Has("Check Cmd Op Bin OPCmdType(007)_TMC_clk(266)_FlashBINType(B27A)\n"));
}

TEST_F(CmdOpFilesTest, FirstMissingFileEndsTheCheck) {
  std::filesystem::remove(folder / "BIN" / "B27A" / "007_266" / "B27A_007_ddr23_op.bin");
  // This path would be set after the missing file's turn, so its old value shows that the check
  // stopped there.
  AP_Param.sSDRCmdTALBin = "previous";
  const FileCheckReport r = CheckCmdOpBin();
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].text,
            "The \"" + Text(folder / "BIN" / "B27A" / "007_266" / "B27A_007_ddr23_op.bin") + "\" file cann't be found!\n");
  EXPECT_EQ(AP_Param.sSDRCmdTALBin, "previous");
}

TEST_F(CmdOpFilesTest, NamesFromSettingsStayInsideTheProgramFolder) {
  WriteBytes(folder / "BIN" / "x.bin", {1});
  SetFieldText(AP_INIState.DEFAULTCmd, "..\\..\\..\\x.bin");
  // Planted so that a path taken over from the bad name would show.
  AP_Param.sDefaultCmdBin = "previous";
  const FileCheckReport r = CheckCmdOpBin();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(AP_Param.sDefaultCmdBin, "previous");
}

TEST_F(FileChecksTest, LdpcTablesOfTheGdpRate) {
  SetFieldText(AP_INIState.LDPCFile1, "ldpc_rate1_page1.bin");
  SetFieldText(AP_INIState.LDPCFile2, "ldpc_rate1_page2.bin");
  WriteBytes(folder / "DAT" / "ldpc_rate1_page1.bin", Filled(4096, 0x11));
  WriteBytes(folder / "DAT" / "ldpc_rate1_page2.bin", Filled(4096, 0x12));
  // Longer than the 4096 bytes of the table and still accepted. The surplus is ignored, while the
  // file one byte short further down is refused.
  WriteBytes(folder / "DAT" / "ldpc_rate3_page1.bin", Filled(5000, 0x31));
  WriteBytes(folder / "DAT" / "ldpc_rate3_page2.bin", Filled(4096, 0x32));
  AP_Flash.bLDPCRate = 7;  // any other rate takes the rate-3 tables
  EXPECT_TRUE(CheckLDPCBin().ok);
  EXPECT_EQ(FieldString(AP_INIState.GDPLDPCFile1), Text(folder / "DAT" / "ldpc_rate3_page1.bin"));
  EXPECT_EQ(AP_Param.sLDPCBin1, folder / "DAT" / "ldpc_rate3_page1.bin");
  EXPECT_EQ(AP_Param.sLDPCBin2, folder / "DAT" / "ldpc_rate3_page2.bin");
  EXPECT_EQ(pGDPLdpc1Buf[4095], 0x31);
  EXPECT_EQ(pGDPLdpc2Buf[0], 0x32);

  WriteBytes(folder / "DAT" / "ldpc_rate3_page2.bin", Filled(4095, 0x33));
  EXPECT_FALSE(CheckLDPCBin().ok);
  // The refused file holds 0x33, so the table loaded before is still in place.
  EXPECT_EQ(pGDPLdpc2Buf[0], 0x32);

  // The short rate-3 file is still there, yet only this missing file is reported: the files named
  // in the settings are looked at first, and a missing one ends the check.
  std::filesystem::remove(folder / "DAT" / "ldpc_rate1_page2.bin");
  const FileCheckReport missing = CheckLDPCBin();
  ASSERT_EQ(missing.messages.size(), 1u);
  EXPECT_EQ(missing.messages[0].text,
            "The \"" + Text(folder / "DAT" / "ldpc_rate1_page2.bin") + "\" file cann't be found!\n");
}

TEST_F(FileChecksTest, PresenceChecks) {
  struct Case {
    const char* what;
    FileCheckReport (*check)();
    // The path in AP_Param that the check must fill in, as a member pointer so that one loop
    // serves all the checks.
    std::filesystem::path AP_Param_t::*field;
    std::string file;  // under the program folder; empty: no path is built
    const char* shown;
    uint8_t kind;
  };
  const Case cases[] = {
      {"opal", CheckOPALBin, &AP_Param_t::sOPALBin, "DAT/OPAL.bin", "OPAL.bin", 0},
      {"dummy", CheckDummyBin, &AP_Param_t::sDummyBin, "DAT/dummy0.bin", "dummy0.bin", 0},
      {"cert", CheckCERTBin, &AP_Param_t::sCertBin, "DAT/x509.der", "x509.der", 0},
      {"rowc kind 0", CheckROWCBin, &AP_Param_t::sROWCBin, "rowc_b0kb.bin", "rowc.bin", 0},
      {"rowc kind 4", CheckROWCBin, &AP_Param_t::sROWCBin, "rowc_b0kb.bin", "rowc.bin", 4},
      {"rowc kind 2", CheckROWCBin, &AP_Param_t::sROWCBin, "rowc_15nm.bin", "rowc.bin", 2},
  };
  for (const Case& c : cases) {
    // Only the rowc check is given different kinds here; the kind picks its file, and 0 and 4 lead
    // to the same one.
    AP_Flash.bFlashVendor = c.kind;
    const FileCheckReport missing = c.check();
    ASSERT_EQ(missing.messages.size(), 1u) << c.what;
    // The message shows the general name: a missing rowc_b0kb.bin or rowc_15nm.bin is reported as
    // rowc.bin.
    EXPECT_EQ(missing.messages[0].text, std::string("The \"") + c.shown + "\" file cann't be found!\n") << c.what;
    WriteBytes(folder / c.file, {1});
    EXPECT_TRUE(c.check().ok) << c.what;
    EXPECT_EQ(AP_Param.*c.field, folder / c.file) << c.what;
    // The next case expects its file to be missing at first, and both b0kb cases use the same
    // file.
    std::filesystem::remove(folder / c.file);
  }
  // With both files present, the failure for kind 3 can only come from the kind.
  WriteBytes(folder / "rowc_b0kb.bin", {1});
  WriteBytes(folder / "rowc_15nm.bin", {1});
  AP_Flash.bFlashVendor = 3;
  EXPECT_FALSE(CheckROWCBin().ok);  // no rowc file for this kind
}

TEST_F(FileChecksTest, SavedDpdBlockFromAFirmwareBin) {
  // The saved block is 540 bytes from offset 944, so this is the smallest file that holds all of
  // it. Its first and last bytes are marked to show both ends being copied.
  std::vector<uint8_t> bin(944 + 540, 0);
  bin[944] = 0x11;
  bin[944 + 539] = 0x22;
  WriteBytes(folder / "fw.bin", bin);
  EXPECT_TRUE(SaveFwDpdOfBin(folder / "fw.bin").ok);
  EXPECT_EQ(AP_INIState.FWDPD[0][0], 0x11);
  EXPECT_EQ(AP_INIState.FWDPD[0][539], 0x22);

  bin.pop_back();
  // The file is now one byte too short. The new first byte would show up in FWDPD if a part of the
  // block were copied before the size was checked.
  bin[944] = 0x33;
  WriteBytes(folder / "fw.bin", bin);
  EXPECT_FALSE(SaveFwDpdOfBin(folder / "fw.bin").ok);
  EXPECT_EQ(AP_INIState.FWDPD[0][0], 0x11);
}

}  // namespace
