// The serial-number settings and the scanned codes of the port panels.
#include "forms/settings/SerialSettings.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <cstring>
#include <tuple>

#include "base/Logger.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/MainForm.h"
#include "platform/DialogService.h"
#include "run/settings/ControlChange.h"
#include "run/production/PanelArrays.h"
#include "run/production/ScannedCodes.h"
#include "run/production/SerialMask.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"
#include "settings/LoadPath.h"
#include "settings/ToolSettings.h"

unsigned char g_bSNMaskError = 0;

namespace {

// Index into the kSettingPages tabs; ScansTaken accepts scans only while this page is the current
// one.
constexpr int kPortPanelPage = 1;

// A missing edit and an empty one both return an empty string; `found` tells them apart, so that
// TakeText overwrites a field with empty text only when the operator really emptied the edit.
std::string EditText(TMainForm& form, const char* name, bool& found) {
  const auto* edit = form.findChild<QLineEdit*>(name);
  found = edit != nullptr;
  return edit ? edit->text().toLatin1().toStdString() : std::string();
}

// A control's text into its field; a missing control leaves the field.
template <size_t N>
void TakeText(TMainForm& form, const char* name, char (&field)[N]) {
  bool found = false;
  const std::string text = EditText(form, name, found);
  if (found) CopyTextField(field, text, name);
}

// A label is looked for first and a line edit only when no label has the name, so callers need not
// know which kind of control shows the text. A name that matches neither is passed over.
void SetText(TMainForm& form, const char* name, const std::string& text) {
  const QString shown = QString::fromLatin1(text.c_str());
  if (auto* label = form.findChild<QLabel*>(name)) label->setText(shown);
  else if (auto* edit = form.findChild<QLineEdit*>(name)) edit->setText(shown);
}

// Appended piece by piece: GCC 12 at -O3 takes a literal put before a
// temporary string for an overlapping copy (-Wrestrict).
std::string Count(size_t n) {
  std::string text = "(";
  text += std::to_string(n);
  text += ")";
  return text;
}

// Where the edit keeps the text the window last showed in it.
constexpr const char* kShownText = "counterShownText";

// An event filter on one page. The page is its parent and deletes it, so nobody has to keep the
// pointer; it holds the form by reference, and the form must outlive the page. It returns false so
// that the page still handles its own events.
class ShowsFileCounters final : public QObject {
 public:
  ShowsFileCounters(TMainForm& form, QWidget* page) : QObject(page), form_(form) { page->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show && bUIReady.load()) ShowCountersOfFile(form_);
    return false;
  }

 private:
  TMainForm& form_;
};

void Message(const char* text) { platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", text); }

// Both scan handlers ask this before they touch a port entry, so a text change before the window
// is ready, during a run or on another page is neither stored nor checked.
bool ScansTaken(TMainForm& form) {
  // The earlier edition takes the port edits as they are.
  if (settings::CurrentEdition() == settings::Edition::Earlier) return false;
  if (!bUIReady.load() || form.bRunning || form.bExecuting) return false;
  const auto* pages = form.findChild<QTabWidget*>(kSettingPages);
  return pages && pages->currentIndex() == kPortPanelPage;
}

// The port number travels in the sender's "Tag" property. A missing sender, a missing or
// non-numeric property and a number outside 0 to MAX_PORT_NUM - 1 all give -1, which keeps the
// handlers from indexing the port arrays with it.
int PortOf(QObject* sender) {
  bool ok = false;
  const int port = sender ? sender->property("Tag").toInt(&ok) : -1;
  return ok && port >= 0 && port < MAX_PORT_NUM ? port : -1;
}

// The port's text into its fixed entry when it fits; a longer one leaves the
// entry empty (it is refused anyway).
template <size_t N>
void StoreEntry(char (&entry)[N], const std::string& text) {
  // Clearing the whole entry also supplies the end of the text: at most N - 1 bytes are copied, so
  // a zero byte always follows. With N = 8, seven characters are stored and eight leave the entry
  // empty.
  std::memset(entry, 0, N);
  if (text.size() < N) std::memcpy(entry, text.data(), text.size());
}

// The nested handler run stores the empty text, so the port's entry does not keep the refused
// scan.
void Refuse(QLineEdit* edit) {
  edit->clear();  // runs the handler again with the empty text
  if (edit->isVisible()) edit->setFocus();
}

// Moves on to the port NextScanPort picks from the alignment rules, into its serial edit or its
// WWN edit. The callback tells it whether a port has a panel that was not hidden. A negative
// answer leaves the focus where it is.
void MoveFocus(TMainForm& form, int port, bool toSn) {
  FocusRules rules;
  rules.byPortMapping = AP_INIState.EnAutoAlignmentByPortMapping != 0;
  rules.pinMapping = AP_INIState.EnPinMapping != 0;
  rules.autoAlignment = AP_INIState.EnAutoAlignment != 0;
  rules.devicePortNum = AP_INIState.DevicePortNum;
  const int next = NextScanPort(port, rules, [&form](int q) { return form.PortPanel[q] && !form.PortPanel[q]->isHidden(); });
  if (next < 0) return;
  if (auto* edit = toSn ? form.PortLEdit[next] : form.PortLEditWWN[next]) edit->setFocus();
}

}  // namespace

