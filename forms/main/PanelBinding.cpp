/*
 * Carries panel state between the window's widgets and the redraw calculation. A full redraw holds
 * the port access lock while it collects places and edits, has RedrawPanels work out a result and
 * writes that back to the ports, device boxes, scroll area and tool bar. During a run a shorter
 * path copies the panel entries into the active ports. The drive queries handed to the redraw
 * remember their last answers, so a port whose summaries are being refreshed is drawn from those.
 * Backgrounds go through SetReadableBackground, which picks the text colour as well.
 */
#include "forms/main/PanelBinding.h"

#include <array>

#include <QCheckBox>
#include <QGuiApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QToolBar>
#include <algorithm>
#include <cmath>

#include "base/Logger.h"
#include "forms/main/ControlChanges.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/widgets/LocalText.h"
#include "forms/main/MainForm.h"
#include "forms/main/YieldDisplay.h"
#include "results/DieSummaryRefresh.h"
#include "run/production/PanelArrays.h"
#include "settings/ApIniState.h"

namespace {

constexpr int kSnLeft = 415, kWwnLeft = 649;
constexpr int kRecoveryLeft = 290;

QString Text(const std::string& s) { return ByteText(s); }

void SetBackground(QWidget* w, TColor colour, QPalette::ColorRole role = QPalette::Window) {
  SetReadableBackground(w, ToQColor(colour), role);
}

// The control of that name under `searched` (by default the parent), else a
// new child of `parent`.
template <class W>
W* FindOrMake(QWidget* parent, const QString& name, const QWidget* searched = nullptr) {
  // The search is recursive, so a control nested deeper is taken as it is, with its own parent;
  // `parent` owns just a newly made one.
  if (auto* found = (searched ? searched : parent)->findChild<W*>(name)) return found;
  auto* made = new W(parent);
  made->setObjectName(name);
  return made;
}

// The 16 per-device boxes live on the "Main" settings page, which is shown
// only with per-device result boxes enabled. Made at the first call, then
// kept in the form.
using DeviceBox = TMainForm::DeviceBox;
// The build stops if one of the two counts is changed without the other.
static_assert(DEVICE_SLOT_COUNT == kSortGroups);

DeviceBox MakeDeviceBox(QWidget* page, int slot) {
  const int n = slot + 1;
  auto* group = FindOrMake<QGroupBox>(page, QString("DeviceInfo%1_GP").arg(n));
  // Four boxes to a row at a pitch of 240 by 170, which leaves a gap of 5 both ways. Slot 5 lands
  // in column 1, row 1, at (240, 170), and is named DeviceInfo6_GP because names count from 1.
  group->setGeometry((slot % 4) * 240, (slot / 4) * 170, 235, 165);
  auto* title = FindOrMake<QPushButton>(group, QString("DeviceInfo%1_Btn").arg(n));
  title->setGeometry(5, 15, 225, 22);
  auto* memo = FindOrMake<QPlainTextEdit>(group, QString("DeviceInfo%1_Memo").arg(n));
  memo->setGeometry(5, 40, 225, 40);
  auto* result = FindOrMake<QTextEdit>(group, QString("DeviceInfo%1_RichEdit").arg(n));
  result->setGeometry(5, 82, 225, 80);
  auto* sn = FindOrMake<QLineEdit>(page, QString("Device%1_SN").arg(n));
  auto* wwn = FindOrMake<QLineEdit>(page, QString("Device%1_WWN").arg(n));
  // The two edits hang on the page, not in the group, and get no place: hidden here, they carry
  // the text that ApplyRedraw writes and EmptyDeviceEdits clears.
  sn->setVisible(false);
  wwn->setVisible(false);
  return {group, title, memo, result, sn, wwn};
}

// A null group marks a slot not made yet, and the first miss makes all the missing boxes at once.
// `slot` is not checked and must lie in 0 to DEVICE_SLOT_COUNT - 1. The reference points into the
// form.
const DeviceBox& DeviceBoxOf(TMainForm& form, int slot) {
  if (!form.DeviceBoxes[static_cast<size_t>(slot)].group) {
    QWidget* page = FindOrMake<QWidget>(form.centralWidget(), "MainPage", &form);
    // The property marks a page that has been hidden once, so a later pass through here does not
    // hide a page that is on show by then.
    if (page->property("built").isNull()) {
      page->setProperty("built", true);
      page->setVisible(false);
    }
    for (int s = 0; s < DEVICE_SLOT_COUNT; ++s)
      if (!form.DeviceBoxes[static_cast<size_t>(s)].group) form.DeviceBoxes[static_cast<size_t>(s)] = MakeDeviceBox(page, s);
  }
  return form.DeviceBoxes[static_cast<size_t>(slot)];
}

// ApplyRedraw runs this on all slots before it draws a port, so a slot that lost its port keeps no
// old result. Slot 4 then reads "Device5,Port#", the # standing where DrawDeviceBox puts the
// port's number.
void ResetDeviceBox(const DeviceBox& box, int slot) {
  box.memo->clear();
  SetBackground(box.memo, clSilver, QPalette::Base);
  box.result->clear();
  SetBackground(box.result, clSilver, QPalette::Base);
  box.title->setEnabled(false);
  box.title->setText(QString::asprintf("Device%d,Port#", slot + 1));
}

void DrawDeviceBox(TMainForm& form, const DeviceBox& box, int slot, int port, const SlotBoxDraw& draw) {
  box.title->setText(QString::asprintf("Device%d,Port%d", slot + 1, port + 1));
  // The backgrounds come before the fills, since SetBackground also resets the text colour: run
  // later, it would undo the red of FillResultMemo and cover the highlight of FillResultBox.
  SetBackground(box.memo, draw.colour, QPalette::Base);
  SetBackground(box.result, draw.colour, QPalette::Base);
  if (draw.fillResultBox) FillResultBox(box.result, BuildResultBox(PortRdtSummary(port), ResultThresholdsFromRecord()));
  // Has to follow the fill, so that red wins over the highlight FillResultBox may just have set.
  if (draw.resultBoxRedAfterFill) SetBackground(box.result, clRed, QPalette::Base);
  if (draw.fillMemo) FillResultMemo(box.memo, BuildEarlierResultMemo(PortRdtSummary(port), ResultThresholdsFromRecord()));
  if (!draw.memoLine.empty()) {
    box.memo->appendPlainText(Text(draw.memoLine));
    // Back to the start, so that the memo, just 40 high, shows its first lines and not the end.
    QTextCursor cursor = box.memo->textCursor();
    cursor.setPosition(0);
    box.memo->setTextCursor(cursor);
  }
  (void)form;
}

void ResetInactivePort(TMainForm& form, int p, const PortView& v, const QWidget* wwnTemplate) {
  form.PortPanel[p]->setVisible(false);
  form.PortLEdit[p]->setText("");
  // The edits return to their fixed columns; passing y() back keeps them on their own row.
  form.PortLEdit[p]->move(kSnLeft, form.PortLEdit[p]->y());
  form.PortLEditWWN[p]->setText("");
  form.PortLEditWWN[p]->SetLabelText("WWN");
  if (wwnTemplate) form.PortLEditWWN[p]->resize(wwnTemplate->width(), form.PortLEditWWN[p]->height());
  form.PortLEditWWN[p]->move(kWwnLeft, form.PortLEditWWN[p]->y());
  if (v.notTz) form.PortPanel[p]->setText("Not TZ");
}

// Runs for active and inactive ports alike, after the port's own pass, so with recovery enabled
// the button shows even beside a hidden panel. With recovery off the caption alone changes; place,
// width and visibility stay as they were.
void ApplyRecoveryButton(TMainForm& form, int p) {
  QPushButton* button = form.PortSortResultBtn[p];
  if (!AP_INIState.bEnRecovery) {
    button->setText("Sorting");
    return;
  }
  QWidget* base = form.findChild<QWidget*>("StyletSortResultBtn");
  button->setText("Recovery");
  if (base) button->resize(base->width() + 10, button->height());
  // The SN caption ("Port:128  SN") grows leftwards with the port number;
  // a three-digit one would reach under the button at 290.
  const int clearOfCaption = form.PortLEdit[p]->EditLabel()->x() - 1 - button->width();
  // With a button 95 wide, a caption starting at 380 gives 380 - 1 - 95 = 284 and the button moves
  // there; one at 400 gives 304, so it stays at 290.
  button->move(std::min(kRecoveryLeft, clearOfCaption), button->y());
  button->setVisible(true);
}

void ApplyActivePort(TMainForm& form, int p, const PortView& v, const PanelSettings& s) {
  QLabel* panel = form.PortPanel[p];
  panel->setGeometry(v.place.left, v.place.top, v.place.width, v.place.height);
  // The slot number is kept on the panel between redraws: CollectRedrawInputs reads it back as the
  // next redraw's input, and a panel without the property reads as 0.
  panel->setProperty("Tag", v.tag);
  form.PortOrderEdit[p]->setText(Text(v.seqText));
  form.PortOrderEdit[p]->setVisible(v.seqVisible);
  form.PortOrderEdit[p]->setEnabled(v.seqEnabled);
  form.PortCheckBox[p]->setVisible(s.selectDevice);
  form.PortBitBtn[p]->setVisible(true);
  form.PortLEditWWN[p]->setVisible(true);
  form.PortLEdit[p]->setVisible(true);
  panel->setVisible(true);

  const PanelDraw& d = v.draw;
  SetBackground(panel, d.colour);
  if (d.gaugeZero) form.PortCGuage[p]->setValue(0);
  // An empty optional leaves the edit's text alone, while an optional holding an empty string
  // clears it.
  if (d.snEdit) form.PortLEdit[p]->setText(Text(*d.snEdit));
  if (d.wwnEdit) form.PortLEditWWN[p]->setText(Text(*d.wwnEdit));
  // Takes back the setVisible(true) calls above, so it must stay below them.
  if (d.hideEdits) {
    form.PortLEdit[p]->setVisible(false);
    form.PortLEditWWN[p]->setVisible(false);
  }
  if (!d.text.empty()) {
    const std::string caption = " " + d.text;
    panel->setText(Text(caption));
    // The panel entry gets the same caption as the panel, leading blank included; otherwise the
    // next CopyPanelSnapshots would put the entry's older text back.
    SetPanelStateText(p, caption);
    if (AP_INIState.TProgramTimeThreshold) form.PortPgTimeBtn[p]->setVisible(true);
    if (AP_INIState.En_FWUI)
      form.PortCFTBtn[p]->setVisible(true);
    else
      form.PortSortResultBtn[p]->setVisible(true);
  }
}

QLabel* ToolBarPanel(TMainForm& form) {
  if (auto* found = form.findChild<QLabel*>("ToolBarPanel")) return found;
  // On the window's one tool bar, beside the mode buttons.
  QToolBar* bar = MainToolBar(form);
  // Made when a redraw first has a caption for it and found by name from then on; the tool bar
  // owns it.
  auto* label = new QLabel(bar);
  label->setObjectName("ToolBarPanel");
  bar->addWidget(label);
  return label;
}

// Sizes the scrolled area from its origin to the furthest right and bottom edges of the active
// panels: panels 300 by 40 at (10, 20) and (10, 70) give 310 by 110. With no active port it
// shrinks to nothing.
void SetScrollRange(TMainForm& form, const RedrawResult& r) {
  QSize range(0, 0);
  for (const PortView& v : r.ports)
    if (v.active) range = range.expandedTo(QSize(v.place.left + v.place.width, v.place.top + v.place.height));
  if (auto* contents = form.findChild<QWidget*>("StyleScrollBoxContents")) contents->resize(range);
}

}  // namespace

