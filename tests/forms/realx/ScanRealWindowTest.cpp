// Scans generated from a seed, typed at the main window on a real X server
// through XTEST as a USB scanner types (its keys stamped by the server as
// it takes them; the program's own native key filter sees them as it does
// at a station), with the server or the program stopped mid-scan, keys the
// server repeats, a window, menu or Refresh mid-scan, another port's edit
// clicked mid-scan, a code that fails its mask typed 1-4 ms a key (its
// box opens under the scan) and a person's keys before and after; judged
// by the oracle written from the rule alone.
// Timing under load decides whether a scan is whole, so a scan the rule
// would land may also go nowhere, with the status line saying so; never in
// part, never elsewhere, and never a press.
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "RealX.h"
#include "RecordingDialogs.h"
#include "ScanSequences.h"
#include "TypedKeys.h"

namespace {

using namespace scan_sequences;
using real_x::Step;

constexpr unsigned kDefaultSeed = 20261217;
constexpr int kSequences = 50;  // a shard's; ctest runs several shards at once
// X keysyms of the person's keys (End types and presses nothing).
constexpr unsigned long kEnd = 0xff57, kShift = 0xffe1, kTab = 0xff09, kReturn = 0xff0d, kAlt = 0xffe9, kQ = 'q',
                        kF = 'f';
// The server repeats a held key from 660 ms after it took its press; held
// this long past that, as a loaded server may take it late.
constexpr int kHeldUntilRepeatedMs = 1000;
constexpr int kScannerHoldMs = 2;

int EnvNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : fallback;
}

class ScanRealWindowTest : public ScanSequenceTest {
 protected:
  void SetUp() override {
    const real_x::Server& server = real_x::TheServer();
    if (!server.missing.empty()) GTEST_SKIP() << server.missing;
    ASSERT_TRUE(server.failed.empty()) << server.failed;
    ScanSequenceTest::SetUp();
  }
  void TearDown() override {
    if (!IsSkipped()) ScanSequenceTest::TearDown();
  }

