// The setting controls into the settings records. Only the controls the
// window carries are copied; a control it lacks leaves its field as loaded.
#include <QCheckBox>
#include <QLineEdit>
#include <array>

#include "base/Logger.h"
#include "forms/MainForm.h"
#include "run/EngineeringCommands.h"
#include "settings/ApIniState.h"

namespace {

constexpr size_t kFileNameText = 260;  // with its terminating zero
constexpr int kMapChannels = 4, kMapBanks = 8;

// The CH and CE map boxes with the number of boxes checked, or nothing
// unless the window carries all twelve.
bool CopyMapBoxes(TMainForm& form) {
  std::array<QCheckBox*, kMapChannels> channels{};
  std::array<QCheckBox*, kMapBanks> banks{};
  for (int c = 0; c < kMapChannels; ++c)
    if (!(channels[c] = form.findChild<QCheckBox*>(QString("CHMAP%1_CB").arg(c)))) return false;
  for (int e = 0; e < kMapBanks; ++e)
    if (!(banks[e] = form.findChild<QCheckBox*>(QString("CEMAP%1_CB").arg(e)))) return false;
  AP_INIState_t& s = AP_INIState;
  uint8_t channelCount = 0, bankCount = 0;
  for (int c = 0; c < kMapChannels; ++c) {
    s.bCHMP_CB[c] = channels[c]->isChecked() ? 1 : 0;
    channelCount += s.bCHMP_CB[c] != 0;
  }
  for (int e = 0; e < kMapBanks; ++e) {
    s.bCEMP_CB[e] = banks[e]->isChecked() ? 1 : 0;
    bankCount += s.bCEMP_CB[e] != 0;
  }
  s.MPChannel = channelCount;
  s.MPBank = bankCount;
  return true;
}

}  // namespace

void TMainForm::UpdateUI2Struct() {
  if (!(AP_INIState.wDisableMptLog & MptLogGroup::Flow)) MptDbgPrint("################ UpdateUI2Struct \n");
  MptDbgPrint("################ UpdateUI2Struct \n");
  CopyMapBoxes(*this);
  if (const auto* box = findChild<QCheckBox*>("Del_Partition_CB")) AP_INIState.EnDeleteVolumeBeforeMP = box->isChecked() ? 1 : 0;
  if (const auto* edit = findChild<QLineEdit*>("MPDpdEdit")) {
    std::string name = edit->text().toLocal8Bit().toStdString();
    if (name.size() >= kFileNameText) name.resize(kFileNameText - 1);
    sMPDpdFile = name;
  }
}
