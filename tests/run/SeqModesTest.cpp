// The run-order slots and layout modes without widgets: the mode buttons'
// coupling, Save Seq. and Reset Seq., and Reset layout's placement.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "run/settings/SeqModes.h"
#include "settings/ApIniState.h"

namespace {

// The code under test works on global settings and port tables, so the fixture zeroes them before
// each test and again after it, leaving nothing for later tests.
class SeqModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    std::memset(PortDevInfo, 0, sizeof PortDevInfo);
    g_TotalPortCount = 0;
  }
  void TearDown() override { SetUp(); }
  // Ticks the given ports on top of those already active; it clears none. The port numbers index
  // PortDevInfo directly.
  void Activate(std::initializer_list<int> ports, int total = 12) {
    g_TotalPortCount = total;
    for (int p : ports) PortDevInfo[p].bActive = 1;
  }
  // A copy of the 16 run-order slots. A slot holds the port index plus one, and 0 marks it free:
  // port 4 in first place reads as 5 in slot 0.
  std::vector<uint8_t> Slots() const { return {AP_INIState.DevicePortNum, AP_INIState.DevicePortNum + 16}; }
};

// Builds the four modes with showBarcodeSeq tied to portMapping, so comparing the modes after a
// click also checks that these two move together.
LayoutModes Modes(bool mapping, bool power, bool pin, bool alignment) {
  LayoutModes m;
  m.portMapping = m.showBarcodeSeq = mapping;
  m.powerOnSeq = power;
  m.pin = pin;
  m.alignment = alignment;
  return m;
}

