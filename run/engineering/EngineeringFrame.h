#pragma once
// The frame the manual engineering commands share: lock the window, ask
// which port, run the command's steps on every chosen port that is active
// and checked, wait, restore the window (the settings lock decides what
// comes back) and rescan. The device work of a port runs on a worker thread
// while the window keeps painting; every box and the order of the visible
// steps stay on the window's thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Which steps of the frame a command runs.
enum class FrameKind {
  Full,          // lock, choose, loop, wait, restore, rescan
  FullNoRescan,  // the same without the closing rescan
  PortsOnly,     // choose and loop only
  PortsRescan,   // choose, loop, rescan
};

struct EngineeringCommand {
  std::string title = "Select device to test";
  std::string prompt;
  FrameKind frame = FrameKind::Full;
  // Cancel in the port choice of a command that erases or writes what a
  // drive keeps ends the command instead of choosing every port.
  bool destructive = false;
  uint32_t closingWaitMs = 1000;
};

// What the frame needs of the main window.
class EngineeringWindow {
 public:
  virtual ~EngineeringWindow() = default;
  // Steps 1-3: the menu items, the setting pages after the first, the port
  // panels, the bottom panel and START.
  virtual void DisableControls() = 0;
  // Steps 7-9 without the rescan: everything back, except that with the
  // settings lock closed the menu items, the setting pages after the first
  // and the four flash combo boxes stay disabled.
  virtual void RestoreControls(bool settingsLocked) = 0;
  virtual bool SettingsLocked() const = 0;
  virtual void Rescan() = 0;
  virtual bool PortChecked(int port) const = 0;
  // Waits while the window keeps handling its events.
  virtual void WaitWithMessages(uint32_t ms) = 0;
  // Runs `work` on a worker thread and returns when it has ended; the
  // window keeps painting meanwhile but takes no input.
  virtual void RunDeviceWork(const std::function<void()>& work) = 0;
};

// Runs `work` on its own thread, calling `pump` on this thread until it has
// ended. An exception of the work is logged and reported as false.
bool RunOffThisThread(const std::function<void()>& work, const std::function<void()>& pump);

// A command's device work for `port`, run through the window's
// RunDeviceWork with the port's records bound on the worker (seeded from
// the process-wide ones, as a run's worker has its snapshot); what the work
// changed in them is copied into the process-wide records on this thread
// after it ended, so the window sees the same records as if it had done the
// work itself, and no worker writes them.
void RunPortDeviceWork(EngineeringWindow& window, uint8_t port, const std::function<void()>& work);

// The port choice: the ports the command visits, or nothing when the
// command was cancelled or the answer was not a number (its box shown).
// Asks only with more than one connected drive; no drive gives a notice and
// every port.
struct PortChoice {
  bool proceed = false;
  int32_t choice = 0;  // 0 every port, n the port with index n - 1
};
PortChoice ChoosePorts(const EngineeringCommand& command, int32_t connectedDrives);
// The number typed in the input box: blanks around it allowed, nothing else.
std::optional<int32_t> ParsePortNumber(const std::string& text);

// The ports below `totalPorts` that the choice names and that are active
// and checked, in order.
std::vector<int> ChosenPorts(int32_t choice, int32_t totalPorts, const std::function<bool(int)>& active,
                             const std::function<bool(int)>& checked);

// The per-port steps of a command, called on the window's thread: `true`
// goes on with the next port, `false` ends the loop (a fatal failure).
using PortSteps = std::function<bool(uint8_t port)>;
// Hooks of a command around the loop, on the window's thread.
struct FrameHooks {
  std::function<bool()> beforeChoice;   // after the lock: false skips choice and loop
  std::function<void()> afterLoop;      // after the last port (also when none was visited)
  std::function<void()> afterWait;      // between the closing wait and the restore
  std::function<void()> afterRescan;    // the closing notice
  bool waitWhenDeclined = true;         // false: a declined beforeChoice restores at once
};

// The whole frame. The scan counts and the live port records give the
// connected drives, the port count and which ports are active. The window
// is restored and rescanned also when a step throws (the error is shown).
void RunEngineeringFrame(EngineeringWindow& window, const EngineeringCommand& command, const PortSteps& steps,
                         const FrameHooks& hooks = {});