namespace {

// Relative luminance as WCAG defines it: the sRGB channels are made linear, then weighted. The
// weights add up to 1, so black gives 0 and white gives 1.
double Luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QPalette::ColorRole PaletteRole(ColourRole role) {
  // Without a default case a compiler can warn when a role is added to ColourRole but not mapped
  // here; the return at the end catches a value outside the enumeration.
  switch (role) {
    case ColourRole::Window: return QPalette::Window;
    case ColourRole::WindowText: return QPalette::WindowText;
    case ColourRole::Base: return QPalette::Base;
    case ColourRole::Text: return QPalette::Text;
    case ColourRole::Button: return QPalette::Button;
    case ColourRole::ButtonText: return QPalette::ButtonText;
    case ColourRole::Highlight: return QPalette::Highlight;
    case ColourRole::HighlightedText: return QPalette::HighlightedText;
    case ColourRole::Light: return QPalette::Light;
    case ColourRole::Midlight: return QPalette::Midlight;
    case ColourRole::Mid: return QPalette::Mid;
    case ColourRole::Dark: return QPalette::Dark;
    case ColourRole::Shadow: return QPalette::Shadow;
    case ColourRole::ToolTipBase: return QPalette::ToolTipBase;
    case ColourRole::ToolTipText: return QPalette::ToolTipText;
    case ColourRole::Link: return QPalette::Link;
    case ColourRole::PlaceholderText: return QPalette::PlaceholderText;
  }
  return QPalette::Window;
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  // The lighter colour goes on top, so the order of the arguments does not matter. The largest
  // value is (1 + 0.05) / (0 + 0.05) = 21, and the 0.05 keeps black from dividing by zero.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// For pure yellow, with luminance 0.9278, black reaches 0.9778 / 0.05 = 19.6 and white 1.05 /
// 0.9778 = 1.07, so the text turns black. A tie also goes to black.
void SetReadableBackground(QWidget* w, const QColor& colour, QPalette::ColorRole role) {
  QPalette palette = w->palette();
  palette.setColor(role, colour);
  // Black or white, whichever reads better; also while the window is
  // disabled during a run, where the style's grey would fade on yellow.
  const QColor text = ContrastRatio(colour, Qt::black) >= ContrastRatio(colour, Qt::white) ? QColor(Qt::black) : QColor(Qt::white);
  // Edits write with Text on Base, labels with WindowText on Window; the wrong partner would leave
  // the old text colour on the new background.
  const QPalette::ColorRole textRole = role == QPalette::Base ? QPalette::Text : QPalette::WindowText;
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) palette.setColor(group, textRole, text);
  w->setPalette(palette);
  // A label does not paint its Window colour by itself, so without this the new background would
  // not show.
  w->setAutoFillBackground(true);
}

QColor ToQColor(TColor colour) {
  // No window palette has the desktop's colour (Qt gives the window's own):
  // the classic default desktop's blue-green, so what takes it (the tenth
  // bin, a die no bin level takes) stands out on every window. Not the older
  // desktop's teal: that is clTeal, the eighth bin's colour.
  constexpr int kDesktopColourIndex = 1;
  if (IsSystemColour(colour) && SystemColourIndex(colour) == kDesktopColourIndex) return QColor(0x3A, 0x6E, 0xA5);
  if (IsSystemColour(colour)) return QGuiApplication::palette().color(PaletteRole(SystemColourRole(colour)));
  // The lowest byte is red and the third is blue: 0x0000FFFF gives red 255, green 255 and blue 0,
  // which is yellow.
  const auto bgr = static_cast<uint32_t>(colour);
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF));
}

