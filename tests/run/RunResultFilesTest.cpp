#include "run/production/RunResultFiles.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../ScopedEdition.h"
#include "../ScriptedDialogs.h"
#include "../TempFolder.h"
#include "platform/AtomicFile.h"
#include "run/production/PanelArrays.h"
#include "run/production/RunController.h"
#include "run/production/RunExitStatus.h"

namespace fs = std::filesystem;

namespace {

std::string ReadWhole(const fs::path& path) {
  std::string text;
  EXPECT_EQ(platform::ReadWholeFile(path, text), platform::ReadStatus::Ok) << path;
  return text;
}

ResultRowText Row(int row) {
  switch (row) {
    case 1: return {"F00", "Flash Module Test"};
    case 10: return {"D00", "Download"};
    case 46: return {"K00", ""};
    case 47: return {"T00", ""};
    default: return {"X" + std::to_string(row), "Item"};
  }
}

class RunResultFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(records_, 0, sizeof records_);
    in_.logFolder = folder_.path();
    in_.resultIni = folder_ / "result.ini";
    in_.dailyLogBase = (folder_ / "20261213").string();
    in_.runStartTime = "2026/12/13 16:00:00\t";
    in_.end = {2026, 12, 13, 16, 5, 9};
    in_.columns = {{1, "Module\t"}, {10, "Down\t"}};
    in_.rowText = Row;
    in_.errorSlot = [this](int, int) { return slot_; };
    in_.options.enOutputAutoMPResult = true;
    in_.options.enTessaryLogResult = true;
    in_.options.pageBytes = 16;
  }
  PortDevInfo_t& Drive(int port, const char* sn, int32_t state) {
    PortDevInfo_t& rec = records_[port];
    CopyTextField(rec.sSN, sn, "sSN");
    CopyTextField(rec.sWWN, "000000001", "sWWN");
    CopyTextField(rec.sDevicePath, "/dev/sg" + std::to_string(port), "path");
    rec.nExecuteStatus = state;
    rec.anItemStatus[1] = 1;
    rec.anItemStatus[10] = state == STATUS_PASS ? 1 : 0;
    in_.ports.push_back(port);
    return rec;
  }

  TempFolder folder_;
  PortDevInfo_t records_[MAX_PORT_NUM];
  uint8_t slot_[ITEM_LOG_SLOT_SIZE] = {};
  RunResultInput in_;
};

const char* kHeader = "  No.\t Port.\t     StartTime \t     EndTime \t SerialNumber\t WWN\tModule\tDown\tResult\tError code\t\r\n";

}  // namespace

TEST_F(RunResultFilesTest, PassAndKilledInDownload) {
  in_.totalCount = 40;
  in_.portConnectedNum = 2;
  Drive(2, "YJ01", STATUS_PASS);
  PortDevInfo_t& killed = Drive(6, "YJ02", STATUS_FAIL);
  killed.anItemStatus[10] = STATUS_RUNNING;  // STOP while Download ran

  const RunResultOutcome out = WriteRunResultFiles(in_, records_);
  ASSERT_TRUE(out.logWritten);
  EXPECT_EQ(ReadWhole(folder_ / "20261213_000.txt"),
            std::string(kHeader) +
                "000039\t000003\t2026/12/13 16:00:00\t2026/12/13 16:05:09\tYJ01\t000000001\tPass\tPass\tPass\t\r\n"
                "000040\t000007\t2026/12/13 16:00:00\t2026/12/13 16:05:09\tYJ02\t000000001\tPass\t----\tFail\tD00\t\r\n");
  EXPECT_EQ(ReadWhole(folder_ / "result.ini"), "[Result]\r\n/dev/sg2=Pass\t\r\n/dev/sg6=(D00) Download Fail\r\n");
  EXPECT_EQ(killed.nFailItem, 10);
  EXPECT_TRUE(fs::exists(folder_ / "MP_YJ01_20261213_160509_PASS.log"));
  EXPECT_TRUE(fs::exists(folder_ / "MP_YJ02_20261213_160509_FAIL.log"));
  EXPECT_TRUE(out.errorFiles.empty());

  // A second run appends below the first and rewrites result.ini whole.
  in_.ports.clear();
  Drive(2, "YJ03", STATUS_PASS);
  WriteRunResultFiles(in_, records_);
  const std::string log = ReadWhole(folder_ / "20261213_000.txt");
  EXPECT_EQ(log.find(kHeader, 1), std::string::npos);
  EXPECT_NE(log.find("\tYJ03\t"), std::string::npos);
  EXPECT_EQ(ReadWhole(folder_ / "result.ini"), "[Result]\r\n/dev/sg2=Pass\t\r\n");
}

