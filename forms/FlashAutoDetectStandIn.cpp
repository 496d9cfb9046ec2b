#include "forms/FlashAutoDetectStandIn.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <cstring>
#include <string>

#include "base/Logger.h"
#include "forms/MainForm.h"
#include "platform/DialogService.h"
#include "settings/ApIniState.h"
#include "settings/FlashList.h"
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
bool gSelectionMoved = false;  // the choice window set the indexes above

QComboBox* Combo(QWidget& main, const char* name) { return main.findChild<QComboBox*>(name); }

}  // namespace

int FlashVendorIndex(QWidget& main) {
  if (QComboBox* vendor = Combo(main, "FlashVendorComboBox")) return vendor->currentIndex();
  return gVendorIndex;
}

void SetFlashVendorIndex(QWidget& main, int index) {
  gVendorIndex = index;
  gSelectionMoved = true;
  if (QComboBox* vendor = Combo(main, "FlashVendorComboBox")) {
    const QSignalBlocker quiet(vendor);
    vendor->setCurrentIndex(index);
  }
}

void UpdateFlashList(QWidget& main) {
  const int vendor = FlashVendorIndex(main);
  gTypeIndex = PendingFlashTypeIndex;
  gSelectionMoved = true;
  QComboBox* type = Combo(main, "FlashTypeComboBox");
  if (!type || vendor < 0 || vendor >= FlashVendorCount) return;
  const QSignalBlocker quiet(type);
  type->clear();
  for (int i = VendorEndIndex[vendor]; i < VendorEndIndex[vendor + 1]; ++i)
    type->addItem(QString::fromStdString(FlashUniNameOf(AP_FlashInfo[i])));
  type->setCurrentIndex(PendingFlashTypeIndex);
}

namespace {

// The part the settings name, applied again (after the flash list or the
// settings file was read anew).
void ReapplyNamedPart() {
  if (FlashPartCount <= 0) return;
  const std::string name(AP_INIState.FlashUniName, strnlen(AP_INIState.FlashUniName, sizeof AP_INIState.FlashUniName));
  if (const FlashPartResult applied = SelectFlashPartByName(name, AP_INIState); !applied)
    MptDbgPrint("######### - Flash part %s: %s\n", name.c_str(), applied.error.c_str());
}

// The part the vendor and type selection point at; false when they point
// at none.
bool ApplySelectedPart(QWidget& main) {
  const int vendor = FlashVendorIndex(main);
  QComboBox* type = Combo(main, "FlashTypeComboBox");
  const int position = type ? type->currentIndex() : gTypeIndex;
  if (vendor < 0 || vendor >= FlashVendorCount || position < 0) return false;
  const int index = VendorEndIndex[vendor] + position;
  if (index >= VendorEndIndex[vendor + 1]) return false;
  if (const FlashPartResult applied = GetGlobalParameter(static_cast<uint16_t>(index), AP_INIState); !applied)
    platform::Dialogs().ShowMessage(platform::MessageKind::Error, "Error", applied.error);
  return true;
}

}  // namespace

void FlashInfoChange(QWidget& main) {
  // Without the page's combo boxes only the choice window moves the
  // selection; every other caller re-applies the part the settings name.
  const bool selected = gSelectionMoved || Combo(main, "FlashTypeComboBox");
  gSelectionMoved = false;
  if (!selected || !ApplySelectedPart(main)) ReapplyNamedPart();
  if (auto* form = qobject_cast<TMainForm*>(&main)) emit form->SettingsRecordChanged();
}
