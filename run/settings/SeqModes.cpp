/*
 * Decides what the mode buttons, the sequence edits and the panel layout are to do, and hands it
 * back as plain outcome structs for the caller to apply. DecideModeClick works on a copy of the
 * modes and writes no record; the records change only when Store is called on the result. SaveSeq,
 * ResetSeq and ResetLayout read the modes from AP_INIState instead, so they see a click only after
 * that Store. An optional field left empty asks for no change.
 */
#include "run/settings/SeqModes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/Logger.h"
#include "settings/ApIniState.h"

namespace {

constexpr int kMappingRowHeight = 26;

void SetDown(ModeClickOutcome& out, ModeButton button, bool down) {
  out.buttonDown[static_cast<size_t>(button)] = down;
}

void LogRunRefusal() { MptDbgPrint("######### - Execute Button is pressed\n"); }

bool Active(int p) { return PortDevInfo[p].bActive != 0; }

// Clamped so that a loop over the ports stays inside arrays of MAX_PORT_NUM entries, such as the
// panel places.
int Ports() { return std::clamp(g_TotalPortCount, 0, MAX_PORT_NUM); }

}  // namespace

LayoutModes LayoutModes::FromRecords() {
  LayoutModes m;
  m.portMapping = AP_INIState.EnAutoAlignmentByPortMapping;
  m.showBarcodeSeq = AP_INIState.EnShowBarcodeInDeviceNumSequency;
  m.powerOnSeq = AP_INIState.bEnPowerOnSeq;
  m.pin = AP_INIState.EnPinMapping;
  m.alignment = AP_INIState.EnAutoAlignment;
  return m;
}

void LayoutModes::Store() const {
  AP_INIState.EnAutoAlignmentByPortMapping = portMapping;
  AP_INIState.EnShowBarcodeInDeviceNumSequency = showBarcodeSeq;
  AP_INIState.bEnPowerOnSeq = powerOnSeq;
  AP_INIState.EnPinMapping = pin;
  AP_INIState.EnAutoAlignment = alignment;
}

ModeClickOutcome DecideModeClick(ModeButton button, bool down, const LayoutModes& now, bool executing) {
  ModeClickOutcome out;
  out.modes = now;
  LayoutModes& m = out.modes;
  const bool guarded = button == ModeButton::PortMapping || button == ModeButton::Alignment;
  if (guarded && executing) {
    LogRunRefusal();
    out.refusedByRun = true;
    // The click has already flipped the button, so the opposite of `down` puts it back; the modes
    // go out as they came in.
    SetDown(out, button, !down);
    return out;
  }
  // Leaving port mapping, by its own button or by alignment, drops power-on order and pin with it.
  auto releasePowerAndPin = [&] {
    SetDown(out, ModeButton::PowerOnSeq, false);
    SetDown(out, ModeButton::Pin, false);
    m.powerOnSeq = m.pin = false;
  };
  switch (button) {
    case ModeButton::PortMapping:
      m.portMapping = m.showBarcodeSeq = down;
      if (!down) releasePowerAndPin();
      out.seqVisible = down;
      // Power-on order greys the edits even while port mapping shows them. On release the modes
      // were just cleared, and this gives true.
      out.seqEnabled = !(down && m.powerOnSeq);
      SetDown(out, ModeButton::Alignment, !down);
      m.alignment = !down;
      out.seqButtonsVisible = down;
      out.rescan = true;
      break;
    case ModeButton::Alignment:
      m.alignment = down;
      SetDown(out, ModeButton::PortMapping, !down);
      m.portMapping = m.showBarcodeSeq = !down;
      if (down) releasePowerAndPin();
      out.seqVisible = !down;
      break;
    case ModeButton::PowerOnSeq:
      m.powerOnSeq = down;
      if (!down) {
        SetDown(out, ModeButton::Pin, false);
        m.pin = false;
      }
      out.seqEnabled = !down;
      break;
    case ModeButton::Pin: m.pin = down; break;
  }
  return out;
}

