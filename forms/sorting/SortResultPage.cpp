// Scan Sort Result on the main window: the page's controls, the readers'
// window binding and the group fill.
#include "forms/sorting/SortResultPage.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QBoxLayout>
#include <QGroupBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <cstring>
#include <optional>

#include "QVLib/ports/PortScan.h"
#include "base/Logger.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/MainForm.h"
#include "forms/main/MainFormRun.h"
#include "forms/main/PanelBinding.h"
#include "forms/widgets/SettingsView.h"
#include "forms/main/SortingBusy.h"
#include "platform/DialogService.h"
#include "results/DieSummaryRefresh.h"
#include "run/settings/BindingWords.h"
#include "run/sorting/SortResultGroups.h"
#include "run/sorting/SortResultScan.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"
#include "settings/RDTParam.h"
#include "tables/FileChecks.h"

namespace {

// The wait is in milliseconds and applies outside the earlier edition only; the other two values
// are pixels.
constexpr int kAfterScanMs = 1500, kScanColumnWidth = 150, kBoxMargin = 8;

// The box just holds its groups at their places.
QSize GroupsExtent(const QGroupBox& box) {
  // Uniting a null QRect with a rectangle gives that rectangle, so the first group sets the
  // extent. QRect::right() is left + width - 1, hence the + 1: a group at x 10, 100 wide, has
  // right() 109 and gives a width of 109 + 1 + 8 = 118.
  QRect extent;
  for (auto* group : box.findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) extent |= group->geometry();
  return {extent.right() + 1 + kBoxMargin, extent.bottom() + 1 + kBoxMargin};
}

template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

QWidget* Page(TMainForm& form, const char* sheet) { return form.findChild<QWidget*>(sheet); }

// The readers' scan lives as long as the window.
class SortScanHolder : public QObject {
 public:
  // The window is the parent and deletes the holder; the object name is what Scan() finds it by.
  explicit SortScanHolder(TMainForm& form) : QObject(&form), scan(form.RunControl) { setObjectName("SortScanHolder"); }
  SortResultScan scan;
};

// The result of the look-up is used unchecked, so InstallSortResults must have made the holder
// before a scan is asked for.
SortResultScan& Scan(TMainForm& form) { return form.findChild<SortScanHolder*>("SortScanHolder")->scan; }

void BuildScanPage(TMainForm& form) {
  QWidget* page = Page(form, "TabSheet5");
  if (!page) return;
  auto* scan = Named(new QPushButton("Scan Sort Result  ", page), "Get_EasySR_Btn");
  scan->setEnabled(false);  // a scan that finds a drive enables it
  auto* gauge = Named(new QProgressBar(page), "Get_easySR_CGauge");
  gauge->setValue(0);
  auto* saveAll = Named(new QPushButton("Save All Disk Result", page), "Get_SaveAllSR_Btn");
  saveAll->setEnabled(false);
  auto* buttons = new QVBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{scan, gauge, saveAll}) {
    w->setFixedWidth(kScanColumnWidth);
    buttons->addWidget(w);
  }
  buttons->addStretch();
  // The sixteen groups the window built keep their places in their box; the
  // box scrolls beside the buttons where the page is smaller than it.
  auto* box = form.findChild<QGroupBox*>("SortResult_GB");
  auto* scroll = Named(new QScrollArea(page), "SortResult_ScrollBox");
  scroll->setFocusPolicy(Qt::NoFocus);  // a focus there would show nowhere
  // Changing a widget's parent hides it, so the box is shown again below. From setWidget on the
  // scroll area owns the box.
  box->setParent(nullptr);
  box->setFixedSize(GroupsExtent(*box));
  scroll->setWidget(box);
  box->setVisible(true);
  auto* line = new QHBoxLayout(page);
  line->setContentsMargins(6, 6, 6, 6);
  line->addLayout(buttons);
  // The stretch of 1 gives the scroll area the width that the fixed button column leaves over.
  line->addWidget(scroll, 1);
  ConnectGuarded(scan, &QPushButton::clicked, &form, [&form] { form.Get_EasySR_BtnClick(); });
}

// The easy-result thresholds of the SORT Setting page (forms/settings/SettingsSortPages
// builds their group) and the fields they go into.
struct AdvanceEdit {
  const char* name;
  // A pointer to member, so that one table serves both the reading of the edits and the storing
  // into AP_RDT_Param.
  uint16_t AP_RDT_Param_t::*field;
};
// The row number ties the steps together: AdvanceThresholds puts the value of row i in values[i],
// and StoreScanSettings writes values[i] to the field of row i. Both loops run over this table's
// size, so a new row also needs a longer array than the 7 entries those functions use.
constexpr AdvanceEdit kAdvanceEdits[] = {
    {"Advance_PG_TH", &AP_RDT_Param_t::Advance_PF},
    {"Advance_ES_TH", &AP_RDT_Param_t::Advance_ES},
    {"Advance_ECC_TH", &AP_RDT_Param_t::Advance_ECC},
    {"Advance_BBP_TH", &AP_RDT_Param_t::Advance_BBP},
    {"Advance_BBD_TH", &AP_RDT_Param_t::Advance_BBD},
    {"Advance_BBDr_TH", &AP_RDT_Param_t::Advance_BBDr},
    {"Advance_Threm_TH", &AP_RDT_Param_t::Advance_Thremal},
};

