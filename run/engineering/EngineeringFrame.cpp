/*
 * Runs a manual command over the chosen ports on the window's thread and moves device work onto a
 * worker. RunEngineeringFrame gets a number from ChoosePorts, turns it into a port list with
 * PortsToVisit and calls the command's steps for one port after another. Steps can pass their
 * device work to RunPortDeviceWork, which binds the port's records on the worker and publishes
 * them afterwards. The port tables' lock is held only while the list is built, so the steps run
 * without it.
 */
#include "run/engineering/EngineeringFrame.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <exception>
#include <mutex>
#include <thread>

#include "QVLib/channel/DeviceContext.h"
#include "QVLib/ports/PortMerge.h"
#include "QVLib/ports/PortScan.h"
#include "base/Logger.h"
#include "platform/Clock.h"
#include "platform/DialogService.h"

namespace {

constexpr uint32_t kPumpNapMs = 1;

// The two kinds that skip the lock also skip the closing wait, the afterWait hook and the restore,
// as these undo or follow the lock.
bool SkipsLock(FrameKind kind) { return kind == FrameKind::PortsOnly || kind == FrameKind::PortsRescan; }
bool EndsWithRescan(FrameKind kind) { return kind == FrameKind::Full || kind == FrameKind::PortsRescan; }

// The loop's view of the ports, taken once under the port tables' lock.
std::vector<int> PortsToVisit(EngineeringWindow& window, int32_t choice) {
  std::lock_guard lock(PortTableLock());
  // The count bounds an index into PortDevInfo, so it is forced into 0 to MAX_PORT_NUM before use.
  const int32_t total = std::clamp(g_TotalPortCount, 0, MAX_PORT_NUM);
  return ChosenPorts(
      choice, total, [](int p) { return PortDevInfo[p].bActive != 0; },
      [&window](int p) { return window.PortChecked(p); });
}

}  // namespace

bool RunOffThisThread(const std::function<void()>& work, const std::function<void()>& pump) {
  std::atomic<bool> done{false};
  bool ok = true;
  // Both catches are needed because an exception that leaves a thread's function ends the whole
  // process. The worker uses this function's locals by reference, so it must be joined before they
  // go away.
  std::thread worker([&] {
    try {
      work();
    } catch (const std::exception& e) {
      MptDbgPrint("######### - device work failed: %s\n", e.what());
      ok = false;
    } catch (...) {
      MptDbgPrint("######### - device work failed\n");
      ok = false;
    }
    done = true;
  });
  while (!done) {
    if (pump) pump();
    platform::SleepMs(kPumpNapMs);
  }
  worker.join();
  return ok;
}

void RunPortDeviceWork(EngineeringWindow& window, uint8_t port, const std::function<void()>& work) {
  PortDeviceWork records(port);
  window.RunDeviceWork([&] {
    const PortRecordsBinding bound = records.Bind();
    work();
  });
  records.Publish();
}

std::optional<int32_t> ParsePortNumber(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  // from_chars takes a minus sign but no plus, so a plus is stepped over by hand: " +3 " gives 3.
  if (first < last && text[first] == '+') ++first;
  int32_t value = 0;
  const char* begin = text.data() + first;
  const char* end = text.data() + last;
  const auto [at, error] = std::from_chars(begin, end, value);
  // The whole trimmed text must be used up: "2x" stops at the x and is refused, as are an empty
  // text and a number too large for 32 bits.
  if (begin == end || error != std::errc() || at != end) return std::nullopt;
  return value;
}

PortChoice ChoosePorts(const EngineeringCommand& command, int32_t connectedDrives) {
  if (connectedDrives == 0) {
    platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", "Please Make sure the Connection devices Number!!");
    return {true, 0};
  }
  if (connectedDrives == 1) return {true, 0};
  const auto answer = platform::Dialogs().AskText(command.title, command.prompt, "0", false);
  if (!answer) {
    if (command.destructive) {
      MptDbgPrint("######### - port choice cancelled\n");
      return {false, 0};
    }
    return {true, 0};
  }
  const auto number = ParsePortNumber(*answer);
  if (!number) {
    platform::ShowError("'" + *answer + "' is not a port number.");
    return {false, 0};
  }
  MptDbgPrint("######### - %d\n", *number);
  return {true, *number};
}

std::vector<int> ChosenPorts(int32_t choice, int32_t totalPorts, const std::function<bool(int)>& active,
                             const std::function<bool(int)>& checked) {
  std::vector<int> ports;
  // Choice 3 visits only index 2. A negative choice or one above the port count matches nothing
  // and gives an empty list.
  for (int k = 0; k < std::min(totalPorts, MAX_PORT_NUM); ++k)
    if ((choice == 0 || choice == k + 1) && active(k) && checked(k)) ports.push_back(k);
  return ports;
}

void RunEngineeringFrame(EngineeringWindow& window, const EngineeringCommand& command, const PortSteps& steps,
                         const FrameHooks& hooks) {
  const bool lock = !SkipsLock(command.frame);
  if (lock) window.DisableControls();
  bool declined = false;
  try {
    declined = hooks.beforeChoice && !hooks.beforeChoice();
    if (!declined) {
      const PortChoice choice = ChoosePorts(command, g_nPortConnectedNum);
      if (choice.proceed) {
        // A step that returns false ends the loop only; afterLoop and the closing steps still run.
        for (int port : PortsToVisit(window, choice.choice))
          if (!steps(static_cast<uint8_t>(port))) break;
        if (hooks.afterLoop) hooks.afterLoop();
      }
    }
  } catch (const std::exception& e) {
    // An exception skips the remaining ports and afterLoop, then falls through to the restore
    // below, so the window does not stay locked.
    MptDbgPrint("######### - %s: %s\n", command.prompt.c_str(), e.what());
    platform::ShowError(e.what());
  }
  if (lock) {
    if (!declined || hooks.waitWhenDeclined) window.WaitWithMessages(command.closingWaitMs);
    if (hooks.afterWait) hooks.afterWait();
    window.RestoreControls(window.SettingsLocked());
  }
  if (EndsWithRescan(command.frame)) window.Rescan();
  if (hooks.afterRescan) hooks.afterRescan();
}