void SerialNum_StringEditChange(TMainForm& form) {
  if (!bUIReady.load()) return;
  g_bSNMaskError = 0;
  AP_INIState_t& s = AP_INIState;
  TakeText(form, "SerialNumLabeledEdit", s.SerialNum);
  TakeText(form, "SerialNum_StringEdit", s.SerialNum_String);
  TakeText(form, "End_SerialNumLabeledEdit", s.EndSerialNum);
  if (const auto* length = form.findChild<QSpinBox*>("SNLengthSpinEdit")) s.iSNLength = static_cast<uint8_t>(length->value());

  // The texts are read back from the settings fields and not from the controls, so the check sees
  // what was really stored, including the old value of a field whose control is missing.
  const std::string mask(FieldText(s.SerialNum_String)), serial(FieldText(s.SerialNum)), end(FieldText(s.EndSerialNum));
  const SerialSettingsCheck check = CheckSerialSettings(mask, serial, end, s.iSNLength, FieldText(s.sMPTimebitmap));
  MptDbgPrint("######### - SerialNum Mask = %s \n", mask.c_str());
  SetText(form, "mask_count_lab", Count(check.maskLength));
  MptDbgPrint("######### - SN_temp = %s \n", mask.c_str());
  MptDbgPrint("######### - SerialNum = %s \n", serial.c_str());
  SetText(form, "startSN_count_lab", Count(check.serialLength));
  MptDbgPrint("######### - EndSerialNum = %s \n", end.c_str());
  SetText(form, "endSN_count_lab", Count(check.endLength));
  for (const std::string& finding : check.findings) Message(finding.c_str());
  if (!check.findings.empty()) g_bSNMaskError = 1;
  MptDbgPrint("######### - SerialNum Mask = %s \n", mask.c_str());
  MptDbgPrint("######### - SN_temp = %s \n", check.target.c_str());
  // The target is shown even when there were findings; g_bSNMaskError is what records that the
  // check failed.
  SetText(form, "TargetSN_LabE", check.target);
  SetText(form, "CurrentSetting_SN", check.target);
}

void ShowCountersOfFile(TMainForm& form) {
  // The file is read once before the loop, so both edits show the same state of it.
  const CounterTexts file = CountersOfFileNow(SettingsSavePath(IniFilePath.string()));
  for (auto [name, id, text] : {std::tuple{"SerialNumLabeledEdit", settings::CounterId::Serial, &file.serial},
                                {"UIDLabeledEdit", settings::CounterId::Uid, &file.uid}}) {
    auto* edit = form.findChild<QLineEdit*>(name);
    // setText leaves the edit unmodified, so the textChanged handler of TrackCounterEdit takes
    // this text as the one the window last showed. A counter set by the operator is skipped, or
    // reopening the page would wipe out unsaved typing.
    if (edit && !settings::OriginOf(id).setByOperator) edit->setText(QString::fromStdString(*text));
  }
}

void ShowCountersWhenShown(TMainForm& form, QWidget* page) {
  if (page) new ShowsFileCounters(form, page);
}

