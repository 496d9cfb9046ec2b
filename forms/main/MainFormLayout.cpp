/*
 * Turns clicks on the layout mode buttons, the layout reset button and the two sequence buttons
 * into changes of records and widgets. A handler collects what the decision needs from the form
 * and the records, passes it to a decision function, and applies the outcome it gets back, where
 * an empty optional means "leave this as it is". The modes live in the records and the buttons
 * mirror them, so the button states are set from an outcome or from the records.
 * InstallLayoutButtons makes the connections and ends by showing the recorded modes.
 */
#include "forms/main/MainFormLayout.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>

#include "base/Logger.h"
#include "forms/main/BottomPanel.h"
#include "forms/main/ControlChanges.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/MainForm.h"
#include "forms/main/PanelBinding.h"
#include "platform/DialogService.h"
#include "settings/ApIniState.h"
#include "settings/LoadPath.h"

namespace {

struct ModeButtonText {
  const char* name;
  const char* hint;
};
// Indexed by the numeric value of ModeButton, so the rows must stay in the order of that enum.
constexpr ModeButtonText kModeButtonTexts[kModeButtons] = {
    {"PortMappingButton", "Enable/Disable Port mapping settings"},
    {"PowerMappingButton", "Enable/Disable to Seq by power on"},
    {"PinSpeedButton", "Enable/Disable to move device panel"},
    {"AlignmentSpeedButton", "Enable/Disable Auto Alignment"},
};

// setChecked() emits toggled when the state changes; the blocker holds that back until the
// function returns, so showing a mode is not taken for a user's action.
void SetDownQuietly(QToolButton* button, bool down) {
  const QSignalBlocker quiet(button);
  button->setChecked(down);
}

bool InitDone() { return bUIReady.load() != 0; }

// The returned function reads the edit when it is called, not when it is made. It holds a
// reference to the form, so it must not outlive it, and p must be a valid port index because
// nothing checks it.
SeqTextOf SeqTexts(TMainForm& form) {
  return [&form](int p) { return form.PortOrderEdit[p]->text().toStdString(); };
}

// The object name is the key: the first call creates the button hidden, later calls return that
// same button and ignore the caption.
QPushButton* SeqButton(TMainForm& form, const char* name, const char* caption) {
  if (auto* found = form.findChild<QPushButton*>(name)) return found;
  QWidget* bottom = BottomPanelOf(form);
  auto* button = new QPushButton(caption, bottom ? bottom : form.centralWidget());
  button->setObjectName(name);
  button->setVisible(false);
  // Shown with the power-on order, they take their room in the bottom row.
  AddToBottomPanel(form, button, BottomSide::Left);
  return button;
}

// The clamp keeps the index inside the 128-entry arrays: a count of 130 visits ports 0 to 127, a
// negative one visits none.
void ForEachActivePort(TMainForm& form, const std::function<void(TLabeledEdit*)>& act) {
  for (int p = 0; p < std::clamp(g_TotalPortCount, 0, MAX_PORT_NUM); ++p)
    if (PortDevInfo[p].bActive) act(form.PortOrderEdit[p]);
}

}  // namespace

QToolButton* ModeButtonOf(TMainForm& form, ModeButton button) {
  const ModeButtonText& t = kModeButtonTexts[static_cast<size_t>(button)];
  return ToolBarButton(form, t.name, t.hint, true);
}

// Qt flips a checkable button before it emits clicked, so isChecked() is already the state the
// click asks for, while FromRecords() still gives the modes before it.
void ModeButtonClick(TMainForm& form, ModeButton button) {
  const ModeClickOutcome out =
      DecideModeClick(button, ModeButtonOf(form, button)->isChecked(), LayoutModes::FromRecords(), form.bExecuting != 0);
  // The modes and button states are applied before the refusal check, so an outcome that refuses
  // the click during a run can still put the buttons back.
  out.modes.Store();
  for (int b = 0; b < kModeButtons; ++b)
    if (out.buttonDown[static_cast<size_t>(b)])
      SetDownQuietly(ModeButtonOf(form, static_cast<ModeButton>(b)), *out.buttonDown[static_cast<size_t>(b)]);
  if (out.refusedByRun) return;
  ForEachActivePort(form, [&out](TLabeledEdit* seq) {
    if (out.seqVisible) seq->setVisible(*out.seqVisible);
    if (out.seqEnabled) seq->setEnabled(*out.seqEnabled);
  });
  if (out.seqButtonsVisible) {
    SeqButton(form, "ResetSeq_Btn", "Reset Seq.")->setVisible(*out.seqButtonsVisible);
    SeqButton(form, "SaveSeq_Btn", "Save Seq.")->setVisible(*out.seqButtonsVisible);
  }
  // Comes last, so the rescan starts with the new modes already stored.
  if (out.rescan) {
    form.RefreshButtonClick();
    MptDbgPrint("#### PortMappingButtonClick : EnAutoAlignmentByPortMapping %d, EnShowBarcodeInDeviceNumSequency %d \n",
                AP_INIState.EnAutoAlignmentByPortMapping, AP_INIState.EnShowBarcodeInDeviceNumSequency);
  }
}

