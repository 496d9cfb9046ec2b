#pragma once
// An engineering window for tests: records the frame's visible steps in
// order ("disable", "wait 1000", "restore locked", "rescan") and runs device
// work on a worker thread as the real window does, noting that it did.
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QVLib/ports/PortMerge.h"
#include "QVLib/ports/PortScan.h"
#include "run/engineering/EngineeringFrame.h"

class FakeEngineeringWindow : public EngineeringWindow {
 public:
  void DisableControls() override { events.push_back("disable"); }
  void RestoreControls(bool locked) override { events.push_back(locked ? "restore locked" : "restore"); }
  bool SettingsLocked() const override { return locked; }
  void Rescan() override { events.push_back("rescan"); }
  bool PortChecked(int port) const override { return !unchecked.count(port); }
  void WaitWithMessages(uint32_t ms) override { events.push_back("wait " + std::to_string(ms)); }
  void RunDeviceWork(const std::function<void()>& work) override {
    const auto ui = std::this_thread::get_id();
    RunOffThisThread(
        [&] {
          if (std::this_thread::get_id() != ui) ++offThreadWork;
          work();
        },
        {});
  }

  std::vector<std::string> events;
  std::set<int> unchecked;
  bool locked = false;
  int offThreadWork = 0;
};

// The scan counts and live records of a bench: `active` ports hold drives.
struct PortBench {
  PortBench(int total, std::set<int> active, int connected) {
    g_TotalPortCount = total;
    g_nPortConnectedNum = connected;
    for (int p = 0; p < MAX_PORT_NUM; ++p) PortDevInfo[p].bActive = active.count(p) ? 1 : 0;
  }
  ~PortBench() {
    g_TotalPortCount = 0;
    g_nPortConnectedNum = 0;
    for (auto& port : PortDevInfo) port.bActive = 0;
  }
};
