// "Jump to Loader" and "Load GDP" against simulated drives, with the frame's
// window faked: which drives are addressed, the mode they end in, the log
// lines and the frame's visible steps.
#include <algorithm>
#include <set>

#include "../sim/ModeFixture.h"
#include "EngineeringWindowFake.h"
#include "ScriptedDialogs.h"
#include "base/Logger.h"
#include "run/engineering/LoaderCommands.h"

namespace {

class LoaderCommandTest : public ModePortInFolderTest {
 protected:
  void TearDown() override {
    bench_.reset();
    ModePortInFolderTest::TearDown();
  }
  // Port kPort holds the drive; `connected` decides whether the port is asked.
  void Bench(int connected) {
    bench_.reset();  // the old one's end clears the counts
    bench_ = std::make_unique<PortBench>(8, std::set<int>{kPort}, connected);
  }

  FakeEngineeringWindow window_;
  std::unique_ptr<PortBench> bench_;
};

const std::vector<std::string> kFullFrame = {"disable", "wait 1000", "restore", "rescan"};

TEST_F(LoaderCommandTest, JumpSendsTheChosenDriveIntoItsLoader) {
  auto modes = PlugIn(sim::Mode::System);
  Bench(1);  // one drive: no prompt
  JumpToLoaderCommand(window_);
  EXPECT_EQ(modes->CurrentMode(), sim::Mode::Loader);
  EXPECT_NE(Log().find("######### - Port 8, Jump to Loader\n"), std::string::npos) << "ports counted from 1";
  EXPECT_EQ(window_.events, kFullFrame);
  EXPECT_GT(window_.offThreadWork, 0);
}

TEST_F(LoaderCommandTest, LoadGdpStartsTheDiagnosticImage) {
  auto modes = PlugIn(sim::Mode::Gdp);
  Bench(1);
  LoadGdpCommand(window_);
  EXPECT_EQ(modes->GdpInits(), 1u);
  EXPECT_NE(Log().find("######### - Port 8, Load GDP\n"), std::string::npos);
  EXPECT_EQ(window_.events, kFullFrame);
}

// Which answers of the prompt reach the drive on port index 7.
TEST_F(LoaderCommandTest, ThePromptCountsFromOneAndCancelMeansEveryPort) {
  struct Case {
    std::optional<std::string> answer;
    bool checked;
    bool addressed;
    bool logsNumber;
  };
  const Case cases[] = {
      {std::string("8"), true, true, true},    // port 8 is index 7
      {std::string("7"), true, false, true},   // another port
      {std::string("0"), true, true, true},    // every port
      {std::nullopt, true, true, false},       // cancelled: the default "0"
      {std::string("8"), false, false, true},  // named but not checked
      {std::string("-1"), true, false, true},  // names no port
  };
  for (const Case& c : cases) {
    auto modes = PlugIn(sim::Mode::System);
    Bench(2);
    window_.events.clear();
    window_.unchecked = c.checked ? std::set<int>{} : std::set<int>{kPort};
    ClearLog();
    {
      ScriptedDialogs dialogs;
      dialogs.ExpectInput("Please input port number to jump to Loader(0 to all):", c.answer);
      JumpToLoaderCommand(window_);
    }
    const std::string answer = c.answer.value_or("cancel");
    EXPECT_EQ(modes->CurrentMode(), c.addressed ? sim::Mode::Loader : sim::Mode::System) << answer;
    EXPECT_EQ(Log().find("######### - " + c.answer.value_or("") + "\n") != std::string::npos, c.logsNumber) << answer;
    EXPECT_EQ(window_.events, kFullFrame) << answer;
  }
}

TEST_F(LoaderCommandTest, ALockedWindowIsRestoredLockedAndAnswerThatIsNoNumberAddressesNothing) {
  auto modes = PlugIn(sim::Mode::System);
  Bench(2);
  window_.locked = true;
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectInput("Please input port number to load GDP(0 to all):", std::string("0"));
    LoadGdpCommand(window_);
  }
  EXPECT_EQ(window_.events, (std::vector<std::string>{"disable", "wait 1000", "restore locked", "rescan"}));
  window_.events.clear();
  const sim::Mode before = modes->CurrentMode();
  window_.locked = false;
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectInput("Please input port number to jump to Loader(0 to all):", std::string("x"))
        .ExpectMessage(platform::MessageKind::Error, "Error", "'x' is not a port number.");
    JumpToLoaderCommand(window_);
  }
  EXPECT_EQ(modes->CurrentMode(), before) << "no drive addressed";
  EXPECT_EQ(window_.events.front(), "disable");
  EXPECT_NE(std::find(window_.events.begin(), window_.events.end(), "restore"), window_.events.end())
      << "the window comes back";
}

}  // namespace