void BuildStatusPollItem(TMainForm& form) {
  auto* tools = form.findChild<QMenu*>("Tools");
  if (!tools) return;
  QAction* item = tools->addAction("SORT Status");
  item->setObjectName("SORTStatus");
  ConnectGuarded(item, &QAction::triggered, &form, [&form] { form.SORTStatusClick(); });
  // SORTStatusClick finds this memo by its name and appends the result lines to it.
  auto* memo = Named(new QPlainTextEdit(form.centralWidget()), "Memo1");
  memo->setVisible(false);
}

// The seven thresholds as typed: an empty edit is 0. Nothing when one is no
// number; the operator is told which.
std::optional<std::array<uint16_t, 7>> AdvanceThresholds(TMainForm& form) {
  std::array<uint16_t, 7> values{};
  for (size_t i = 0; i < std::size(kAdvanceEdits); ++i) {
    auto* edit = form.findChild<QLineEdit*>(kAdvanceEdits[i].name);
    // A missing edit reads as an empty text and so counts as 0 too.
    const std::string text = edit ? edit->text().toStdString() : std::string();
    if (text.empty()) continue;
    try {
      values[i] = static_cast<uint16_t>(TextToInt(text));
    } catch (const ConversionError& e) {
      // The first bad edit ends the check, so one box is shown however many edits are wrong.
      platform::ShowError(std::string(kAdvanceEdits[i].name) + ": " + e.what());
      return std::nullopt;
    }
  }
  return values;
}

// Takes thresholds that have all been read already, so a typing error cannot leave half of them
// stored. A check box that does not exist leaves its setting as it was.
void StoreScanSettings(TMainForm& form, const std::array<uint16_t, 7>& thresholds) {
  AP_RDT_Param_t& r = AP_RDT_Param;
  if (auto* box = form.findChild<QCheckBox*>("Advance_TH_CB")) r.Advance_TH = box->isChecked() ? 1 : 0;
  for (size_t i = 0; i < std::size(kAdvanceEdits); ++i) r.*(kAdvanceEdits[i].field) = thresholds[i];
  if (auto* box = form.findChild<QCheckBox*>("CheckFlashID_CB")) AP_INIState.bCheckFlashID = box->isChecked() ? 1 : 0;
}

// A missing button counts as not checked. With neither button checked, ResultFilter keeps its
// earlier value.
void SetResultFilter(TMainForm& form) {
  auto checked = [&form](const char* name) {
    auto* button = form.findChild<QRadioButton*>(name);
    return button && button->isChecked();
  };
  if (checked("RDT_RB")) AP_RDT_Param.ResultFilter = 0;
  else if (checked("Tool_RB")) AP_RDT_Param.ResultFilter = 1;
}

void FreeGroups(TMainForm& form) {
  for (int g = 0; g < kSortGroups; ++g) {
    // Takes the place of the port number that an earlier fill left in the box; ShowGroup sets a
    // port again for the groups it uses.
    form.SortResultGB[g]->setProperty("Tag", 255);
    form.SortResultGB[g]->setVisible(false);
    form.SortResultMemo[g]->clear();
  }
}

void ShowGroup(TMainForm& form, const SortGroupFill& fill) {
  // The group number picks the set of controls, while the port number only goes into their Tag:
  // group 0 may show port 3.
  const int g = fill.group;
  const SortGroupLook& look = fill.look;
  QGroupBox* box = form.SortResultGB[g];
  box->setVisible(true);
  box->setTitle(QString::fromStdString(look.caption));
  SetReadableBackground(form.SortResultShape[g], ToQColor(look.colour));
  QPlainTextEdit* memo = form.SortResultMemo[g];
  // Works on a copy of the memo's palette, so the colour roles not set here stay as they are, the
  // text colour included when the look has no memoFont.
  QPalette palette = memo->palette();
  palette.setColor(QPalette::Base, ToQColor(look.colour));
  if (look.memoFont) palette.setColor(QPalette::Text, ToQColor(*look.memoFont));
  memo->setPalette(palette);
  for (QWidget* w : std::initializer_list<QWidget*>{box, form.SortResultShape[g], form.SortResultLab[g], form.SortResultBtn[g],
                                                    form.SortResultPF[g], form.SortResultTTB[g], form.SortResultPgoF[g],
                                                    form.SortResultLLF[g], memo})
    w->setProperty("Tag", fill.port);
  form.SortResultBtn[g]->setVisible(true);
  form.SortResultBtn[g]->setEnabled(look.resultEnabled);
  // One group that asks for it is enough to enable the button for the whole page.
  if (look.enablesSaveAll)
    if (auto* saveAll = form.findChild<QPushButton*>("Get_SaveAllSR_Btn")) saveAll->setEnabled(true);
  memo->clear();
  memo->setVisible(true);
  for (const std::string& line : look.memoLines) memo->appendPlainText(QString::fromStdString(line));
  // Appending can leave the memo scrolled to its end; this brings the first line back into view.
  memo->moveCursor(QTextCursor::Start);
}