RedrawInputs CollectRedrawInputs(TMainForm& form) {
  RedrawInputs in;
  for (int p = 0; p < MAX_PORT_NUM; ++p) {
    const QRect g = form.PortPanel[p]->geometry();
    in.place[static_cast<size_t>(p)] = {g.left(), g.top(), g.width(), g.height()};
    in.tag[static_cast<size_t>(p)] = form.PortPanel[p]->property("Tag").toInt();
    in.seqText[static_cast<size_t>(p)] = form.PortOrderEdit[p]->text().toStdString();
    in.checked[static_cast<size_t>(p)] = form.PortCheckBox[p]->isChecked();
    // isHidden asks for the edit's own flag. isVisible would also be false while the window or a
    // parent is hidden, and the redraw would then take the edit for switched off.
    in.seqVisible[static_cast<size_t>(p)] = !form.PortOrderEdit[p]->isHidden();
  }
  in.windowWidth = form.width();
  if (auto* style = form.findChild<QWidget*>("StylePanel")) in.stylePanelWidth = style->width();
  if (auto* background = form.findChild<QWidget*>("BackGroundPanel")) in.backgroundWidth = background->width();
  return in;
}

void ApplyRedraw(TMainForm& form, const RedrawResult& r, const PanelSettings& s) {
  std::array<DeviceBox, DEVICE_SLOT_COUNT> boxes{};
  for (int slot = 0; slot < DEVICE_SLOT_COUNT; ++slot) {
    // All slots are reset before the port loop, because a port's tag may send it to any slot: a
    // reset inside that loop could wipe a box already drawn.
    boxes[static_cast<size_t>(slot)] = DeviceBoxOf(form, slot);
    ResetDeviceBox(boxes[static_cast<size_t>(slot)], slot);
  }
  const QWidget* wwnTemplate = form.findChild<QWidget*>("StyleWWNLEdit");
  for (const char* name : {"ResetSeq_Btn", "SaveSeq_Btn"})
    if (auto* button = form.findChild<QWidget*>(name)) button->setVisible(r.showSeqButtons);
  for (int p = 0; p < MAX_PORT_NUM; ++p) {
    const PortView& v = r.ports[static_cast<size_t>(p)];
    // Ports start out yellow and hidden; ApplyActivePort then sets the real colour and shows the
    // panel again, so an inactive one ends hidden.
    SetBackground(form.PortPanel[p], clYellow);
    form.PortPanel[p]->setVisible(false);
    form.PortBitBtn[p]->setVisible(false);
    if (!v.active) {
      ResetInactivePort(form, p, v, wwnTemplate);
    } else {
      ApplyActivePort(form, p, v, s);
      // Ports past the 16th slot have no device box to draw into.
      if (v.tag >= 0 && v.tag < DEVICE_SLOT_COUNT) {
        const DeviceBox& box = boxes[static_cast<size_t>(v.tag)];
        box.group->setVisible(true);
        if (v.draw.slot.drawn) DrawDeviceBox(form, box, v.tag, p, v.draw.slot);
      }
    }
    ApplyRecoveryButton(form, p);
  }
  SetScrollRange(form, r);
  if (r.toolbarCaption) ToolBarPanel(form)->setText(Text(*r.toolbarCaption));
  for (int slot = 0; slot < DEVICE_SLOT_COUNT; ++slot) {
    boxes[static_cast<size_t>(slot)].sn->setText(Text(std::string(FieldText(AP_INIState.sDeviceSerialNum[slot]))));
    boxes[static_cast<size_t>(slot)].wwn->setText(Text(std::string(FieldText(AP_INIState.sDeviceWWN[slot]))));
  }
  ShowYieldCount(form);
}