// The earlier edition's daily log names its last column "Free" and writes a
// failed drive's result as its state number; result.ini is the same.
TEST_F(RunResultFilesTest, ResultColumnsOfEachEdition) {
  struct Case {
    settings::Edition edition;
    const char* lastHeaderColumn;
    const char* failedResult;
  };
  const Case cases[] = {
      {settings::Edition::Current, "Result\tError code\t\r\n", "\tFail\tD00\t\r\n"},
      {settings::Edition::Earlier, "Result\tFree\t\r\n", "\t-1\tD00\t\r\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    in_.ports.clear();
    const ScopedEdition edition(c.edition);
    const fs::path dailyLog = folder_ / (std::string("20261213") + "_000.txt");
    fs::remove(dailyLog);
    Drive(0, "YJ01", STATUS_PASS);
    Drive(1, "YJ02", STATUS_FAIL).anItemStatus[10] = -1;
    records_[1].nFailItem = 10;
    ASSERT_TRUE(WriteRunResultFiles(in_, records_).logWritten);
    const std::string log = ReadWhole(dailyLog);
    const std::string header = log.substr(0, log.find("\r\n") + 2);
    EXPECT_TRUE(header.ends_with(std::string("Down\t") + c.lastHeaderColumn)) << EditionName(c.edition) << header;
    EXPECT_NE(log.find(std::string("\tYJ01\t000000001\tPass\tPass\tPass\t\r\n")), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("\tYJ02\t000000001\tPass\tFail") + c.failedResult), std::string::npos) << log;
    EXPECT_EQ(ReadWhole(folder_ / "result.ini"), "[Result]\r\n/dev/sg0=Pass\t\r\n/dev/sg1=(D00) Download Fail\r\n");
  }
}

