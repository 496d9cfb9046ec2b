#pragma once
// A real X server of the test program's own (Xvfb), and a typer that types
// at it through XTEST on a connection of its own, as a USB scanner's keys
// come: the server stamps each key as it takes it, and a server stopped
// mid-scan stamps the keys sent meanwhile all at once when it goes on.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace real_x {

// The server this process started; `missing` says why there is none where
// the machine has no Xvfb or Qt no xcb platform, `failed` why it did not
// start where it has them.
struct Server {
  pid_t pid = 0;
  std::string display;
  std::string missing;
  std::string failed;
};
const Server& TheServer();

// Starts the server before the first test (and so before the application
// is made, on the xcb platform at it); it is ended as the process ends,
// after the application, also when a test fails. A process that dies takes
// it along.
class ServerEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override;
};

// One step of what the typer does.
struct Step {
  enum Kind { Press, Release, Wait, StopServer, Post, PostAndWait, PostAndGoOn } kind;
  unsigned long keysym = 0;
  int ms = 0;                       // Wait: for so long; StopServer: the server stopped so long
  // Post: run on the window's thread when it gets to it; PostAndWait: the
  // keys after it wait until it has run, so it comes between them;
  // PostAndGoOn: they wait only until it begins (the window's thread busy
  // with it meanwhile).
  std::function<void()> onWindow;
};

// A script of steps, typed on its own thread.
class Typer {
 public:
  Typer();
  ~Typer();
  Typer(const Typer&) = delete;
  Typer& operator=(const Typer&) = delete;

  // Types `steps` on the typer's thread; Done() once all reached the server.
  void Start(std::vector<Step> steps);
  bool Done() const { return done_; }
  // The longest a PostAndWait of the last script held the keys back.
  int LongestHoldMs() const { return longestHoldMs_; }
  // Why the typer could not type, or empty.
  const std::string& Fault() const { return fault_; }

 private:
  void Run(std::vector<Step> steps);
  void* display_ = nullptr;
  std::thread thread_;
  std::atomic<bool> done_{true};
  std::atomic<int> longestHoldMs_{0};
  std::string fault_;
};

// A scanner's stroke of `c` (a capital with Shift_L pressed and let go
// around it) `gapMs` after the last key, let go `holdMs` after its press.
void AddStroke(std::vector<Step>& steps, char c, int gapMs, int holdMs);
// A key held `holdMs` after a wait of `gapMs`, as a person presses it.
void AddHeld(std::vector<Step>& steps, unsigned long keysym, int gapMs, int holdMs);

}  // namespace real_x
