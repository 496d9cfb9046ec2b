#pragma once
// The run-order slots and layout modes without widgets: the four mode
// buttons (port mapping, power-on order, pin, alignment), Save Seq., Reset
// Seq. and Reset layout. The window passes what its controls show and
// applies what these return (forms/main/MainFormLayout).
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "QVLib/ports/PortScan.h"
#include "run/production/PanelRedraw.h"

enum class ModeButton { PortMapping = 0, PowerOnSeq, Pin, Alignment };
inline constexpr int kModeButtons = 4;

struct LayoutModes {
  bool portMapping = false, showBarcodeSeq = false, powerOnSeq = false, pin = false, alignment = true;
  bool operator==(const LayoutModes&) const = default;
  static LayoutModes FromRecords();
  void Store() const;
};

struct ModeClickOutcome {
  LayoutModes modes;
  bool refusedByRun = false;
  // The down state a button is to show (set without running its handler).
  std::array<std::optional<bool>, kModeButtons> buttonDown{};
  // For the Seq. edit of every active port.
  std::optional<bool> seqVisible, seqEnabled;
  std::optional<bool> seqButtonsVisible;  // Save Seq. and Reset Seq.
  bool rescan = false;
};

// A click on `button`, whose down state `down` is the one after the click's
// flip. The port-mapping and alignment buttons refuse during a run.
ModeClickOutcome DecideModeClick(ModeButton button, bool down, const LayoutModes& now, bool executing);

inline constexpr const char* kSaveSeqMessage = "Please Check [Seq.] num ! [Don't repeat, Range 1~16, Don't space]";
inline constexpr const char* kResetLayoutSeqMessage = "Please Check Seq. num ! [Don't repeat. Range 1~16]";

// CheckDevicePortNum with a text that is not a number counted as invalid.
bool SeqEditsValid(const SeqTextOf& seqText);

// Save Seq.: nothing before the window is ready; in port mapping (not
// pinned) the edits are checked and stored. The message when they are not
// valid; the window redraws in every case but the first.
struct SaveSeqOutcome {
  bool redraw = false;
  std::optional<std::string> message;
};
SaveSeqOutcome SaveSeq(bool initDone, const SeqTextOf& seqText);

// Reset Seq.: in port mapping (not pinned) frees every slot; returns
// whether the window empties the Seq. edits of the active, ticked ports and
// redraws (false before the window is ready: nothing at all).
struct ResetSeqOutcome {
  bool redraw = false;
  bool emptyTickedSeqEdits = false;
};
ResetSeqOutcome ResetSeq(bool initDone);

struct ResetLayoutInputs {
  bool pinDown = false, executing = false, listStyle = true;
  int scrollBoxWidth = 0, stylePanelWidth = 988, windowWidth = 0, backgroundWidth = 988;
  std::array<PanelGeometry, MAX_PORT_NUM> place{};
  SeqTextOf seqText;
};
struct ResetLayoutOutcome {
  bool refused = false;                     // pinned, running, or no column fits
  std::optional<std::string> message;       // Seq. numbers not valid
  std::array<PanelGeometry, MAX_PORT_NUM> place{};
  int rangeWidth = 0, rangeHeight = 0;      // the scroll range
  int layoutStep = 0;                       // g_PanelLayoutStep
};
ResetLayoutOutcome ResetLayout(const ResetLayoutInputs& in);
