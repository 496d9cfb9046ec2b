// Dump Logs: the report's bytes from fixed inputs, the files' names, and the
// bridge INQUIRY against a simulated bridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "../TempFolder.h"
#include "../sim/SimFixture.h"
#include "QVLib/channel/StdCommands.h"
#include "run/engineering/DumpLogs.h"
#include "settings/Edition.h"

namespace {

TEST(DumpLogsTest, ReportGoldenText) {
  DumpReportInputs in;
  in.dateText = "2026/12/14 01:02:03";
  in.osName = "Debian GNU/Linux 12 (bookworm)";
  in.version = "V1.0.0";
  in.flashIniVersion = "F7";
  in.gdpVersion = "ABCDEF";
  in.sysFwVersion = "123456789ABCDEFGHI";
  // Checked items of rows 0-44 give a line; an unchecked item, a name of a
  // later row and an unknown name give none.
  in.testList = {{"Preformat", true}, {"Download", false}, {"Unknown Item", true}, {"Check Chip", true}, {"Upload", true}};
  in.checkErrors = {"[0] Can't open: a.bin", "wDefectRation(1200) > 1000 ,Please check IDEMA or other setting"};
  in.bridges = {{0, "p421"}, {11, "x"}};
  const std::string expected =
      "--------- Dump Logs ---------\r\n"
      "Date: 2026/12/14 01:02:03\r\n"
      "\r\n"
      "[OS]\r\n"
      "Debian GNU/Linux 12 (bookworm)\r\n"
      "\r\n"
      "[Version]\r\n"
      "TZ RQ47V02/RQ47V01 MP Tool V1.0.0\r\n"
      "Flash INI: F7\r\n"
      "GDP: A.BC.DEF\r\n"
      "SYS FW: 1.23.456.789.ABCDE.FG.HI\r\n"
      "\r\n"
      "[Test Items]\r\n"
      "Preformat\r\n"
      "Upload\r\n"
      "\r\n"
      "[Check Errors]\r\n"
      "[0] Can't open: a.bin\r\n"
      "wDefectRation(1200) > 1000 ,Please check IDEMA or other setting\r\n"
      "\r\n"
      "[Bridge]\r\n"
      "Port1 p421\r\n"
      "Port12 x\r\n"
      "\r\n";
  EXPECT_EQ(BuildDumpReport(in), expected);
}

TEST(DumpLogsTest, EmptyInputsAndImageNotes) {
  DumpReportInputs in;
  in.dateText = "d";
  in.imageNotes = {"DumpImage_x_DeskTop.bmp: not written, the screen gave no picture"};
  const std::string expected =
      "--------- Dump Logs ---------\r\nDate: d\r\n"
      "DumpImage_x_DeskTop.bmp: not written, the screen gave no picture\r\n"
      "\r\n[OS]\r\n\r\n\r\n[Version]\r\nTZ RQ47V02/RQ47V01 MP Tool \r\nFlash INI: \r\nGDP: ..\r\n"
      "SYS FW: ......\r\n\r\n[Test Items]\r\n\r\n[Check Errors]\r\n\r\n[Bridge]\r\n\r\n";
  EXPECT_EQ(BuildDumpReport(in), expected);
  EXPECT_EQ(DumpProductLine("QV441x"), "TZ RQ47V02/RQ47V01 MP Tool TZRQ47V02/RQ47V01") << "the whole line is replaced";
}

TEST(DumpLogsTest, ChipStrings) {
  struct Case { std::vector<uint8_t> tail; std::string chip; };  // bytes 36 on
  const Case cases[] = {
      {{'p', '4', '2', '1'}, "p421"}, {{'p', 0, '2', '1'}, "p"}, {{0, 'a', 'b', 'c'}, ""},
      {{'a', '\r', '\n', 'b'}, "a..b"}, {{'a', 'b'}, "ab"}, {{}, ""},
  };
  for (const Case& c : cases) {
    // Sized once: GCC 12 at -O2 takes an insert at the end for an overrun.
    std::vector<uint8_t> reply(36 + c.tail.size(), 'z');
    std::copy(c.tail.begin(), c.tail.end(), reply.begin() + 36);
    EXPECT_EQ(InquiryChipString(reply), c.chip);
  }
}

TEST(DumpLogsTest, SameSecondTakesTheNextFreeNumber) {
  TempFolder folder;
  const platform::LocalTime t{2026, 12, 14, 1, 2, 3};
  const DumpFileNames first = DumpFileNamesFor(folder.path(), t);
  EXPECT_EQ(first.desktop.filename(), "DumpImage_20261214_010203_DeskTop.bmp");
  EXPECT_EQ(first.tool.filename(), "DumpImage_20261214_010203_Tool.bmp");
  EXPECT_EQ(first.report.filename(), "DumpLogs_20261214_010203.txt");
  std::ofstream(first.report) << "x";
  const DumpFileNames second = DumpFileNamesFor(folder.path(), t);
  EXPECT_EQ(second.desktop.filename(), "DumpImage_20261214_010203(1)_DeskTop.bmp");
  EXPECT_EQ(second.report.filename(), "DumpLogs_20261214_010203(1).txt");
  std::ofstream(second.tool) << "x";
  EXPECT_EQ(DumpFileNamesFor(folder.path(), t).report.filename(), "DumpLogs_20261214_010203(2).txt");
}

class BridgeInquiryTest : public SimPortTest {};

// The INQUIRY reaches the bridge as a plain SCSI command even on a port
// whose vendor commands go as ATA pass-through, and the port keeps its
// carrier afterwards.
TEST_F(BridgeInquiryTest, AsksTheBridgeAndRestoresTheCarrier) {
  sim::SimDriveConfig config;
  config.chipId = "ab";
  auto drive = Plug("bridge", config);
  drive->KeepHistory();
  ASSERT_EQ(AP_Instance[kPort].bUSBCmdPath, 0);
  EXPECT_EQ(InquireBridgeChip(kPort), "ab");
  EXPECT_EQ(AP_Instance[kPort].bUSBCmdPath, 0);
  ASSERT_FALSE(drive->Commands().empty());
  EXPECT_EQ(drive->Commands().back().cdb[0], 0x12);
  EXPECT_NE(Log().find("######### - [7]chipString is ab\n"), std::string::npos);

  AP_Instance[kPort].bUSBCmdPath = 1;
  drive->InjectFault(sim::Fault::TransportError);
  EXPECT_EQ(InquireBridgeChip(kPort), std::nullopt);
  EXPECT_EQ(AP_Instance[kPort].bUSBCmdPath, 1);
  EXPECT_NE(Log().find("######### - VC_STD_Inquiry fail\n"), std::string::npos);
}

}  // namespace
