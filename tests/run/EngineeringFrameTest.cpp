// The engineering frame: which ports a command visits for each port choice,
// and the order of the window's visible steps around them.
#include <optional>

#include "EngineeringWindowFake.h"
#include "ScriptedDialogs.h"

namespace {

// One row is one run of the frame: the command and the operator's input on one side, the expected
// event list on the other. An empty list means that the frame must not even disable the controls.
struct FrameCase {
  const char* what;
  FrameKind frame;
  bool destructive;
  int connected;
  // The two levels differ: an empty outer optional means no box is scripted, an empty inner one is
  // the operator's Cancel, and a string is the typed text.
  std::optional<std::optional<std::string>> answer;  // the input box, when one is expected
  std::set<int> unchecked;
  bool locked;
  std::vector<std::string> events;
};

TEST(EngineeringFrame, PortChoiceLoopAndRestore) {
  using V = std::vector<std::string>;
  // Cancel needs a typed variable. Writing std::nullopt in a row would empty the outer optional
  // and so say that no box comes up.
  const std::optional<std::string> cancel;
  // Typed numbers count from 1 and port indexes from 0. With drives on ports 1 and 3, " 4 "
  // reaches port 3, "2" means port 1, which its row has unchecked, and "1" means port 0, which
  // holds no drive.
  const FrameCase cases[] = {
      {"one drive: no box, every port", FrameKind::Full, false, 1, std::nullopt, {}, false,
       V{"disable", "port 1", "port 3", "wait 1000", "restore", "rescan"}},
      {"a port number", FrameKind::Full, false, 2, std::optional<std::string>(" 4 "), {}, false,
       V{"disable", "port 3", "wait 1000", "restore", "rescan"}},
      {"0 means every port", FrameKind::Full, false, 2, std::optional<std::string>("0"), {}, true,
       V{"disable", "port 1", "port 3", "wait 1000", "restore locked", "rescan"}},
      {"Cancel means every port", FrameKind::FullNoRescan, false, 2, cancel, {}, false,
       V{"disable", "port 1", "port 3", "wait 1000", "restore"}},
      {"Cancel ends a destructive command", FrameKind::PortsOnly, true, 2, cancel, {}, false, V{}},
      {"an unchecked port is skipped even when typed", FrameKind::PortsRescan, true, 2,
       std::optional<std::string>("2"), {1}, false, V{"rescan"}},
      {"unchecked ports drop out of all", FrameKind::PortsOnly, false, 2, std::optional<std::string>("0"), {3}, false,
       V{"port 1"}},
      {"an inactive port is not visited", FrameKind::PortsOnly, false, 2, std::optional<std::string>("1"), {}, false,
       V{}},
      {"a number past the ports", FrameKind::PortsOnly, false, 2, std::optional<std::string>("200"), {}, false, V{}},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.what);
    PortBench bench(5, {1, 3}, c.connected);
    FakeEngineeringWindow window;
    window.unchecked = c.unchecked;
    window.locked = c.locked;
    ScriptedDialogs dialogs;
    // The dereference removes only the outer level, so a Cancel row still hands an empty optional
    // to the script.
    if (c.answer) dialogs.ExpectInput("Please input port number", *c.answer);
    EngineeringCommand command;
    command.prompt = "Please input port number to test(0 to all):";
    command.frame = c.frame;
    command.destructive = c.destructive;
    // The step writes to the same list as the window's own calls, so one comparison checks the
    // port visits and their place between the window's steps.
    RunEngineeringFrame(window, command, [&](uint8_t port) {
      window.events.push_back("port " + std::to_string(port));
      return true;
    });
    EXPECT_EQ(window.events, c.events);
  }
}