TEST_F(SeqModesTest, ModeButtonsKeepTheirCoupling) {
  using B = std::array<std::optional<bool>, kModeButtons>;  // mapping, power, pin, alignment
  // Stands for "leave it as it is": an outcome with no value asks for no change to that button or
  // control, which is different from false.
  constexpr std::nullopt_t _ = std::nullopt;
  // One click: the button and its new state, the modes before it and whether a run is on, then the
  // modes and widget changes expected. A refused click expects the clicked button to be put back,
  // so mapping pressed during a run gives false in the first place.
  struct Case {
    const char* name;
    ModeButton button;
    bool down;
    LayoutModes before;
    bool executing;
    LayoutModes after;
    B buttons;
    std::optional<bool> seqVisible, seqEnabled, seqButtons;
    bool rescan;
  };
  const Case cases[] = {
      {"mapping on", ModeButton::PortMapping, true, Modes(false, false, false, true), false, Modes(true, false, false, false),
       B{_, _, _, false}, true, true, true, true},
      {"mapping on with power-on order: edits disabled", ModeButton::PortMapping, true, Modes(false, true, false, true), false,
       Modes(true, true, false, false), B{_, _, _, false}, true, false, true, true},
      {"mapping off releases power and pin", ModeButton::PortMapping, false, Modes(true, true, true, false), false,
       Modes(false, false, false, true), B{_, false, false, true}, false, true, false, true},
      {"mapping during a run", ModeButton::PortMapping, true, Modes(false, false, false, true), true,
       Modes(false, false, false, true), B{false, _, _, _}, _, _, _, false},
      {"alignment on releases the rest", ModeButton::Alignment, true, Modes(true, true, true, false), false,
       Modes(false, false, false, true), B{false, false, false, _}, false, _, _, false},
      {"alignment off presses mapping", ModeButton::Alignment, false, Modes(false, false, false, true), false,
       Modes(true, false, false, false), B{true, _, _, _}, true, _, _, false},
      {"alignment during a run", ModeButton::Alignment, false, Modes(false, false, false, true), true,
       Modes(false, false, false, true), B{_, _, _, true}, _, _, _, false},
      {"power on outside mapping", ModeButton::PowerOnSeq, true, Modes(false, false, false, true), false,
       Modes(false, true, false, true), B{}, _, false, _, false},
      {"power off releases pin, also during a run", ModeButton::PowerOnSeq, false, Modes(true, true, true, false), true,
       Modes(true, false, false, false), B{_, _, false, _}, _, true, _, false},
      {"pin", ModeButton::Pin, true, Modes(true, false, false, false), true, Modes(true, false, true, false), B{}, _, _, _,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModeClickOutcome out = DecideModeClick(c.button, c.down, c.before, c.executing);
    EXPECT_EQ(out.modes, c.after);
    EXPECT_EQ(out.buttonDown, c.buttons);
    EXPECT_EQ(out.seqVisible, c.seqVisible);
    EXPECT_EQ(out.seqEnabled, c.seqEnabled);
    EXPECT_EQ(out.seqButtonsVisible, c.seqButtons);
    EXPECT_EQ(out.rescan, c.rescan);
    // Only mapping and alignment are held back by a run; the power-on and pin clicks go through,
    // as the cases with a run on show.
    EXPECT_EQ(out.refusedByRun, c.executing && (c.button == ModeButton::PortMapping || c.button == ModeButton::Alignment));
  }
}

// Numbers of active ports must be unique and from 1 to 16. One bad edit refuses the save as a
// whole and leaves the slots as they were.
TEST_F(SeqModesTest, SaveSeqChecksTheEditsOfActivePorts) {
  Activate({1, 4});
  AP_INIState.EnAutoAlignmentByPortMapping = 1;
  // Filled with 9 so that both outcomes show: a refused save leaves every 9, and a good one frees
  // the slots that get no port.
  const std::vector<uint8_t> before{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  struct Case { const char* name; std::string port1, port4; bool valid; };
  for (const Case& c : {Case{"unique", "2", "1", true}, Case{"repeated", "3", "3", false}, Case{"zero", "0", "1", false},
                        Case{"seventeen", "17", "1", false}, Case{"empty", "", "1", false},
                        Case{"blank inside", "1 2", "3", false}, Case{"not a number", "x", "1", false}}) {
    SCOPED_TRACE(c.name);
    std::memcpy(AP_INIState.DevicePortNum, before.data(), 16);
    // Port 2 is inactive, so its text must neither fail the check nor reach a slot.
    std::map<int, std::string> seq{{1, c.port1}, {4, c.port4}, {2, "garbage of an inactive port"}};
    const SaveSeqOutcome out = SaveSeq(true, [&](int p) { return seq[p]; });
    EXPECT_TRUE(out.redraw);
    if (c.valid) {
      EXPECT_EQ(out.message, std::nullopt);
      // Port 1 has number 2, so slot 1 gets 1 + 1 = 2; port 4 has number 1, so slot 0 gets 4 + 1 =
      // 5.
      EXPECT_EQ(Slots(), (std::vector<uint8_t>{5, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    } else {
      EXPECT_EQ(out.message, kSaveSeqMessage);
      EXPECT_EQ(Slots(), before);
    }
  }
  // Pinned: no check at all; before the window is ready: nothing.
  AP_INIState.EnPinMapping = 1;
  // With the pin on, the save must succeed without asking for an edit's text; the callback throws
  // if it is called.
  EXPECT_EQ(SaveSeq(true, [](int) -> std::string { throw std::logic_error("no edit is read"); }).message, std::nullopt);
  EXPECT_FALSE(SaveSeq(false, [](int) { return std::string("x"); }).redraw);
}

// Goes through the conditions one at a time: window ready, mapping on, pin off. The slots are
// cleared and the edits emptied only when all three hold.
TEST_F(SeqModesTest, ResetSeqFreesSlotsOnlyInUnpinnedMapping) {
  Activate({2, 5, 9});
  AP_INIState.DevicePortNum[0] = 6;
  EXPECT_FALSE(ResetSeq(false).redraw);
  ResetSeqOutcome out = ResetSeq(true);  // alignment mode: nothing cleared
  EXPECT_FALSE(out.emptyTickedSeqEdits);
  EXPECT_EQ(AP_INIState.DevicePortNum[0], 6);
  AP_INIState.EnAutoAlignmentByPortMapping = 1;
  AP_INIState.EnPinMapping = 1;
  EXPECT_FALSE(ResetSeq(true).emptyTickedSeqEdits);
  AP_INIState.EnPinMapping = 0;
  out = ResetSeq(true);
  EXPECT_TRUE(out.emptyTickedSeqEdits && out.redraw);
  EXPECT_EQ(Slots(), std::vector<uint8_t>(16, 0));
}

// Adds a set of inputs that passes the guards, so a test changes just the one it is about.
class ResetLayoutTest : public SeqModesTest {
 protected:
  ResetLayoutInputs Inputs() {
    ResetLayoutInputs in;
    in.scrollBoxWidth = 1000;
    in.windowWidth = 2000;
    // The top edge differs by port, 500 + p, so a panel that stayed can be told from one that
    // moved or was swapped.
    for (int p = 0; p < MAX_PORT_NUM; ++p) in.place[static_cast<size_t>(p)] = {5, 500 + p, 988, 30};
    // Port 1 is second and any other port first: unique for ports 1 and 4, but repeated once a
    // third port is active.
    in.seqText = [](int p) { return std::to_string(p == 1 ? 2 : 1); };
    return in;
  }
};

TEST_F(ResetLayoutTest, GuardsAndMessages) {
  Activate({1, 4});
  ResetLayoutInputs in = Inputs();
  in.pinDown = true;
  EXPECT_TRUE(ResetLayout(in).refused);
  in = Inputs();
  in.executing = true;
  EXPECT_TRUE(ResetLayout(in).refused);
  in = Inputs();
  // The panels are 988 wide, so 900 cannot hold one.
  in.scrollBoxWidth = 900;  // narrower than one template panel
  EXPECT_TRUE(ResetLayout(in).refused);
  AP_INIState.EnAutoAlignmentByPortMapping = 1;
  in = Inputs();
  // Both active ports claim place 3. In mapping mode this gives the message and not a refusal, and
  // the panels must keep their places.
  in.seqText = [](int) { return std::string("3"); };
  const ResetLayoutOutcome out = ResetLayout(in);
  EXPECT_EQ(out.message, kResetLayoutSeqMessage);
  EXPECT_EQ(out.place, in.place);  // nothing moved
}

// The places are listed for ports 1, 4 and 7 in that order, each as left, top, width and height.
TEST_F(ResetLayoutTest, Placement) {
  Activate({1, 4, 7});
  struct Case { const char* name; bool mapping, alignment, listStyle; std::array<PanelGeometry, 3> places; };
  // Two columns take 2 * 988 = 1976 of the 2000 px, so the third panel starts a new row at top 30.
  // In port mapping, port 1 has number 2 and lands at (2 - 1) * 30 = 30, port 4 has number 1 and
  // lands at 0, and port 7 stays at 507.
  const Case cases[] = {
      {"list style stacks", false, true, true, {{{0, 0, 988, 30}, {0, 30, 988, 30}, {0, 60, 988, 30}}}},
      {"two columns in a 2000-px window", false, true, false, {{{0, 0, 988, 30}, {988, 0, 988, 30}, {0, 30, 988, 30}}}},
      // Device k at (k - 1) times the old height, then 26 high.
      {"port mapping", true, false, true, {{{0, 30, 988, 26}, {0, 0, 988, 26}, {5, 507, 988, 30}}}},
      {"neither mode: only the ranges", false, false, true, {{{5, 501, 988, 30}, {5, 504, 988, 30}, {5, 507, 988, 30}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AP_INIState.EnAutoAlignmentByPortMapping = c.mapping;
    AP_INIState.EnAutoAlignment = c.alignment;
    ResetLayoutInputs in = Inputs();
    in.listStyle = c.listStyle;
    in.seqText = [](int p) { return p == 1 ? std::string("2") : p == 4 ? std::string("1") : std::string(); };
    if (c.mapping) PortDevInfo[7].bActive = 0;  // an active port without a number would fail the check
    const ResetLayoutOutcome out = ResetLayout(in);
    // Active again for the next case, which counts on three ports.
    PortDevInfo[7].bActive = 1;
    ASSERT_FALSE(out.refused);
    ASSERT_EQ(out.message, std::nullopt);
    EXPECT_EQ(out.layoutStep, 1);
    EXPECT_EQ(out.place[1], c.places[0]);
    EXPECT_EQ(out.place[4], c.places[1]);
    EXPECT_EQ(out.place[7], c.places[2]);
    EXPECT_EQ(out.place[2], in.place[2]);  // inactive ports stay
  }
}

// The fixture leaves the port count at 0 with no port active: the reset is still accepted, both
// ranges come out 0 and the panels keep their places.
TEST_F(ResetLayoutTest, BeforeTheFirstScanOnlyTheRangesReset) {
  const ResetLayoutOutcome out = ResetLayout(Inputs());
  EXPECT_FALSE(out.refused);
  EXPECT_EQ(out.rangeWidth, 0);
  EXPECT_EQ(out.rangeHeight, 0);
  EXPECT_EQ(out.place, Inputs().place);
}

}  // namespace
