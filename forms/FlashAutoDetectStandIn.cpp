#include "forms/FlashAutoDetectStandIn.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "forms/MainForm.h"
#include "platform/DialogService.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"

int32_t tbl_FlashSelectedNum = 0;
int32_t tbl_FlashVendorIndex[kMaxFlashVendors] = {};
int32_t tbl_FlashCodeIndex[kMaxFlashVendors] = {};
char sFlashPartNumber[44] = {};
int32_t PendingFlashTypeIndex = 0;

namespace {

// Until the page has its combo boxes the selection is kept here.
int gVendorIndex = 0;
int gTypeIndex = 0;

QComboBox* Combo(QWidget& main, const char* name) { return main.findChild<QComboBox*>(name); }

}  // namespace

int FlashVendorIndex(QWidget& main) {
  if (QComboBox* vendor = Combo(main, "FlashVendorComboBox")) return vendor->currentIndex();
  return gVendorIndex;
}

void SetFlashVendorIndex(QWidget& main, int index) {
  gVendorIndex = index;
  if (QComboBox* vendor = Combo(main, "FlashVendorComboBox")) {
    const QSignalBlocker quiet(vendor);
    vendor->setCurrentIndex(index);
  }
}

void UpdateFlashList(QWidget& main) {
  const int vendor = FlashVendorIndex(main);
  gTypeIndex = PendingFlashTypeIndex;
  QComboBox* type = Combo(main, "FlashTypeComboBox");
  if (!type || vendor < 0 || vendor >= FlashVendorCount) return;
  const QSignalBlocker quiet(type);
  type->clear();
  for (int i = VendorEndIndex[vendor]; i < VendorEndIndex[vendor + 1]; ++i)
    type->addItem(QString::fromStdString(FlashUniNameOf(AP_FlashInfo[i])));
  type->setCurrentIndex(PendingFlashTypeIndex);
}

void FlashInfoChange(QWidget& main) {
  const int vendor = FlashVendorIndex(main);
  QComboBox* type = Combo(main, "FlashTypeComboBox");
  const int position = type ? type->currentIndex() : gTypeIndex;
  if (vendor < 0 || vendor >= FlashVendorCount || position < 0) return;
  const int index = VendorEndIndex[vendor] + position;
  if (index >= VendorEndIndex[vendor + 1]) return;
  if (const FlashPartResult applied = GetGlobalParameter(static_cast<uint16_t>(index), AP_INIState); !applied) {
    platform::Dialogs().ShowMessage(platform::MessageKind::Error, "Error", applied.error);
    return;
  }
  if (auto* form = qobject_cast<TMainForm*>(&main)) emit form->SettingsRecordChanged();
}