TEST(EngineeringFrame, NoDriveGivesANoticeAndGoesOnWithEveryPort) {
  // No port is active, so choosing every port still visits none. Only the frame's own steps remain
  // in the list.
  PortBench bench(2, {}, 0);
  FakeEngineeringWindow window;
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Please Make sure the Connection devices Number!!");
  RunEngineeringFrame(window, EngineeringCommand{}, [](uint8_t) { return true; });
  EXPECT_EQ(window.events, (std::vector<std::string>{"disable", "wait 1000", "restore", "rescan"}));
}

TEST(EngineeringFrame, AFatalStepEndsTheLoopAndTheWindowIsStillRestored) {
  PortBench bench(4, {0, 1, 2}, 1);
  FakeEngineeringWindow window;
  RunEngineeringFrame(window, EngineeringCommand{}, [&](uint8_t port) {
    window.events.push_back("port " + std::to_string(port));
    // Returning false ends the loop after port 1. Port 2 is active too, yet must not appear, while
    // the wait, restore and rescan still follow.
    return port != 1;
  });
  EXPECT_EQ(window.events, (std::vector<std::string>{"disable", "port 0", "port 1", "wait 1000", "restore", "rescan"}));
}

TEST(EngineeringFrame, AnswerThatIsNoNumberVisitsNoPortAndRestores) {
  // Two connected drives bring up the input box; with one, the frame would take every port without
  // asking.
  PortBench bench(4, {0, 1}, 2);
  FakeEngineeringWindow window;
  ScriptedDialogs dialogs;
  dialogs.ExpectInput("", std::optional<std::string>("1a")).ExpectError("'1a' is not a port number.");
  RunEngineeringFrame(window, EngineeringCommand{}, [&](uint8_t) {
    ADD_FAILURE() << "no port may be visited";
    return true;
  });
  EXPECT_EQ(window.events, (std::vector<std::string>{"disable", "wait 1000", "restore", "rescan"}));
}

TEST(EngineeringFrame, AStepThatThrowsStillRestoresTheWindow) {
  PortBench bench(1, {0}, 1);
  FakeEngineeringWindow window;
  ScriptedDialogs dialogs;
  dialogs.ExpectError("drive table broken");
  // The return type is spelled out because a body that only throws would be deduced as void, which
  // cannot serve as a step returning bool.
  RunEngineeringFrame(window, EngineeringCommand{}, [](uint8_t) -> bool { throw std::runtime_error("drive table broken"); });
  EXPECT_EQ(window.events, (std::vector<std::string>{"disable", "wait 1000", "restore", "rescan"}));
}

TEST(EngineeringFrame, PortNumbers) {
  EXPECT_EQ(ParsePortNumber("12"), 12);
  EXPECT_EQ(ParsePortNumber("  -3\t"), -3);
  EXPECT_EQ(ParsePortNumber("+7"), 7);
  // Blanks around a number are accepted but not inside it, and the last entry is too large for a
  // 32-bit int. Each gives an empty result, not zero, because 0 is a valid answer that means every
  // port.
  for (const char* bad : {"", "  ", "1 2", "0x10", "abc", "99999999999"}) EXPECT_EQ(ParsePortNumber(bad), std::nullopt) << bad;
}

// The work waits for a flag that only the third pump call sets. If pumping began only after the
// work had ended, this test would hang.
TEST(EngineeringFrame, DeviceWorkRunsOffTheCallingThreadWhileItPumps) {
  int pumps = 0;
  std::atomic<bool> release{false};
  const auto ui = std::this_thread::get_id();
  bool offThread = false;
  EXPECT_TRUE(RunOffThisThread(
      [&] {
        offThread = std::this_thread::get_id() != ui;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      [&] {
        if (++pumps == 3) release = true;
      }));
  EXPECT_TRUE(offThread);
  EXPECT_GE(pumps, 3);
  // An exception in the work comes back as false and does not reach the caller. The empty pump
  // function must be accepted as well.
  EXPECT_FALSE(RunOffThisThread([] { throw std::runtime_error("unplugged"); }, {}));
}

}  // namespace
