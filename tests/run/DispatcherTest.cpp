// The dispatcher against a scripted worker: start order, serial numbers and
// counters, the refusals, a join that ends on the workers' own end and on
// STOP, and the order of the steps after the join.
#include "run/production/Dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "../ScopedEdition.h"
#include "../TempFolder.h"
#include "../ScriptedDialogs.h"
#include "QVLib/ports/PortMerge.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/ProgramFolder.h"
#include "platform/WriteFaults.h"
#include "run/production/PanelArrays.h"
#include "run/production/RunJournal.h"
#include "settings/SerialCounters.h"

namespace {

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    std::memset(PortDevInfo, 0, sizeof PortDevInfo);
    settings::OriginOf(settings::CounterId::Serial) = {};
    settings::OriginOf(settings::CounterId::Uid) = {};
    CopyTextField(AP_INIState.SerialNum_String, "SN####", "mask");
    CopyTextField(AP_INIState.SerialNum, "0999", "SerialNum");
    CopyTextField(AP_INIState.UID, "000000009", "UID");
    AP_INIState.iSNLength = 12;
    AP_INIState.bSNAutoInc = AP_INIState.bSNDecimal = AP_INIState.bUIDAutoInc = 1;
    AP_INIState.enTestItemIndex[kDownloadRow] = 1;
    host_.recordPauseMs = 0;
    host_.listRows = {1, 10};
    host_.takesPart = [](int p) { return PortDevInfo[p].bActive != 0; };
    host_.saveCounters = [this] {
      steps_.push_back("save " + std::string(FieldText(AP_INIState.SerialNum)));
      return SettingsResult{};
    };
    host_.redraw = [this] { steps_.push_back("redraw"); };
    host_.startRefresh = [this] { steps_.push_back("refresh on"); };
    host_.stopRefresh = [this] { steps_.push_back("refresh off"); };
    host_.bookResults = [this] { steps_.push_back("book"); };
    host_.writeResults = [this](const std::vector<int>& ports, const platform::LocalTime&) {
      steps_.push_back("results " + std::to_string(ports.size()));
      return true;
    };
  }
  void TearDown() override {
    control_.StopAndJoinAll(10000);
    settings::OriginOf(settings::CounterId::Serial) = {};
    settings::OriginOf(settings::CounterId::Uid) = {};
    for (int p = 0; p < MAX_PORT_NUM; ++p) SetPanelEntry(p, {});  // the panel arrays are the program's own
  }

  void Drives(int ports, int active) {
    g_TotalPortCount = ports;
    g_nQVChipConnectedNum = active;
    for (int p = 0; p < active; ++p) PortDevInfo[p].bActive = 1;
  }

  // Passes at once, or fails the download when its serial number is listed;
  // a port refused by its serial number fails at once, as the worker does.
  RunWorkerFn Passing(std::vector<std::string> failing = {}) {
    return [failing](PortWorker& w, const RunStart&) {
      w.Write([&](PortDevInfo_t& rec) {
        if (rec.nExecuteStatus == STATUS_SN_FAIL) return;
        const bool fail = std::find(failing.begin(), failing.end(), std::string(FieldText(rec.sSN))) != failing.end();
        rec.anItemStatus[kDownloadRow] = fail ? -1 : 1;
        rec.nExecuteStatus = fail ? STATUS_FAIL : STATUS_PASS;
      });
    };
  }

  platform::TimerService timers_;
  RunController control_{timers_};
  RunHost host_;
  std::vector<std::string> steps_;
};

}  // namespace

TEST_F(DispatcherTest, SeventeenDrivesStartTheFirstSixteenWithTheirOwnSerials) {
  Drives(20, 17);
  std::vector<RunStart> starts;
  std::mutex lock;
  RunDispatcher dispatcher(control_, [&](PortWorker& w, const RunStart& start) {
    {
      std::lock_guard guard(lock);
      starts.push_back(start);
    }
    Passing()(w, start);
  });
  EXPECT_EQ(dispatcher.MultiExecuteDevice(host_), 1);
  ASSERT_EQ(dispatcher.Started().size(), 16u);
  EXPECT_EQ(dispatcher.Started().back(), 15);
  for (int p = 0; p < 16; ++p) {
    EXPECT_EQ(AP_INIState.DevicePortNum[p], p + 1);
    EXPECT_EQ(FieldText(PortDevInfo[p].sSN), std::to_string(p == 0 ? 999 : 999 + p).insert(0, p == 0 ? "SN0" : "SN"));
  }
  EXPECT_EQ(FieldText(PortDevInfo[1].sWWN), "00000000A");
  EXPECT_EQ(FieldText(AP_INIState.SerialNum), "1015");
  // Each worker saw the settings as they stood at its own start.
  for (const RunStart& start : starts) EXPECT_EQ(start.listRows, host_.listRows);
  EXPECT_EQ(steps_, (std::vector<std::string>{"save 1015", "refresh on", "redraw", "refresh off", "book", "results 17"}));
}

