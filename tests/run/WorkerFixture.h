#pragma once
// A production-run worker on a simulated drive: the preformat's simulated
// controller in its GDP image (on the download's fixture: one that boots
// what its loader blocks hold), the run controller with its timers, and a
// run snapshot the test shapes before starting the worker.
#include <cstring>
#include <memory>

#include "../sim/DownloadFixture.h"
#include "../sim/ProcedureFixture.h"
#include "QVLib/procedures/ImageLoad.h"
#include "QVLib/ports/PortRunValues.h"
#include "QVLib/ports/PortScan.h"
#include "platform/Clock.h"
#include "run/production/ExecuteThread.h"
#include "run/production/PanelArrays.h"
#include "run/production/RunController.h"
#include "settings/Switches.h"
#include "sim/ProductionPrograms.h"

// The part and settings the simulated preformat works with.
inline void UseWorkerPreformatSettings(uint16_t blocks) {
  UseFourChannelPreformatSettings(blocks);
  AP_INIState.enLaterToEarly = AP_INIState.enEraseReBuildBad = 0;
  AP_INIState.SetMaxLBAValue = 0x10000;
}

template <class Base>
class WorkerOn : public Base {
 protected:
  using Base::kPort;
  using Base::drive_;
  using Base::folder_;

  void SetUp() override {
    Base::SetUp();
    if (!AP_Instance[kPort].pWorkBuf) {
      ASSERT_TRUE(AllocPortBuffers());
    }
    platform::SetClockSpeedup(20);  // a 10 s command time-out stays 500 ms of real time, enough for a loaded machine
    std::memset(&PortDevInfo[kPort], 0, sizeof PortDevInfo[kPort]);
    PortDevInfo[kPort].bActive = 1;
    std::strcpy(PortDevInfo[kPort].sSN, "SN0000000001");
    std::strcpy(PortDevInfo[kPort].sWWN, "123456789");
    SetPanelEntry(kPort, {});
    ResetAllPortRunValues();
    ResetItemProcedures();
    bForceReloadGDP = 0;
    AP_INIState.bToolMode = 0;
    AP_INIState.CheckGPIO = 0;
    AP_INIState.EnBarCode = AP_INIState.EnBarCodeWWN = 0;
    AP_INIState.bSNInherit = AP_INIState.EnKeepRDTSN = AP_INIState.EnKeepRDTWWN = 0;
    AP_INIState.enInheritRDT = AP_INIState.enInheritSORTING = AP_INIState.enAutoInherit = 0;
    AP_INIState.EnReadOndrelSortingResult = 0;
    AP_INIState.bForceDisableDummyBin = 0;
    AP_INIState.bEnWriteDummyBin = AP_INIState.bEnWrite8KpageDummyBin = 1;
    AP_INIState.bChiprevision = 1;
    std::snprintf(AP_INIState.FlashUniName, sizeof AP_INIState.FlashUniName, "%s", "WBG");
    std::memset(AP_INIState.enTestItemIndex, 0, sizeof AP_INIState.enTestItemIndex);
    AP_INIState.TimeOut = 0;
    ui_.logFolder = (folder_.path() / "log").string() + "/";
    std::filesystem::create_directories(folder_.path() / "log");
    ui_.checkedItemCount = 0;
  }
  void TearDown() override {
    controller_.StopAndJoinAll(60000);
    ResetItemProcedures();
    ResetAllPortRunValues();
    Base::TearDown();
  }

  // A drive in its GDP image with the part's flash IDs, the run's registers
  // and a sorting firmware stored on flash when `storedFirmware` says so.
  std::shared_ptr<sim::ProductionController> PlugProduction(sim::Mode storedFirmware = sim::Mode::System,
                                                            bool bootFromLoaderBlocks = false) {
    DetachPortDevice(kPort);
    sim::ControllerModesConfig config;
    config.initial = sim::Mode::Gdp;
    config.nand = Base::Geometry();
    config.storedFirmware = storedFirmware;
    config.bootFromLoaderBlocks = bootFromLoaderBlocks;
    auto controller = std::make_shared<sim::ProductionController>(config);
    drive_ = sim::AddModeDrive("sim:production", {}, controller);
    AttachPortDevice(kPort, "sim:production");
    AP_Instance[kPort].bUSBCmdPath = 0;
    AP_Instance[kPort].bSATACmdMode = 2;
    controller->SetChannelOpen(true);
    for (uint8_t ch = 0; ch < 4; ++ch) controller->SetFlashId(ch, 0, sim::DiagModuleConfig{}.flashId);
    return controller;
  }

  void Enable(std::initializer_list<int> rows) {
    for (int r : rows) AP_INIState.enTestItemIndex[r] = 1;
    ui_.checkedItemCount = static_cast<int>(rows.size());
  }

  // Starts the worker with a snapshot of the settings as they stand and
  // waits for it to end.
  void RunWorker() {
    StartWorker();
    WaitForEnd();
  }
  void StartWorker() {
    ExecuteThreadParam param{kPort, TakeRunSnapshot(ui_)};
    ASSERT_TRUE(controller_.Launch(kPort, WorkerRole::Production, [param, this](PortWorker& w) {
      exitCode_ = ExecuteThread(w, param);
    }));
  }
  void WaitForEnd() {
    while (controller_.Phase(kPort) == PortPhase::Running) platform::SleepMs(5);
    controller_.StopAndJoinAll(60000);
  }

  const PortDevInfo_t& Rec() const { return PortDevInfo[kPort]; }
  const uint8_t* Slot(int row) const { return gItemLogSlot[0][kPort][row]; }

  platform::TimerService timers_;
  RunController controller_{timers_};
  RunStartInputs ui_;
  std::atomic<int32_t> exitCode_{0};
};

using WorkerTest = WorkerOn<ProcedurePortTest>;
using DownloadWorkerTest = WorkerOn<DownloadPortTest>;