void UpdateDrawPanel(TMainForm& form, bool bRunning, const DriveQueries& queries) {
  // Held until the widgets are written, because ApplyRedraw still reads port summaries for the
  // device boxes: code that takes the same lock cannot change a port between the calculation and
  // its display.
  std::lock_guard lock(PortAccessLock());
  const PanelSettings s = PanelSettings::FromRecords();
  const RedrawResult r = RedrawPanels(CollectRedrawInputs(form), s, bRunning, queries);
  ApplyRedraw(form, r, s);
  MptDbgPrint("123\n");
}

void UpdateDrawPanel(TMainForm& form, bool bRunning) { UpdateDrawPanel(form, bRunning, WindowDriveQueries()); }

void RedrawRecordsOnly(TMainForm& form, bool bRunning) {
  std::lock_guard lock(PortAccessLock());
  // The result is dropped on purpose; what remains is what RedrawPanels did to the records on the
  // way.
  RedrawPanels(CollectRedrawInputs(form), PanelSettings::FromRecords(), bRunning, WindowDriveQueries());
}

namespace {

// What an idle port's drive answered at the last redraw that read it. While
// the port's die summaries are refreshed on their worker, the redraw shows
// these instead of sending commands beside the worker's.
struct LastDriveAnswers {
  bool loader = false, gdp = false, rdt = false;
  int32_t capacityMB = 0;
};
std::array<LastDriveAnswers, MAX_PORT_NUM>& LastAnswers() {
  // Answers start as false and 0, which is what a port shows if its refresh runs before a first
  // query.
  static std::array<LastDriveAnswers, MAX_PORT_NUM> answers;
  return answers;
}

template <class T, class Query>
std::function<T(int)> UnlessRefreshing(Query query, T LastDriveAnswers::*field) {
  // `field` picks the one answer this wrapper keeps, so the wrappers share an entry per port. An
  // idle port is asked and its answer stored; a port being refreshed returns the stored one.
  // `port` indexes the array unchecked.
  return [query, field](int port) {
    LastDriveAnswers& last = LastAnswers()[static_cast<size_t>(port)];
    if (PanelDieSummaryRefresher().Running(port)) return last.*field;
    return last.*field = query(port);
  };
}

}  // namespace