TEST_F(DispatcherTest, RefusalsStartNothing) {
  Drives(4, 3);
  AP_INIState.ConnectDevNum = 4;
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Please Make sure the Connection devices Number!!");
  RunDispatcher dispatcher(control_, Passing());
  EXPECT_EQ(dispatcher.MultiExecuteDevice(host_), 0);
  EXPECT_TRUE(dispatcher.Started().empty());
  EXPECT_TRUE(steps_.empty()) << steps_.size();
  EXPECT_EQ(FieldText(AP_INIState.SerialNum), "0999");
}

// The counters are on disk before the first worker starts; a save that fails
// refuses the run with the reason and leaves the counters, the reuse list and
// the port records as they were, so the numbers are handed out next time.
TEST_F(DispatcherTest, CountersAreSavedBeforeAnyDriveStarts) {
  Drives(3, 3);
  std::atomic<int> ran{0};
  std::string savedWhileRunning;
  host_.saveCounters = [&] {
    savedWhileRunning = ran ? "yes" : "no";
    return SettingsResult{};
  };
  RunDispatcher dispatcher(control_, [&](PortWorker&, const RunStart&) { ++ran; });
  EXPECT_EQ(dispatcher.MultiExecuteDevice(host_), 1);
  EXPECT_EQ(savedWhileRunning, "no");
  EXPECT_EQ(ran, 3);
}

TEST_F(DispatcherTest, AFailedSaveOfTheCountersRefusesTheRun) {
  Drives(3, 3);
  AP_INIState.bSNErrReuse = 1;
  RunDispatcher dispatcher(control_, Passing({"SN0999"}));
  dispatcher.MultiExecuteDevice(host_);
  ASSERT_EQ(dispatcher.ReuseList().Entries(), std::vector<std::string>{"SN0999"});
  CopyTextField(PortDevInfo[1].sSN, "as before", "sSN");
  PortDevInfo[1].anItemStatus[10] = 1;
  const std::string counter(FieldText(AP_INIState.SerialNum)), uid(FieldText(AP_INIState.UID));

  steps_.clear();
  host_.saveCounters = [] { return SettingsResult{false, "Save Ini failed: Cannot write /p/ZARODU.ini (write: full)"}; };
  std::atomic<int> ran{0};
  RunDispatcher refused(control_, [&](PortWorker&, const RunStart&) { ++ran; });
  refused.ReuseList() = dispatcher.ReuseList();
  ScriptedDialogs dialogs;
  dialogs.ExpectError(
      "START refused: the serial numbers could not be saved, so no drive was started and no number was used.\n"
      "Save Ini failed: Cannot write /p/ZARODU.ini (write: full)");
  EXPECT_EQ(refused.MultiExecuteDevice(host_), 0);
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(refused.Started().empty());
  EXPECT_TRUE(steps_.empty()) << steps_.size();
  EXPECT_EQ(FieldText(AP_INIState.SerialNum), counter);
  EXPECT_EQ(FieldText(AP_INIState.UID), uid);
  EXPECT_EQ(refused.ReuseList().Index(), 0u) << "the reused number is still to be handed out";
  EXPECT_EQ(FieldText(PortDevInfo[1].sSN), "as before");
  EXPECT_EQ(PortDevInfo[1].anItemStatus[10], 1);
}