  // The sequence's keys as the typer sends them.
  std::vector<Step> Script(TMainForm& form, const Sequence& s) {
    std::vector<Step> steps;
    if (s.personBeforeMs > 0) {
      real_x::AddHeld(steps, kEnd, 0, typed_keys::kPersonHoldMs);
      steps.push_back({Step::Wait, 0, s.personBeforeMs - typed_keys::kPersonHoldMs, {}});
    }
    if (s.shownMs > 0) steps.push_back({Step::Wait, 0, s.shownMs, {}});
    const unsigned long personKey = s.personKey == '\r' ? kReturn : s.personKey == '\t' ? kTab : kQ;
    const auto longHeld = [&s](size_t i) {
      return s.longHoldAt != 0 && i >= s.longHoldAt && i < s.longHoldAt + static_cast<size_t>(s.longHoldKeys);
    };
    int personLeftMs = -1;  // the second keyboard's key is let go this much later
    for (size_t i = 0; i <= s.code.size(); ++i) {
      int gapMs = i == s.code.size() ? s.returnMs : s.gapsMs[i];
      // The typer waits from a key's release: after a key held long, the
      // gap's rest.
      if (i > 0 && longHeld(i - 1)) gapMs = std::max(1, gapMs - s.longHoldMs);
      if (i == s.personAt && s.personAt != 0) {
        steps.push_back({Step::Press, personKey, 0, {}});
        personLeftMs = s.personHoldMs;
      }
      if (personLeftMs >= 0 && personLeftMs < gapMs) {
        steps.push_back({Step::Wait, 0, personLeftMs, {}});
        steps.push_back({Step::Release, personKey, 0, {}});
        gapMs -= personLeftMs;
        personLeftMs = -1;
      } else if (personLeftMs >= 0) {
        personLeftMs -= gapMs + kScannerHoldMs;
      }
      // Clicked at its place between the keys the server sent before and
      // after it.
      if (i == s.clickAt && s.clickAt != 0)
        steps.push_back({Step::PostAndWait, 0, 0, [&form, port = s.clickPort] {
                           QCoreApplication::processEvents();  // the keys the server sent before it
                           QTest::mouseClick(form.PortLEdit[port], Qt::LeftButton);
                         }});
      if (i == s.altAt && s.altStallMs > 0) {
        // Alt held over the scanner's key, which comes with it.
        steps.push_back({Step::StopServer, 0, s.altStallMs, {}});
        steps.push_back({Step::Press, kAlt, 0, {}});
        real_x::AddStroke(steps, s.code[i], 1, kScannerHoldMs);
        steps.push_back({Step::Wait, 0, 1, {}});
        steps.push_back({Step::Release, kAlt, 0, {}});
        continue;
      }
      if (i == s.altAt && s.altAt != 0) {
        steps.push_back({Step::Press, kAlt, 0, {}});
        steps.push_back({Step::Press, kF, 0, {}});
        steps.push_back({Step::Wait, 0, 1, {}});
        steps.push_back({Step::Release, kF, 0, {}});
        steps.push_back({Step::Release, kAlt, 0, {}});
      }
      if (i == s.midwayAt && s.midway != Midway::Nothing)
        // A window or menu takes the keys after it; a rescan keeps the
        // window busy while they come.
        steps.push_back({s.midway == Midway::Refresh ? Step::PostAndGoOn : Step::PostAndWait, 0, 0,
                         [this, &form, what = s.midway] {
                           QCoreApplication::processEvents();  // the keys the server sent before it
                           midwayFault_ = Interrupt(form, what);
                         }});
      if (i == s.stallAt && s.stall == Stall::Program)
        steps.push_back({Step::Post, 0, 0, [ms = s.stallMs] {
                           std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                         }});
      else if (i == s.stallAt && s.stall != Stall::None)
        steps.push_back({Step::StopServer, 0, s.stallMs, {}});
      // The barcode window opens while the keys come on (those the server
      // sends while it maps reach no window, or one Qt drops them at).
      if (i == s.windowAt && s.windowAt != 0)
        steps.push_back({Step::PostAndGoOn, 0, 0, [this, &form, &s] {
                           if (!OpenBarcodeWindow(form, s))
                             midwayFault_ = "the barcode window opened mid-scan did not get the keyboard within 2 s";
                         }});
      const int holdMs = i == s.repeatAt && i ? RepeatHoldMs(s)
                         : i == s.holdAt && i ? s.holdMs
                         : longHeld(i)        ? s.longHoldMs
                                              : kScannerHoldMs;
      if (i == s.code.size())
        real_x::AddStroke(steps, '\r', gapMs, kScannerHoldMs);
      else
        real_x::AddStroke(steps, s.code[i], gapMs, holdMs);
    }
    if (personLeftMs >= 0) {
      steps.push_back({Step::Wait, 0, personLeftMs, {}});
      steps.push_back({Step::Release, personKey, 0, {}});
    }
    if (s.secondScanMs > 0) {
      std::string second = s.code;
      second.back() = second.back() == '0' ? '1' : '0';
      for (size_t i = 0; i < second.size(); ++i)
        real_x::AddStroke(steps, second[i], i == 0 ? s.secondScanMs : 8, kScannerHoldMs);
      real_x::AddStroke(steps, '\r', 8, kScannerHoldMs);
    }
    return steps;
  }

  // How long the typer holds the key the server must repeat: a server
  // stopped before it takes its press late, and so sees it held shorter.
  static int RepeatHoldMs(const Sequence& s) {
    const bool serverStopped = s.stall == Stall::WindowSystem || s.stall == Stall::WindowSystemIdle;
    return kHeldUntilRepeatedMs + (serverStopped && s.stallAt <= s.repeatAt ? s.stallMs : 0);
  }

  // Types `steps` and waits for the window to have taken them.
  void TypeAndSettle(real_x::Typer& typer, std::vector<Step> steps) {
    typer.Start(std::move(steps));
    ASSERT_TRUE(typed_keys::WaitFor([&typer] { return typer.Done(); }, std::chrono::seconds(60))) << "the typer hangs";
    QTest::qWait(250);  // a lone key goes on 30 ms after it came
  }