void FillGroups(TMainForm& form) {
  std::vector<SortPortCode> codes;
  // The clamp keeps p inside the port arrays whatever the count holds: -1 gives no ports, and a
  // count above MAX_PORT_NUM stops at that limit.
  for (int p = 0; p < std::clamp(g_TotalPortCount, 0, MAX_PORT_NUM); ++p) {
    if (!PortDevInfo[p].bActive) continue;
    const uint8_t code = AP_RDT_Param.SortScanStatus[p];
    PortDevInfo[p].nExecuteStatus = STATUS_NONE;
    MptDbgPrint("GetResult =%d \n", code);
    // The port number travels with its code because inactive ports are left out: with ports 0 and
    // 2 active, codes[1] belongs to port 2.
    codes.push_back({p, code});
  }
  for (const SortGroupFill& fill : PlanSortGroups(codes, AP_Instance)) ShowGroup(form, fill);
}

}  // namespace

void InstallSortResults(TMainForm& form) {
  new SortScanHolder(form);
  BuildScanPage(form);
  BuildStatusPollItem(form);
}

// Gives the scan its link to the window as callbacks: which ports take part, how to wait, and how
// to start and stop the refresh. The scan object is the one kept in the holder, and its return
// value is passed on.
int TMainForm::MultiGetSORTResult() {
  SortScanHost host;
  host.takesPart = [this](int p) { return PortDevInfo[p].bActive && PortCheckBox[p]->isChecked(); };
  host.join = [this](const std::function<bool()>& allEnded) { JoinOnEventLoop(*this, allEnded); };
  host.startRefresh = [this] {
    QApplication::processEvents();
    StartRunRefresh(*this);
  };
  host.stopRefresh = [this] { StopRunRefresh(*this); };
  host.pause = [](uint32_t ms) { DelayWithMessages(ms); };
  // Taken anew at each call; Get_EasySR_BtnClick has stored the thresholds and the filter by then.
  host.options = SortScanOptions::FromSettings();
  return Scan(*this).MultiGetSORTResult(host);
}

// The order counts: the thresholds are read before anything is altered, the old groups are emptied
// and the settings stored before the scan, and the groups are filled from the SortScanStatus codes
// after it.
void TMainForm::Get_EasySR_BtnClick() {
  if (SortingBusy::Active(*this)) return;
  // A threshold that is no number stops the scan before anything changes.
  const auto thresholds = AdvanceThresholds(*this);
  if (!thresholds) return;
  auto* button = findChild<QPushButton*>("Get_EasySR_Btn");
  auto* gauge = findChild<QProgressBar*>("Get_easySR_CGauge");
  // Disabled before events are processed below, because the busy hold begins only at the scan and
  // a second click could otherwise get in before it.
  if (button) button->setEnabled(false);
  uint8_t map[kLoaderBlockMapSize];
  std::memcpy(map, AP_Instance[0].LdrBlkStatus, sizeof map);
  // Only the messages of the check are used here; the scan goes on whatever they say.
  platform::ShowNotices(CheckGDPBin(true, std::span<const uint8_t, kLoaderBlockMapSize>(map)).messages);
  SetResultFilter(*this);
  FreeGroups(*this);
  // Lets the window paint the emptied groups before the scan begins.
  QApplication::processEvents();
  if (gauge) gauge->setValue(0);
  StoreScanSettings(*this, *thresholds);
  // Clears the whole array, so no entry of an earlier scan is left when this one starts.
  std::memset(AP_RDT_Param.wRsltBlk, 0, sizeof AP_RDT_Param.wRsltBlk);
  {
    // Both holds last to the closing brace, so the controls and the panel refresh are released
    // before the groups are filled and the panel is redrawn.
    const SortingBusy busy(*this);
    const PanelRefreshHold noRefresh;  // the readers have the drives to themselves
    MultiGetSORTResult();
  }
  FillGroups(*this);
  const bool earlier = settings::CurrentEdition() == settings::Edition::Earlier;
  // The earlier edition redraws the panel before the gauge reaches 100 and the button is enabled.
  // Otherwise both come first, and the redraw follows after a wait of 1500 ms.
  if (earlier) UpdateDrawPanel(*this, false);
  if (gauge) gauge->setValue(100);
  if (button) button->setEnabled(true);
  if (!earlier) {
    DelayWithMessages(kAfterScanMs);
    UpdateDrawPanel(*this, false);
  }
  QApplication::processEvents();
}