// A shared settings file's lock is held from before the plan to the end of
// its save; what START's check found to write to the drives is written
// after the save and before any worker, never after a refused save.
TEST_F(DispatcherTest, DrivesAreWrittenOnlyAfterTheCountersAreSaved) {
  Drives(2, 2);
  std::atomic<int> ran{0};
  host_.holdCounters = [this] {
    steps_.push_back("hold");
    return CounterHold{{}, std::shared_ptr<platform::FileLock>(new platform::FileLock, [this](platform::FileLock* l) {
                         steps_.push_back("release");
                         delete l;
                       })};
  };
  host_.prepareDrives = [&] {
    steps_.push_back(ran ? "prepare after a worker" : "prepare");
    return std::string();
  };
  RunDispatcher dispatcher(control_, [&](PortWorker&, const RunStart&) { ++ran; });
  EXPECT_EQ(dispatcher.MultiExecuteDevice(host_), 1);
  ASSERT_GE(steps_.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(steps_.begin(), steps_.begin() + 4),
            (std::vector<std::string>{"hold", "save 1001", "release", "prepare"}));

  steps_.clear();
  host_.saveCounters = [] { return SettingsResult{false, "Save Ini failed: full"}; };
  ScriptedDialogs dialogs;
  dialogs.ExpectError("START refused: the serial numbers could not be saved, so no drive was started and no number "
                      "was used.\nSave Ini failed: full");
  EXPECT_EQ(dispatcher.MultiExecuteDevice(host_), 0);
  EXPECT_EQ(steps_, (std::vector<std::string>{"hold", "release"})) << "held while the box waits";
}

// A refusal while the drives are written gives the numbers back (the
// counters as they were, saved again); a refused lock plans nothing.
TEST_F(DispatcherTest, RefusalsAroundTheSaveHandOutNoNumber) {
  Drives(2, 2);
  host_.prepareDrives = [] { return std::string("Port 1: the disk partition could not be removed."); };
  std::atomic<int> ran{0};
  RunDispatcher dispatcher(control_, [&](PortWorker&, const RunStart&) { ++ran; });
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectError("Port 1: the disk partition could not be removed.");
    EXPECT_EQ(dispatcher.MultiExecuteDevice(host_), 0);
  }
  EXPECT_EQ(steps_, (std::vector<std::string>{"save 1001", "save 0999"}));
  EXPECT_EQ(FieldText(AP_INIState.SerialNum), "0999");
  EXPECT_EQ(ran, 0);

  steps_.clear();
  // The hold's refusal is the box as it stands.
  host_.holdCounters = [] { return CounterHold{{false, "START refused: /line/ZARODU.ini is held by another program"}, nullptr}; };
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectError("START refused: /line/ZARODU.ini is held by another program");
    EXPECT_EQ(dispatcher.MultiExecuteDevice(host_), 0);
  }
  EXPECT_TRUE(steps_.empty()) << steps_.size();
  EXPECT_EQ(ran, 0);
}

// Typed counters below the file's: START asks, holds again once answered
// (not holding the lock while the box waits), asks again where the file
// moved on meanwhile, and numbers only after a yes; a no refuses START
// without a second box.
TEST_F(DispatcherTest, TypedCountersBelowTheFilesRunOnlyAfterTheOperatorsYes) {
  Drives(1, 1);
  std::vector<std::string> files = {"1005", "1007"};  // another station numbers while the box waits
  host_.holdCounters = [&files] {
    CounterHold hold;
    if (files.empty()) return hold;
    hold.result = {false, "refused below " + files.front()};
    hold.below.counters.push_back(
        {settings::CounterId::Serial, true, "0999", files.front(), settings::HandedOutBy::File, false, std::nullopt,
         std::nullopt});
    files.erase(files.begin());
    return hold;
  };
  std::vector<std::string> asked;
  bool answer = true;
  host_.confirmTypedCounters = [&](const std::string& question) {
    asked.push_back(question);
    return answer;
  };
  RunDispatcher dispatcher(control_, Passing());
  {
    ScriptedDialogs dialogs;
    EXPECT_EQ(dispatcher.MultiExecuteDevice(host_), 1);
  }
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_NE(asked[0].find("below 1005"), std::string::npos) << asked[0];
  EXPECT_NE(asked[1].find("below 1007"), std::string::npos) << asked[1];
  EXPECT_EQ(steps_.front(), "save 1000");

  files = {"1009"};
  answer = false;
  steps_.clear();
  {
    ScriptedDialogs dialogs;
    EXPECT_EQ(dispatcher.MultiExecuteDevice(host_), 0);
  }
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_TRUE(steps_.empty()) << steps_.size();
}