void SaveSeq_BtnClick(TMainForm& form) {
  const SaveSeqOutcome out = SaveSeq(InitDone(), SeqTexts(form));
  if (out.message) platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", *out.message);
  if (out.redraw) UpdateDrawPanel(form, false);
}

void ResetSeq_BtnClick(TMainForm& form) {
  const ResetSeqOutcome out = ResetSeq(InitDone());
  // Only ports that are both active and ticked lose their text; the others keep their sequence.
  if (out.emptyTickedSeqEdits)
    for (int p = 0; p < std::clamp(g_TotalPortCount, 0, MAX_PORT_NUM); ++p)
      if (PortDevInfo[p].bActive && form.PortCheckBox[p]->isChecked()) form.PortOrderEdit[p]->setText("");
  if (out.redraw) UpdateDrawPanel(form, false);
}

// Works on all 128 panels, active or not. A refusal or a message ends it before any panel has
// moved.
void ResetLayoutClick(TMainForm& form) {
  ResetLayoutInputs in;
  in.pinDown = ModeButtonOf(form, ModeButton::Pin)->isChecked();
  in.executing = form.bExecuting != 0;
  in.listStyle = AP_INIState.EnListStylePanel != 0;
  // A widget that is not found leaves its width at the default of ResetLayoutInputs.
  if (auto* box = form.findChild<QScrollArea*>("StyleScrollBox")) in.scrollBoxWidth = box->width();
  if (auto* style = form.findChild<QWidget*>("StylePanel")) in.stylePanelWidth = style->width();
  if (auto* background = form.findChild<QWidget*>("BackGroundPanel")) in.backgroundWidth = background->width();
  in.windowWidth = form.frameGeometry().width();
  for (int p = 0; p < MAX_PORT_NUM; ++p) {
    const QRect g = form.PortPanel[p]->geometry();
    in.place[static_cast<size_t>(p)] = {g.left(), g.top(), g.width(), g.height()};
  }
  in.seqText = SeqTexts(form);
  const ResetLayoutOutcome out = ResetLayout(in);
  if (out.refused) return;
  if (out.message) {
    platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", *out.message);
    return;
  }
  for (int p = 0; p < MAX_PORT_NUM; ++p) {
    const PanelGeometry& g = out.place[static_cast<size_t>(p)];
    form.PortPanel[p]->setGeometry(g.left, g.top, g.width, g.height);
  }
  // The scroll area's contents take the size that belongs to the new places, so the scroll range
  // follows the panels.
  if (auto* contents = form.findChild<QWidget*>("StyleScrollBoxContents")) contents->resize(out.rangeWidth, out.rangeHeight);
}

void ShowModeButtons(TMainForm& form) {
  const LayoutModes m = LayoutModes::FromRecords();
  SetDownQuietly(ModeButtonOf(form, ModeButton::PortMapping), m.portMapping);
  SetDownQuietly(ModeButtonOf(form, ModeButton::PowerOnSeq), m.powerOnSeq);
  SetDownQuietly(ModeButtonOf(form, ModeButton::Pin), m.pin);
  SetDownQuietly(ModeButtonOf(form, ModeButton::Alignment), m.alignment);
}

// Call it once per form: another call would connect the same buttons again, and one click would
// then run its handler twice.
void InstallLayoutButtons(TMainForm& form) {
  for (int b = 0; b < kModeButtons; ++b) {
    const auto button = static_cast<ModeButton>(b);
    ConnectGuarded(ModeButtonOf(form, button), &QToolButton::clicked, &form,
                   [&form, button] { ModeButtonClick(form, button); });
  }
  auto* reset = ToolBarButton(form, "ResetLayoutSpeedButton", "Reset device panel's location", false);
  ConnectGuarded(reset, &QToolButton::clicked, &form, [&form] { ResetLayoutClick(form); });
  ConnectGuarded(SeqButton(form, "SaveSeq_Btn", "Save Seq."), &QPushButton::clicked, &form,
                 [&form] { SaveSeq_BtnClick(form); });
  ConnectGuarded(SeqButton(form, "ResetSeq_Btn", "Reset Seq."), &QPushButton::clicked, &form,
                 [&form] { ResetSeq_BtnClick(form); });
  ShowModeButtons(form);
}