bool SeqEditsValid(const SeqTextOf& seqText) {
  try {
    return CheckDevicePortNum(seqText) == 1;
  } catch (const std::invalid_argument&) {
    return false;  // not a whole number: the same message as any other bad text
  }
}

SaveSeqOutcome SaveSeq(bool initDone, const SeqTextOf& seqText) {
  MptDbgPrint("SaveSeq \n");
  SaveSeqOutcome out;
  if (!initDone) return out;
  // The order of the tests matters: outside port mapping, or when pinned, the edits are not looked
  // at and no message is made.
  if (AP_INIState.EnAutoAlignmentByPortMapping && !AP_INIState.EnPinMapping && !SeqEditsValid(seqText))
    out.message = kSaveSeqMessage;
  out.redraw = true;
  return out;
}

ResetSeqOutcome ResetSeq(bool initDone) {
  ResetSeqOutcome out;
  if (!initDone) return out;
  if (AP_INIState.EnAutoAlignmentByPortMapping && !AP_INIState.EnPinMapping) {
    // Slots hold port numbers counted from 1, so 0 matches no port in ResetLayout.
    std::memset(AP_INIState.DevicePortNum, 0, sizeof AP_INIState.DevicePortNum);
    out.emptyTickedSeqEdits = true;
  }
  for (int k = 0; k < DEVICE_SLOT_COUNT; ++k)
    MptDbgPrint("ResetSeq_Btn - AP_INIState.DevicePortNum[%d] = Port %d \n", k, AP_INIState.DevicePortNum[k]);
  out.redraw = true;
  return out;
}

ResetLayoutOutcome ResetLayout(const ResetLayoutInputs& in) {
  ResetLayoutOutcome out;
  out.place = in.place;
  if (in.pinDown || in.executing) {
    MptDbgPrint("######### - PinSpeedButton is down or Execute Button is pressed\n");
    out.refused = true;
    return out;
  }
  // Whole division: a 2000 wide box over 988 gives 2, while 900 gives 0 and is refused below.
  out.layoutStep = in.stylePanelWidth > 0 ? in.scrollBoxWidth / in.stylePanelWidth : 0;
  if (out.layoutStep == 0) {
    MptDbgPrint("######### - g_PanelLayoutStep is 0\n");
    out.refused = true;
    return out;
  }
  const bool mapping = AP_INIState.EnAutoAlignmentByPortMapping && !AP_INIState.EnPinMapping;
  // The edits do not change during the loop: one check stands for every port's.
  if (mapping && Ports() > 0 && !SeqEditsValid(in.seqText)) {
    out.message = kResetLayoutSeqMessage;
    return out;
  }
  int columns = in.stylePanelWidth > 0 ? in.windowWidth / in.stylePanelWidth : 0;
  if (columns <= 0 || in.listStyle) columns = 1;
  // Counts only the active ports placed so far, so inactive ones leave no gap in the grid.
  uint8_t grid = 0;
  for (int p = 0; p < Ports(); ++p) {
    if (!Active(p)) continue;
    PanelGeometry& g = out.place[static_cast<size_t>(p)];
    if (mapping) {
      for (int k = 0; k < DEVICE_SLOT_COUNT; ++k) {
        if (AP_INIState.DevicePortNum[k] != p + 1) continue;
        g.top = k * g.height;
        g.left = 0;
        g.height = kMappingRowHeight;
        g.width = in.backgroundWidth;
      }
    } else if (AP_INIState.EnAutoAlignment) {
      // With 3 columns the fifth active port has grid 4 and lands in column 1 of row 1, both
      // counted from 0.
      g.left = (grid % columns) * g.width;
      g.top = (grid / columns) * g.height;
      ++grid;
    }
    // Ports that were not moved count too, so the range reaches the far edge of every active
    // panel.
    out.rangeWidth = std::max(out.rangeWidth, g.left + g.width);
    out.rangeHeight = std::max(out.rangeHeight, g.top + g.height);
  }
  return out;
}