// Drives that could not be kept in peltrix.run (a full disk) never start:
// START is refused with why, and its numbers are given back.
TEST_F(DispatcherTest, DrivesThatCannotBeKeptNeverStart) {
  TempFolder scratch;
  platform::SetProgramFolder(scratch.path());
  Drives(2, 2);
  std::vector<int> kept;
  host_.launching = [&kept](const std::vector<int>& ports) {
    kept = ports;
    return KeepNumberedRunForStart({"2026/12/17 09:00:00", "/log", {}});
  };
  std::atomic<int> ran{0};
  RunDispatcher dispatcher(control_, [&](PortWorker&, const RunStart&) { ++ran; });
  {
    const platform::ScopedWriteFault full(ENOSPC, "peltrix.run", platform::WriteStep::Flush);
    ScriptedDialogs dialogs;
    dialogs.ExpectError("START refused: the drives this run would number could not be kept until its daily log holds "
                        "them, so no drive was started.\nCannot write \"" + NumberedRunFile().string() +
                        "\" (flush: No space left on device).");
    EXPECT_EQ(dispatcher.MultiExecuteDevice(host_), 0);
  }
  platform::SetProgramFolder({});
  EXPECT_EQ(kept, (std::vector<int>{0, 1}));
  EXPECT_EQ(steps_, (std::vector<std::string>{"save 1001", "save 0999"}));
  EXPECT_EQ(FieldText(AP_INIState.SerialNum), "0999");
  EXPECT_EQ(ran, 0);
}

// A run refused after its save gives its numbers back only while the
// settings file still holds what the run saved: another station may have
// numbered from them since.
TEST_F(DispatcherTest, NumbersAreGivenBackOnlyWhileTheFileHoldsWhatTheRunSaved) {
  Drives(2, 2);
  host_.prepareDrives = [] { return std::string("Port 1: the disk partition could not be removed."); };
  int holds = 0;
  host_.holdCounters = [&holds] {
    if (++holds == 2) CopyTextField(AP_INIState.SerialNum, "1005", "SerialNum");  // the file, moved on
    return CounterHold{};
  };
  RunDispatcher dispatcher(control_, [](PortWorker&, const RunStart&) {});
  ScriptedDialogs dialogs;
  dialogs.ExpectError("Port 1: the disk partition could not be removed.\nThe serial counters stay where the run's save "
                      "left them; its numbers are skipped.\nAnother program numbered from the settings file since.");
  EXPECT_EQ(dispatcher.MultiExecuteDevice(host_), 0);
  EXPECT_EQ(steps_, (std::vector<std::string>{"save 1001"}));
}

// Every port at or past the end serial number fails with the end check's
// box; a refused port leaves the counter where it is, so the next one and
// the next START are refused too.
TEST_F(DispatcherTest, EveryPortAtTheEndSerialFailsAndTheCounterStays) {
  Drives(3, 3);
  AP_INIState.bEndSN = 1;
  CopyTextField(AP_INIState.SerialNum, "0998", "SerialNum");
  CopyTextField(AP_INIState.EndSerialNum, "0999", "end");
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Load SN = End SN,Port(2)Err(0999)");
  dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Load SN = End SN,Port(3)Err(0999)");
  std::atomic<int> sawState7{0};
  RunDispatcher dispatcher(control_, [&](PortWorker& w, const RunStart&) {
    if (PortDevInfo[w.port()].nExecuteStatus == STATUS_SN_FAIL) ++sawState7;
  });
  dispatcher.MultiExecuteDevice(host_);
  EXPECT_EQ(sawState7, 2);
  EXPECT_EQ(dispatcher.Started().size(), 3u);
  EXPECT_EQ(PortDevInfo[0].nExecuteStatus, 0);
  EXPECT_EQ(FieldText(AP_INIState.SerialNum), "0999");
  EXPECT_EQ(FieldText(AP_INIState.UID), "00000000A") << "only the drive that got a number moved the UID";
  EXPECT_EQ(steps_.front(), "save 0999");

  // A counter already past the end is refused with the end check's other box.
  CopyTextField(AP_INIState.SerialNum, "1000", "SerialNum");
  for (int p = 0; p < 3; ++p) PortDevInfo[p].nExecuteStatus = 0;
  for (int p = 1; p <= 3; ++p)
    dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Load SN > End SN,Port(" + std::to_string(p) + ")Err(1000)");
  sawState7 = 0;
  dispatcher.MultiExecuteDevice(host_);
  EXPECT_EQ(sawState7, 3);
  EXPECT_EQ(FieldText(AP_INIState.SerialNum), "1000");
}