DriveQueries WindowDriveQueries() {
  DriveQueries q = DefaultDriveQueries();
  // The default query is copied into the wrapper before the assignment replaces it, so the wrapper
  // calls the default and not itself.
  q.isLoader = UnlessRefreshing<bool>(q.isLoader, &LastDriveAnswers::loader);
  q.isGdp = UnlessRefreshing<bool>(q.isGdp, &LastDriveAnswers::gdp);
  q.isRdt = UnlessRefreshing<bool>(q.isRdt, &LastDriveAnswers::rdt);
  q.capacityMB = UnlessRefreshing<int32_t>(q.capacityMB, &LastDriveAnswers::capacityMB);
  // These three are replaced outright and remember nothing: they ask the result layer even while
  // the port is being refreshed.
  q.binClass = [](int port) { return GetPortBinClass(port); };
  q.socketBinText = [](int port) { return BuildSocketBinText(port); };
  q.summaryLine = [](int port, bool passed) { return BuildRdtSummaryLine(port, passed); };
  return q;
}

void CopyPanelSnapshots(TMainForm& form) {
  // One copy of all entries is taken up front, and a port's four widgets are filled from it.
  // Inactive ports keep what the last redraw left.
  const auto panels = PanelSnapshotAll();
  for (int p = 0; p < MAX_PORT_NUM; ++p) {
    if (!PortDevInfo[p].bActive) continue;
    const PanelEntry& e = panels[static_cast<size_t>(p)];
    form.PortPanel[p]->setText(Text(e.stateText));
    form.PortCGuage[p]->setValue(e.percent);
    form.PortLEdit[p]->setText(Text(e.snText));
    form.PortLEditWWN[p]->setText(Text(e.wwnText));
  }
}