// A drive its watchdog ended while an item ran: the files name that item,
// the panel (which reads nFailItem) keeps the time-out.
TEST_F(RunResultFilesTest, WatchdogKillNamesTheRunningItemAndStatesFiveToEightFail) {
  PortDevInfo_t& hung = Drive(0, "A", STATUS_FAIL);
  hung.anItemStatus[10] = STATUS_RUNNING;
  hung.nErrorCode = hung.nFailItem = ERROR_WATCHDOG_TIMEOUT;
  Drive(1, "B", STATUS_SN_FAIL);
  Drive(2, "C", STATUS_NONE);  // took part, never ran
  WriteRunResultFiles(in_, records_);
  const std::string log = ReadWhole(folder_ / "20261213_000.txt");
  EXPECT_NE(log.find("\tA\t000000001\tPass\t----\tFail\tD00\t\r\n"), std::string::npos) << log;
  EXPECT_EQ(hung.nFailItem, ERROR_WATCHDOG_TIMEOUT);
  EXPECT_NE(log.find("\tB\t000000001\tPass\t----\tSN Fail\t\r\n"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(folder_ / "MP_A_20261213_160509_FAIL.log"));
  EXPECT_TRUE(fs::exists(folder_ / "MP_B_20261213_160509_FAIL.log"));
  EXPECT_TRUE(fs::exists(folder_ / "MP_C_20261213_160509_FAIL.log"));
  EXPECT_EQ(ReadWhole(folder_ / "result.ini"), "[Result]\r\n/dev/sg0=(D00) Download Fail\r\n/dev/sg1=SN Fail\t\r\n/dev/sg2=----\t\r\n");
}

TEST_F(RunResultFilesTest, TheExitStatusTellsWhetherEveryResultFileWasWritten) {
  BeginRunRecord();
  EXPECT_EQ(AutoExecuteQuitStatus(), kExitRunNotDone);  // nothing written yet
  Drive(0, "A", STATUS_FAIL);                           // a failed drive is a result, not an error
  EXPECT_TRUE(WriteRunResultFiles(in_, records_).allWritten);
  EXPECT_EQ(AutoExecuteQuitStatus(), kExitRunDone);
  NoteRunRefused();  // the run's drive count did not match
  EXPECT_EQ(AutoExecuteQuitStatus(), kExitRunNotDone);

  BeginRunRecord();
  fs::remove(in_.resultIni);
  fs::create_directory(in_.resultIni);  // result.ini cannot be written
  const RunResultOutcome out = WriteRunResultFiles(in_, records_);
  EXPECT_TRUE(out.logWritten);
  EXPECT_FALSE(out.allWritten);
  EXPECT_EQ(AutoExecuteQuitStatus(), kExitRunNotDone);
}

TEST_F(RunResultFilesTest, SameSerialNumbersAndUnsafeTextsGetTheirOwnFiles) {
  Drive(0, "YJ_", STATUS_PASS);
  Drive(1, "YJ_", STATUS_PASS);
  Drive(2, "../x", STATUS_PASS);
  const RunResultOutcome out = WriteRunResultFiles(in_, records_);
  ASSERT_EQ(out.markers.size(), 3u);
  EXPECT_EQ(out.markers[0].filename(), "MP_YJ__20261213_160509_PASS.log");
  EXPECT_EQ(out.markers[1].filename(), "MP_YJ__20261213_160509_PASS(1).log");
  EXPECT_EQ(out.markers[2].parent_path(), folder_.path());
}

TEST_F(RunResultFilesTest, RotatesAtTheLimitAndFindsNoLogToOpen) {
  ASSERT_TRUE(platform::WriteFileAtomically(folder_ / "20261213_000.txt", std::string(kResultLogSizeLimit, 'x')));
  Drive(0, "A", STATUS_PASS);
  RunResultOutcome out = WriteRunResultFiles(in_, records_);
  EXPECT_EQ(out.logIndex, 1);
  EXPECT_EQ(ReadWhole(folder_ / "20261213_001.txt").rfind(kHeader, 0), 0u);
  EXPECT_EQ(fs::file_size(folder_ / "20261213_000.txt"), static_cast<uintmax_t>(kResultLogSizeLimit));

  fs::create_directory(folder_ / "20261213_002.txt");  // cannot be read as a file
  in_.logIndex = 2;
  fs::remove(folder_ / "result.ini");
  ScriptedDialogs dialogs;
  dialogs.ExpectError("[0]Fail to open/create log file!");
  out = WriteRunResultFiles(in_, records_);
  EXPECT_FALSE(out.logWritten);
  EXPECT_FALSE(fs::exists(folder_ / "result.ini"));
}

TEST_F(RunResultFilesTest, ErrorFileOfATableCompare) {
  PortDevInfo_t& rec = Drive(1, "S1", STATUS_FAIL);
  rec.nErrorCode = rec.nFailItem = 10;
  rec.anItemStatus[10] = -1;
  slot_[0] = 0xD2;
  slot_[1] = 2;
  for (int i = 0; i < 12; ++i) slot_[2 + i] = static_cast<uint8_t>(i);
  in_.options.pageBytes = 12;
  const RunResultOutcome out = WriteRunResultFiles(in_, records_);
  ASSERT_EQ(out.errorFiles.size(), 1u);
  EXPECT_EQ(out.errorFiles[0].filename(), "Error_202612131605_02_S1.txt");
  EXPECT_EQ(ReadWhole(out.errorFiles[0]),
            "ch 2 remap table compare fail\r\n"
            "0000 : 00, 01, 02, 03, 04, 05, 06, 07\r\n"
            "0008 : 08, 09, 0A, 0B\r\n");
}