// A number a counter reaches by wrapping round (decimal all nines to zeros,
// hexadecimal all F to zeros) is never handed out: the port fails with a box
// that names the counter, the counter stays, and the next START refuses
// again until the operator sets the counter.
TEST_F(DispatcherTest, ACounterThatWrapsHandsOutNoMoreNumbers) {
  Drives(4, 4);
  CopyTextField(AP_INIState.SerialNum, "9998", "SerialNum");
  const std::string serialWrap =
      "the counter \"Start SN\" ([DeviceSetting] SerialNum) went past its last number and wrapped round to 0000; a "
      "number reached by wrapping is never handed out.\nSet the counter on the Device Setting page.";
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Port(3) refused: " + serialWrap);
  dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Port(4) refused: " + serialWrap);
  RunDispatcher dispatcher(control_, Passing());
  dispatcher.MultiExecuteDevice(host_);
  EXPECT_EQ(FieldText(PortDevInfo[0].sSN), "SN9998");
  EXPECT_EQ(FieldText(PortDevInfo[1].sSN), "SN9999");
  EXPECT_EQ(PortDevInfo[1].nExecuteStatus, STATUS_PASS);
  EXPECT_EQ(PortDevInfo[2].nExecuteStatus, STATUS_SN_FAIL);
  EXPECT_EQ(PortDevInfo[3].nExecuteStatus, STATUS_SN_FAIL);
  EXPECT_EQ(FieldText(AP_INIState.SerialNum), "0000");
  EXPECT_EQ(steps_.front(), "save 0000");
  EXPECT_TRUE(settings::OriginOf(settings::CounterId::Serial).wrapped);

  for (int p = 0; p < 4; ++p) PortDevInfo[p].nExecuteStatus = 0;
  for (int p = 1; p <= 4; ++p) dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Port(" + std::to_string(p) + ") refused: " + serialWrap);
  dispatcher.MultiExecuteDevice(host_);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(PortDevInfo[p].nExecuteStatus, STATUS_SN_FAIL) << p;
  EXPECT_EQ(FieldText(AP_INIState.SerialNum), "0000");

  // Set by the operator: numbered from it again.
  settings::CounterSetByOperator(settings::CounterId::Serial);
  for (int p = 0; p < 4; ++p) PortDevInfo[p].nExecuteStatus = 0;
  dispatcher.MultiExecuteDevice(host_);
  EXPECT_EQ(FieldText(PortDevInfo[0].sSN), "SN0000");
  EXPECT_EQ(FieldText(AP_INIState.SerialNum), "0004");
}

TEST_F(DispatcherTest, AHexadecimalUidThatWrapsHandsOutNoMoreNumbers) {
  Drives(2, 2);
  AP_INIState.bUIDDecimal = 0;
  CopyTextField(AP_INIState.UID, "FFFFFFFFF", "UID");
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(platform::MessageKind::Plain, "",
                        "Port(2) refused: the counter \"UID (9)\" ([DeviceSetting] UID) went past its last number "
                        "and wrapped round to 000000000; a number reached by wrapping is never handed out.\nSet the "
                        "counter on the Device Setting page.");
  RunDispatcher dispatcher(control_, Passing());
  dispatcher.MultiExecuteDevice(host_);
  EXPECT_EQ(FieldText(PortDevInfo[0].sWWN), "FFFFFFFFF");
  EXPECT_EQ(PortDevInfo[1].nExecuteStatus, STATUS_SN_FAIL);
  EXPECT_EQ(FieldText(AP_INIState.UID), "000000000");
  EXPECT_EQ(FieldText(AP_INIState.SerialNum), "1000") << "the refused port took no serial number either";
}