void MakeDeviceBoxes(TMainForm& form) {
  for (int slot = 0; slot < DEVICE_SLOT_COUNT; ++slot) DeviceBoxOf(form, slot).title->setEnabled(false);
}

// Clears the widgets alone: the next ApplyRedraw fills them again from AP_INIState, so the text
// stays away only if that record is emptied too.
void EmptyDeviceEdits(TMainForm& form) {
  for (int slot = 0; slot < DEVICE_SLOT_COUNT; ++slot) {
    const DeviceBox box = DeviceBoxOf(form, slot);
    box.sn->clear();
    box.wwn->clear();
  }
}

// The memo's text colour comes from its palette, so a single red line turns the whole memo red;
// FillResultBox colours line by line.
void FillResultMemo(QPlainTextEdit* memo, const ResultBox& content) {
  // The background set before chose the text colour; a reached threshold
  // turns it red.
  if (std::any_of(content.lines.begin(), content.lines.end(), [](const ResultBoxLine& l) { return l.red; })) {
    QPalette palette = memo->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      palette.setColor(group, QPalette::Text, Qt::red);
    memo->setPalette(palette);
  }
  for (const ResultBoxLine& line : content.lines) memo->appendPlainText(Text(line.text));
}

void FillResultBox(QTextEdit* box, const ResultBox& content) {
  if (content.highlight) SetBackground(box, clMenuHighlight, QPalette::Base);
  for (const ResultBoxLine& line : content.lines) {
    // A fresh format for each line: append writes with the current format, so a red line's colour
    // and size would otherwise carry over to the next.
    QTextCharFormat format;
    if (line.red) {
      format.setForeground(Qt::red);
      format.setFontPointSize(10);
    }
    box->setCurrentCharFormat(format);
    box->append(Text(line.text));
  }
}
