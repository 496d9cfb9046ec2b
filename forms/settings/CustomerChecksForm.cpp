// The customer's re-MP and QDP checks as the window's methods: the die map
// boxes are the ticks the QDP check unticks, and its save is the die map's
// Save.
#include <QCheckBox>

#include "forms/settings/DieMapHandlers.h"
#include "forms/main/MainForm.h"
#include "run/sorting/CustomerChecks.h"

namespace {

QCheckBox* CustomerDieBox(TMainForm& form, int c, int s) {
  return form.findChild<QCheckBox*>(QString::asprintf("DieRemap_CKB_CH%dCE%d", c, s));
}

}  // namespace

bool TMainForm::CheekOndrel_ReMP(uint8_t port, std::span<uint8_t, 64> out) { return CheekOndrelReMP(port, out); }

bool TMainForm::CheekOndrel_QDP(uint8_t port) {
  DieTicks ticks{};
  for (int c = 0; c < kDieTickChannels; ++c)
    for (int s = 0; s < kDieTickSlots; ++s)
      if (QCheckBox* box = CustomerDieBox(*this, c, s)) ticks[c][s] = box->isChecked();
  const DieTicks before = ticks;
  const QdpOutcome outcome = CheekOndrelQDP(port, ticks, [this, &ticks, &before] {
    for (int c = 0; c < kDieTickChannels; ++c)
      for (int s = 0; s < kDieTickSlots; ++s)
        if (ticks[c][s] != before[c][s])
          if (QCheckBox* box = CustomerDieBox(*this, c, s)) box->setChecked(ticks[c][s]);
    DieRemap_Save_BtnClick(*this);
  });
  return outcome.passed;
}