// A counter the settings load made up refuses START before anything is
// planned for good: nothing starts and no number moves. Runs that number
// their drives from elsewhere (barcodes, inherit) go on.
TEST_F(DispatcherTest, ACounterTheLoadMadeUpRefusesStart) {
  struct Case {
    const char* what;
    settings::CounterId madeUp;
    uint8_t barCode, wwnBarCode, inherit;
    bool refused;
  };
  const Case cases[] = {
      {"serial counter", settings::CounterId::Serial, 0, 0, 0, true},
      {"serial counter, barcodes", settings::CounterId::Serial, 1, 0, 0, false},
      {"serial counter, inherit", settings::CounterId::Serial, 0, 0, 1, false},
      {"UID", settings::CounterId::Uid, 1, 0, 0, true},
      {"UID, WWN barcodes", settings::CounterId::Uid, 0, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Drives(2, 2);
    AP_INIState.EnBarCode = c.barCode;
    AP_INIState.EnBarCodeWWN = c.wwnBarCode;
    AP_INIState.bSNInherit = c.inherit;
    settings::CounterOrigin& origin = settings::OriginOf(c.madeUp);
    origin.madeUp = true;
    origin.held = c.madeUp == settings::CounterId::Serial ? std::optional<std::string>("09A9") : std::nullopt;
    std::atomic<int> ran{0};
    RunDispatcher dispatcher(control_, [&](PortWorker&, const RunStart&) { ++ran; });
    {
      ScriptedDialogs dialogs;
      if (c.refused && c.madeUp == settings::CounterId::Serial)
        dialogs.ExpectError("START refused: the counter \"Start SN\" ([DeviceSetting] SerialNum) holds 0999, made "
                            "from \"09A9\", so no drive was started and no number was used.\nSet it on the Device "
                            "Setting page or load a settings file that holds a good one.");
      if (c.refused && c.madeUp == settings::CounterId::Uid)
        dialogs.ExpectError("START refused: the counter \"UID (9)\" ([DeviceSetting] UID) holds 000000009, made from "
                            "nothing (the settings file had no such key), so no drive was started and no number was "
                            "used.\nSet it on the Device Setting page or load a settings file that holds a good one.");
      EXPECT_EQ(dispatcher.MultiExecuteDevice(host_), c.refused ? 0 : 1);
    }
    control_.StopAndJoinAll(10000);
    EXPECT_EQ(ran, c.refused ? 0 : 2);
    if (c.refused) {
      EXPECT_TRUE(steps_.empty()) << steps_.size();
      EXPECT_EQ(FieldText(AP_INIState.SerialNum), "0999");
      EXPECT_EQ(FieldText(AP_INIState.UID), "000000009");
      EXPECT_EQ(FieldText(PortDevInfo[0].sSN), "");
    }
    steps_.clear();
  }
}

TEST_F(DispatcherTest, StopEndsTheJoinAndTheRunGoesOnToItsFiles) {
  Drives(2, 2);
  std::atomic<int> waiting{0};
  RunDispatcher dispatcher(control_, [&](PortWorker& w, const RunStart&) {
    ++waiting;
    platform::SleepMs(3600000, w.stop());
  });
  std::thread stop([&] {
    while (waiting < 2) platform::SleepMs(1);
    EXPECT_EQ(control_.StopAll(), 2);
  });
  EXPECT_EQ(dispatcher.MultiExecuteDevice(host_), 1);
  stop.join();
  EXPECT_EQ(PortDevInfo[0].nExecuteStatus, STATUS_FAIL);
  EXPECT_EQ(PortDevInfo[1].nResult, -1);
  EXPECT_EQ(steps_.back(), "results 2");
}

TEST_F(DispatcherTest, DownloadFailuresAreHandedOutAgain) {
  Drives(3, 3);
  AP_INIState.bSNErrReuse = 1;
  RunDispatcher dispatcher(control_, Passing({"SN1000"}));
  dispatcher.MultiExecuteDevice(host_);
  EXPECT_EQ(dispatcher.ReuseList().Entries(), std::vector<std::string>{"SN1000"});
  EXPECT_EQ(FieldText(AP_INIState.SerialNum), "1002");

  dispatcher.MultiExecuteDevice(host_);  // the first drive gets the failed number back
  EXPECT_EQ(FieldText(PortDevInfo[0].sSN), "SN1000");
  EXPECT_EQ(FieldText(PortDevInfo[1].sSN), "SN1002");
  EXPECT_EQ(FieldText(PortDevInfo[2].sSN), "SN1003");
  EXPECT_EQ(FieldText(AP_INIState.SerialNum), "1004");
}

TEST_F(DispatcherTest, NoResultFilesMeansNoNewReuseList) {
  Drives(1, 1);
  AP_INIState.bSNErrReuse = 1;
  host_.writeResults = [](const std::vector<int>&, const platform::LocalTime&) { return false; };
  RunDispatcher dispatcher(control_, Passing({"SN0999"}));
  dispatcher.MultiExecuteDevice(host_);
  EXPECT_EQ(dispatcher.ReuseList().Count(), 0u);
}

// How each edition hands a drive its serial number and WWN from the mask,
// the scanned codes and the UID, whether it logs them and whether the run
// resets the panels first.
TEST_F(DispatcherTest, SerialAndWwnOfEachEdition) {
  using settings::Edition;
  struct Case {
    const char* what;
    Edition edition;
    uint8_t barCode, wwnBarCode, ondrelWwn, updateFirmware, inputMode;
    const char* scannedSN;
    const char* scannedWWN;
    const char* sn;
    const char* wwn;
  };
  const Case cases[] = {
      {"scanned", Edition::Current, 1, 1, 0, 0, 0, "BC-SN", "BCWWN", "BC-SN", "BCWWN"},
      {"nothing scanned", Edition::Current, 1, 1, 0, 0, 0, "", "", "", ""},
      {"ondrel, no WWN barcode", Edition::Current, 0, 0, 1, 0, 0, "", "ONDWWN", "SN0999", "000000009"},
      {"scanned", Edition::Earlier, 1, 1, 0, 0, 0, "BC-SN", "BCWWN", "BC-SN", "BCWWN"},
      {"nothing scanned: mask and UID", Edition::Earlier, 1, 1, 0, 0, 0, "", "", "SN0999", "000000009"},
      {"input mode 2 takes the empty code", Edition::Earlier, 1, 0, 0, 0, 2, "", "", "", "000000009"},
      {"firmware update takes the empty code", Edition::Earlier, 1, 0, 0, 1, 0, "", "", "", "000000009"},
      {"ondrel WWN", Edition::Earlier, 0, 0, 1, 0, 0, "", "ONDWWN", "SN0999", "ONDWWN"},
      {"WWN scanned, no switch", Edition::Earlier, 0, 0, 0, 0, 0, "", "BCWWN", "SN0999", "000000009"},
  };
  for (const Case& c : cases) {
    SetUp();
    const ScopedEdition edition(c.edition);
    Drives(1, 1);
    AP_INIState.EnBarCode = c.barCode;
    AP_INIState.EnBarCodeWWN = c.wwnBarCode;
    AP_INIState.EnOndrelWWN = c.ondrelWwn;
    AP_INIState.EnUpdateFirmwareMode = c.updateFirmware;
    AP_INIState.BarCodeInputMode = c.inputMode;
    CopyTextField(tbl_PortSN[0], c.scannedSN, "scanned SN");
    CopyTextField(tbl_PortWWN[0], c.scannedWWN, "scanned WWN");
    SetPanelEntry(0, {" before", 55, "old SN", "old WWN"});
    std::string log;
    platform::SetDebugOutputSink([&log](std::string_view line) { log += line; });
    RunDispatcher dispatcher(control_, Passing());
    dispatcher.MultiExecuteDevice(host_);
    platform::SetDebugOutputSink(nullptr);
    const bool earlier = c.edition == Edition::Earlier;
    const std::string what = std::string(c.what) + ", " + EditionName(c.edition);
    EXPECT_EQ(FieldText(PortDevInfo[0].sSN), c.sn) << what;
    EXPECT_EQ(FieldText(PortDevInfo[0].sWWN), c.wwn) << what;
    EXPECT_EQ(log.find("######### - SN  = ") == std::string::npos, earlier) << what;
    EXPECT_EQ(PanelSnapshot(0).stateText, earlier ? " before" : "Init Value") << what;
    EXPECT_EQ(PanelSnapshot(0).percent, earlier ? 55 : 0) << what;
  }
  std::memset(tbl_PortSN, 0, sizeof tbl_PortSN);
  std::memset(tbl_PortWWN, 0, sizeof tbl_PortWWN);
}