// Two signals share the work: textChanged keeps the window's own text as the reference, textEdited
// compares the operator's typing with it. With 100 shown, typing a 5 gives 1005 and marks the
// counter as the operator's; deleting the 5 gives 100 again and takes the mark back, although the
// edit still counts as modified.
void TrackCounterEdit(QLineEdit* edit, settings::CounterId id) {
  // A text the window sets leaves the edit unmodified; so does an undo back
  // to it.
  QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, id](const QString& text) {
    if (edit->isModified()) return;
    // Must run before the property is overwritten below: putting back the text last shown drops
    // the operator's mark, while a different text only becomes the new reference.
    if (text == edit->property(kShownText).toString()) settings::CounterTypingUndone(id);
    edit->setProperty(kShownText, text);
  });
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, id](const QString& text) {
    if (text == edit->property(kShownText).toString()) settings::CounterTypingUndone(id);
    else settings::CounterSetByOperator(id);
  });
}

bool ConfirmTypedCounters(const std::string& question) { return platform::Dialogs().AskYesNoDefaultNo("START", question); }

std::optional<settings::CountersConfirmed> ConfirmSaveCounters(const std::filesystem::path& target) {
  const settings::CountersBelowFile below = settings::CountersASaveSetsBack(target);
  // With no counter to set back, the save goes ahead without a question.
  if (below.empty()) return settings::CountersConfirmed();
  if (!platform::Dialogs().AskYesNoDefaultNo("Save INI", settings::SaveSetsBackQuestion(below))) {
    MptDbgPrint("######### - Save INI to %s not confirmed: nothing written\n", target.string().c_str());
    return std::nullopt;
  }
  // Built from the same list the question was made from, so the answer and the confirmation
  // concern the same counters.
  return settings::ConfirmCountersBelowFile(below);
}

// One slot serves the serial edits of all ports and learns the port from sender(), so calling it
// directly, without a signal, does nothing.
void TMainForm::StyleSNLEditChange() {
  auto* edit = qobject_cast<QLineEdit*>(sender());
  const int n = PortOf(sender());
  if (!edit || n < 0 || !ScansTaken(*this)) return;
  const AP_INIState_t& s = AP_INIState;
  if (!s.EnBarCode || s.wMptCusFunBitMap == 0) return;
  MptDbgPrint("StyleSNLEditChange(%d)\n", n);
  const std::string text = edit->text().toLatin1().toStdString();
  // Stored before the check, so the entry follows each keystroke and already holds an incomplete
  // text while the verdict is still Wait.
  StoreEntry(tbl_PortSN[n], text);
  switch (CheckScannedSn(text, s.iSNLength, FieldText(s.SerialNum_String), s.bSNDecimal != 0)) {
    case ScanVerdict::Wait: return;
    case ScanVerdict::TooLong:
      Message("SN Length is too long , Please check it!");
      Refuse(edit);
      return;
    case ScanVerdict::BadFormat:
      Message("SN Format Fail, Please check it!");
      edit->clear();
      edit->setFocus();
      return;
    case ScanVerdict::Good:
      // With WWN scanning on, the same port's WWN edit comes next and the WWN handler then moves
      // to the next port; otherwise the next port's serial edit gets the focus at once.
      if (s.EnBarCodeWWN == 1) PortLEditWWN[n]->setFocus();
      else MoveFocus(*this, n, true);
      return;
  }
}

// The WWN counterpart of StyleSNLEditChange, with the same gate and the same order of storing
// before checking, but judged by length setting and text alone, without a mask.
void TMainForm::StyleWWNLEditChange() {
  auto* edit = qobject_cast<QLineEdit*>(sender());
  const int n = PortOf(sender());
  if (!edit || n < 0 || !ScansTaken(*this)) return;
  const AP_INIState_t& s = AP_INIState;
  if (!s.EnBarCodeWWN) return;
  const std::string text = edit->text().toLatin1().toStdString();
  StoreEntry(tbl_PortWWN[n], text);
  switch (CheckScannedWwn(text, s.WWNBarCodeLength)) {
    case ScanVerdict::Wait: return;
    case ScanVerdict::TooLong:
      Message("WWN Length is too long , Please check it!");
      Refuse(edit);
      return;
    case ScanVerdict::BadFormat:
      Message("WWN Format Fail, Please check it!");
      Refuse(edit);
      return;
    // When serial numbers are scanned too, the next port starts at its serial edit, so the scans
    // run serial, WWN, next port's serial; otherwise the focus goes from WWN edit to WWN edit.
    case ScanVerdict::Good: MoveFocus(*this, n, s.EnBarCode == 1); return;
  }
}