  std::string midwayFault_;  // what opening the sequence's midway waited for in vain
};

TEST_F(ScanRealWindowTest, EveryGeneratedScanLandsWholeOrNowhereAndPressesNothing) {
  const int shard = EnvNumber("PELTRIX_SCAN_SHARD", 0);
  const unsigned seed = static_cast<unsigned>(EnvNumber("PELTRIX_SCAN_SEED", static_cast<int>(kDefaultSeed) + shard));
  const int count = EnvNumber("PELTRIX_SCAN_COUNT", kSequences);
  TMainForm form;
  ReadyForScans(form);
  RecordingDialogs dialogs;
  real_x::Typer typer;
  ASSERT_TRUE(typer.Fault().empty()) << typer.Fault();
  std::mt19937 rng(seed);
  int failed = 0, shouldLand = 0, landed = 0, unjudged = 0;
  // PELTRIX_SCAN_ALL: judge them all, not only up to the third broken.
  const bool all = std::getenv("PELTRIX_SCAN_ALL") != nullptr;
  for (int n = 0; n < count && (all || failed < 3); ++n) {
    const Sequence s = Generate(rng, true);
    SCOPED_TRACE("seed " + std::to_string(seed) + " sequence " + std::to_string(n) + " (replay: PELTRIX_SCAN_SEED=" +
                 std::to_string(seed) + " PELTRIX_SCAN_FROM=" + std::to_string(n) + "): " + Describe(s));
    if (std::getenv("PELTRIX_SCAN_LIST")) std::fprintf(stderr, "%d: %s\n", n, Describe(s).c_str());
    if (n < EnvNumber("PELTRIX_SCAN_FROM", 0)) continue;
    Prepare(form, s);
    if (HasFatalFailure()) return;
    midwayFault_.clear();
    TypeAndSettle(typer, Script(form, s));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(midwayFault_.empty()) << midwayFault_;
    // A window that took a second to open held the rest of the scan back
    // as long: a Return that late is a person's to the gate too.
    if (typer.LongestHoldMs() >= kScanReadTimeMs - 100) {
      ++unjudged;
      std::fprintf(stderr, "sequence %d not judged: the window took %d ms to open mid-scan\n", n,
                   typer.LongestHoldMs());
      CloseMidway(form, s.midway);
      started_->clear();
      continue;
    }
    const bool tab = s.place != Place::BarcodeWindow && Oracle(s).scanLands && s.secondScanMs == 0;
    const QWidget* focus = QApplication::focusWidget();
    // A person's key once the status line is read: Tab where it moves the
    // keyboard, else Shift.
    std::vector<Step> person;
    real_x::AddHeld(person, tab ? kTab : kShift, kScanReadTimeMs, typed_keys::kPersonHoldMs);
    TypeAndSettle(typer, std::move(person));
    bool went = false;
    bool ok = Judge(form, s, tab, focus, false, &went);
    // The rescan the status line asks for, once it is read.
    ok = RescanLandsWhereNamed(form, s, false, [this, &typer](const std::string& code) {
           std::vector<Step> rescan{{Step::Wait, 0, kScanReadTimeMs, {}}};
           for (char c : code + "\r") real_x::AddStroke(rescan, c, 8, kScannerHoldMs);
           TypeAndSettle(typer, std::move(rescan));
         }) && ok;
    if (!ok) ++failed;
    shouldLand += Oracle(s).scanLands;
    landed += went;
  }
  EXPECT_EQ(failed, 0) << "sequences that broke the rule (the check stops at 3 unless PELTRIX_SCAN_ALL is set)";
  // Whole or nothing allows nothing; most scans must still land.
  EXPECT_GE(2 * landed, shouldLand) << landed << " of " << shouldLand << " scans the rule lands went in";
  std::fprintf(stderr, "seed %u: %d of %d scans the rule lands went in; %d not judged\n", seed, landed, shouldLand,
               unjudged);
}

}  // namespace

// The server starts before the first test, the application on it.
const auto* const kServer = ::testing::AddGlobalTestEnvironment(new real_x::ServerEnvironment);
