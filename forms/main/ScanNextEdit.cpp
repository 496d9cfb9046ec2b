/*
 * Finds the empty edit the next scan should fill after a port's SN or WWN edit. The code just
 * entered must pass its check first; then the search tries the same port's WWN edit or walks on
 * through the ports. It moves no keyboard focus itself and returns null when nothing fits.
 */
#include "forms/main/ScanNextEdit.h"

#include <string>

#include "forms/main/MainForm.h"
#include "forms/widgets/LabeledEdit.h"
#include "run/production/PanelArrays.h"
#include "run/production/ScannedCodes.h"
#include "settings/ApIniState.h"

namespace {

bool CodeWhole(const TLabeledEdit& edit, bool sn) {
  const AP_INIState_t& s = AP_INIState;
  const std::string text = edit.text().toLatin1().toStdString();
  if (sn)
    return s.EnBarCode && s.wMptCusFunBitMap != 0 &&
           CheckScannedSn(text, s.iSNLength, FieldText(s.SerialNum_String), s.bSNDecimal != 0) == ScanVerdict::Good;
  return s.EnBarCodeWWN && CheckScannedWwn(text, s.WWNBarCodeLength) == ScanVerdict::Good;
}

bool TakesNextScan(const TLabeledEdit* edit) {
  // A filled edit is passed over, so a code already entered is not scanned over.
  return edit && edit->isVisible() && edit->isEnabled() && edit->text().isEmpty();
}

}  // namespace

TLabeledEdit* NextEmptyScanEdit(TMainForm& form, int port, bool sn) {
  TLabeledEdit* edit = sn ? form.PortLEdit[port] : form.PortLEditWWN[port];
  if (!edit || !CodeWhole(*edit, sn)) return nullptr;
  const AP_INIState_t& s = AP_INIState;
  if (sn && s.EnBarCodeWWN == 1 && TakesNextScan(form.PortLEditWWN[port])) return form.PortLEditWWN[port];
  FocusRules rules;
  rules.byPortMapping = s.EnAutoAlignmentByPortMapping != 0;
  rules.pinMapping = s.EnPinMapping != 0;
  rules.autoAlignment = s.EnAutoAlignment != 0;
  rules.devicePortNum = s.DevicePortNum;
  const auto shown = [&form](int q) { return form.PortPanel[q] && !form.PortPanel[q]->isHidden(); };
  // With both settings at 1, a port's SN leads to its empty WWN, and that WWN to a later port's
  // SN; with only WWN on, WWN leads to WWN.
  const bool toSn = sn || s.EnBarCode == 1;
  // A port listed twice in the mapping could send the walk round: one lap at most.
  int q = port;
  for (int step = 0; step < MAX_PORT_NUM; ++step) {
    q = NextScanPort(q, rules, shown);
    if (q < 0) return nullptr;
    if (TLabeledEdit* next = toSn ? form.PortLEdit[q] : form.PortLEditWWN[q]; TakesNextScan(next)) return next;
  }
  return nullptr;
}
