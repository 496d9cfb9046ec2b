// The die boxes of the "Sorting Result" page: built at every show, arranged
// by the kept slot list, filled per LUN, dragged onto each other's slot, and
// freed at every close. Where boxes go is decided by results/RDTDieView.
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <optional>

#include "base/Logger.h"
#include "forms/sorting/RDTDetailForm.h"
#include "forms/sorting/RDTWidgets.h"
#include "forms/widgets/GuardedSlots.h"
#include "platform/DialogService.h"
#include "platform/Paths.h"
#include "settings/ApIniState.h"
#include "settings/RDTParam.h"

namespace {

// Dynamic property holding the number of the slot a box stands in; it lives on the widgets, so it
// is gone once they are deleted.
constexpr const char* kTagProperty = "Tag";

struct DieOfBox {
  int ch = 0, bk = 0;
};
// The die a box's control names ("<prefix>_C<ch>B<bk>"), for CH and BK
// below the bounds given; nothing for another name.
std::optional<DieOfBox> DieOfSender(const QObject* sender, const char* prefix, RdtGeometry bounds) {
  if (!sender) return std::nullopt;
  // Candidate names are built and compared whole instead of parsing the sender's: with bounds {4,
  // 8}, "SR_Die_GB_C2B5" gives ch 2, bk 5, while a name with CH 4 matches nothing.
  for (int ch = 0; ch < bounds.channels; ++ch)
    for (int bk = 0; bk < bounds.banks; ++bk)
      if (sender->objectName() == QString("%1_C%2B%3").arg(prefix).arg(ch).arg(bk)) return DieOfBox{ch, bk};
  return std::nullopt;
}
const QColor kMaroon(0x80, 0, 0), kOlive(0x80, 0x80, 0);

// A box's small texts: a line of 13 pixels each, so the counts, the message
// and the plane counts stand apart and clear of the info button.
constexpr int kLinePixels = 11, kLineHeight = 13;
// The counts on the right (TBB, EF, PF, ECC, FBB) start below the frame's
// top line, which the style draws under the caption (at 18 whatever the
// caption's size), in lines of 12 of a type a pixel smaller, to end where
// the plane blocks begin; the message under the light; the plane blocks in
// two columns under both.
constexpr int kCountTop = 19, kCountLine = 12, kCountPixels = 10;
// The first five entries of kCountPlaces, which MakeDieBox sets in the smaller type.
constexpr size_t kRightCounts = 5;
// Index i here goes with kCountLabels[i] and with the texts and colours ShowLunDieInfo writes, so
// the orders must stay alike. Five lines of 12 from 19 end at 79, the top of the plane blocks;
// their right column ends at 58 + 52 = 110, short of the info button at 112.
constexpr QRect kCountPlaces[9] = {
    {60, kCountTop, 50, kCountLine},  {60, kCountTop + kCountLine, 50, kCountLine},
    {60, kCountTop + 2 * kCountLine, 50, kCountLine}, {60, kCountTop + 3 * kCountLine, 50, kCountLine},
    {60, kCountTop + 4 * kCountLine, 50, kCountLine}, {3, 79, 52, kLineHeight},
    {58, 79, 52, kLineHeight},        {3, 92, 52, kLineHeight},
    {58, 92, 52, kLineHeight}};
constexpr QRect kMessagePlace{3, 56, 55, kLineHeight}, kInfoPlace{112, 77, 28, 25};

QFont LineFont(QFont font) {
  font.setPixelSize(kLinePixels);
  return font;
}

QLabel* BoxLabel(QWidget* parent, const QString& name, const QString& text, QRect geometry, QColor colour = {},
                 bool visible = true) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(geometry);
  label->setFont(LineFont(label->font()));
  // The default colour is invalid and leaves the label with the palette it inherits.
  if (colour.isValid()) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
  }
  label->setVisible(visible);
  return label;
}

void SetTextColour(QLabel* label, RdtColour colour) {
  QPalette palette = label->palette();
  const QColor c = ToQColor(colour);
  // An invalid colour resets the label to the application's text colour, so a colour set for an
  // earlier LUN does not linger.
  palette.setColor(QPalette::WindowText, c.isValid() ? c : QPalette().color(QPalette::WindowText));
  label->setPalette(palette);
}

}  // namespace

// Null means either a die out of range or one without a box. The pointer holds until
// KeepArrangementAndFreeBoxes drops the box.
const DieBoxControls* TRDTDetailForm::DieBox(int ch, int bk) const {
  if (ch < 0 || ch >= 4 || bk < 0 || bk >= 8) return nullptr;
  return boxes_[static_cast<size_t>(BoxKey(ch, bk))].get();
}

int TRDTDetailForm::BoxTag(const DieBoxControls& box) const { return box.box->property(kTagProperty).toInt(); }

void TRDTDetailForm::SetBoxTag(DieBoxControls& box, int tag) {
  // findChildren goes down recursively, so the light and the position label inside the panel get
  // the tag too. BoxTag reads it from the group box.
  for (QObject* control : box.box->findChildren<QObject*>()) control->setProperty(kTagProperty, tag);
  box.box->setProperty(kTagProperty, tag);
}

// Maps die key to slot number; a die without a box has no entry.
std::map<int, int> TRDTDetailForm::BoxTags() const {
  std::map<int, int> tags;
  for (const auto& box : boxes_)
    if (box) tags[BoxKey(box->ch, box->bk)] = BoxTag(*box);
  return tags;
}

DieBoxControls TRDTDetailForm::MakeDieBox(int ch, int bk, int tag) {
  const QString at = QString("_C%1B%2").arg(ch).arg(bk);
  DieBoxControls b;
  b.ch = ch, b.bk = bk;
  // The caption stands on the right, clear of the light's panel.
  b.box = new QGroupBox(QString("[CH:%1,BK:%2]").arg(ch).arg(bk), All_Boxes);
  // The name prefixes and the "_C<ch>B<bk>" ending are what DieOfSender compares, so renaming a
  // control here cuts off its click handler.
  b.box->setObjectName("SR_Die_GB" + at);
  b.box->setAlignment(Qt::AlignRight);
  b.box->resize(kBoxWidth, kBoxHeight);
  b.panel = new QFrame(b.box);
  b.panel->setObjectName("SR_Die_Panel" + at);
  b.panel->setGeometry(0, 0, 57, 55);
  b.panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  b.light = new TShapeLight("SR_Die_Shape" + at, true, b.panel);
  b.light->setGeometry(3, 3, 54, 49);
  // Created after the light in the same panel, so its text is stacked above the light.
  b.position = BoxLabel(b.panel, "SR_Die_RemapRatio_Label" + at, "", QRect(0, 0, 57, 55), Qt::black);
  b.position->setAlignment(Qt::AlignCenter);
  QFont big = b.position->font();
  big.setPixelSize(19);
  b.position->setFont(big);
  b.channel = BoxLabel(b.box, "SR_Die_CH_Label" + at, QString::asprintf("CH:%02d", ch), QRect(60, 18, 40, 14), kMaroon,
                       false);
  b.bank = BoxLabel(b.box, "SR_Die_BK_Label" + at, QString::asprintf("BK:%02d", bk), QRect(100, 18, 40, 14), kMaroon,
                    false);
  b.info = new QPushButton("i", b.box);
  b.info->setObjectName("SR_Die_info_btn" + at);
  b.info->setGeometry(kInfoPlace);
  b.info->setFont(LineFont(b.info->font()));
  b.ld = BoxLabel(b.box, "SR_Die_LD_Label" + at, "LD_Label", QRect(60, 18, 60, 14), kMaroon, false);
  b.message = BoxLabel(b.box, "SR_Die_Msg_Label" + at, "Err: NA.", kMessagePlace, kMaroon);
  b.plane = BoxLabel(b.box, "SR_Die_PlanBB_Label" + at, "NA/ NA/ NA/ NA ", QRect(3, 86, 100, 14), kOlive, false);
  for (size_t i = 0; i < 9; ++i) {
    b.counts[i] = BoxLabel(b.box, QString("SR_Sample_%1").arg(kCountLabels[i]) + at,
                           QString("%1:NA.").arg(kCountLabels[i]), kCountPlaces[i]);
    b.counts[i]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (i < kRightCounts) {
      QFont small = b.counts[i]->font();
      small.setPixelSize(kCountPixels);
      b.counts[i]->setFont(small);
    }
  }
  // Mouse handlers: the box, the panel and the named labels; the light
  // takes the press and the release only; the plane and count labels none.
  for (QWidget* w : std::initializer_list<QWidget*>{b.box, b.panel, b.position, b.channel, b.bank, b.ld, b.message,
                                                    b.plane, b.light})
    w->installEventFilter(this);
  // Mouse events pass through the counts to the box beneath, so a press on a count still starts a
  // drag.
  for (QLabel* count : b.counts) count->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The button pointer is captured by value because b is a local that is returned; a reference to
  // it would dangle by the time of a click.
  ConnectGuarded(b.info, &QPushButton::clicked, this, [this, info = b.info] { SR_Sample_BitBtnClick(info); });
  // Must follow the creation of the controls, since SetBoxTag reaches just the children that exist
  // at the time.
  SetBoxTag(b, tag);
  b.box->show();
  return b;
}

// Moves the widget alone; the caller sets the tag and the title to match.
void TRDTDetailForm::PlaceBox(DieBoxControls& box, int slot) {
  const SlotRect r = SlotOf(slot, PartGeometry().banks);
  box.box->move(r.left, r.top);
}

// Expects boxes_ to be empty, as KeepArrangementAndFreeBoxes leaves it, because a new box takes
// over its die's entry.
void TRDTDetailForm::BuildDieBoxes() {
  const RdtGeometry g = PartGeometry();
  for (const DieBoxPlan& plan : PlanDieBoxes(AP_INIState.bBank_Ch_Remap, g)) {
    auto box = std::make_unique<DieBoxControls>(MakeDieBox(plan.ch, plan.bk, plan.tag));
    // Built at the slot of row CH and column BK.
    box->box->move(kTemplateLeft + plan.bk * kSlotWidth, plan.ch * kSlotHeight + kSlotTop);
    boxes_[static_cast<size_t>(BoxKey(plan.ch, plan.bk))] = std::move(box);
  }
}

// Runs after BuildDieBoxes, whose boxes and tags it starts from. With saving off, the boxes stay
// where they were built.
void TRDTDetailForm::ApplyKeptArrangement() {
  const bool save = AP_RDT_Param.EnSaveLocation != 0;
  {
    // Keeps setChecked from emitting signals while the checkbox is brought in line with the
    // parameter; the inner scope ends the blocking right after.
    const QSignalBlocker quiet(Save_location_CBox);
    Save_location_CBox->setChecked(save);
  }
  if (!save) return;
  std::vector<DieBoxPlan> built;
  for (const auto& box : boxes_)
    if (box) built.push_back({box->ch, box->bk, BoxTag(*box)});
  // The box is dereferenced without a check, which relies on KeptArrangement naming dies from the
  // built list alone.
  for (const SlotMove& move : KeptArrangement(AP_RDT_Param.DieLocation, PartGeometry(), built)) {
    DieBoxControls& box = *boxes_[static_cast<size_t>(BoxKey(move.ch, move.bk))];
    PlaceBox(box, move.slot);
    SetBoxTag(box, move.slot);
    // A box placed from the kept list shows its slot in place of CH and BK: slot 3 reads "[03]".
    box.box->setTitle(QString::asprintf("[%02d]", move.slot));
  }
}

void TRDTDetailForm::KeepArrangementAndFreeBoxes() {
  // Has to come before the boxes are deleted, because BoxTags reads the slots from the widgets.
  WriteBackArrangement(AP_RDT_Param.DieLocation, PartGeometry(), BoxTags(), AP_RDT_Param.EnSaveLocation != 0);
  // Allows dragging again after ShowSortingDetail has turned it off.
  bDragReady = true;
  for (int j = 0; j < 4; ++j)
    for (int l = 0; l < 8; ++l)
      if (AP_INIState.bBank_Ch_Remap[j][l] == 0xFF) MptDbgPrint("continue bBank_Ch_Remap[%d][%d]:%x \n", j, l, 0xFF);
  for (auto& box : boxes_) {
    if (!box) continue;
    box->box->hide();
    delete box->box;  // its controls with it
    // The struct's pointers dangle once the group box is deleted, so the entry is emptied at once
    // and DieBox returns null for this die.
    box.reset();
  }
}

// The current tags go into the view, so it is worked out for the boxes as they stand now, after
// any drags. Keys without a box are skipped.
void TRDTDetailForm::ShowLunDieInfo(int lun) {
  const LunDieView view = BuildLunDieView(readout_, PartGeometry(), CurrentDieViewSettings(), lun, BoxTags());
  for (const auto& [key, shown] : view.boxes) {
    DieBoxControls* box = boxes_[static_cast<size_t>(key)].get();
    if (!box) continue;
    box->light->SetBrush(shown.light);
    for (size_t i = 0; i < 9; ++i) {
      box->counts[i]->setText(ByteText(shown.texts[i]));
      SetTextColour(box->counts[i], shown.colours[i]);
    }
    box->info->setText("Info");
  }
  for (const auto& [key, text] : view.positionTexts)
    if (DieBoxControls* box = boxes_[static_cast<size_t>(key)].get()) box->position->setText(ByteText(text));
  // Comes after the loop over the boxes, which sets the lights' brushes; done earlier, the red
  // would be painted over.
  if (view.worstBox)
    if (DieBoxControls* box = boxes_[static_cast<size_t>(*view.worstBox)].get()) box->light->SetBrush(RdtColour::Red);
}

void TRDTDetailForm::DiePanelClick(int panel) {
  // Panels count from 1 and LUNs from 0, so panel 3 selects LUN 2. Clicking the panel of the
  // current LUN logs and returns without filling the boxes again.
  const int lun = panel - 1;
  if (bCurLun == lun) {
    MptDbgPrint("CurrentDie = %d\n", bCurLun);
    return;
  }
  for (int i = 0; i < 8; ++i) {
    QPalette palette = DiePanels[static_cast<size_t>(i)]->palette();
    palette.setColor(QPalette::Window, ToQColor(i == lun ? RdtColour::Yellow : RdtColour::Silver));
    DiePanels[static_cast<size_t>(i)]->setPalette(palette);
  }
  // ShowSortingDetail takes the LUN of the log it opens from this field.
  bCurLun = static_cast<uint8_t>(lun);
  ShowLunDieInfo(lun);
  MptDbgPrint("TargetDie = %d\n", bCurLun);
}

void TRDTDetailForm::ShowSortingDetail(int ch, int bk) {
  // Ends a drag in progress and blocks further ones: SR_GB_00MouseMove leaves the box alone until
  // bDragReady is set again.
  bDragReady = false, bDragging = false;
  MptDbgPrint("ShowSortingDetail");
  MptDbgPrint("Detail = CH%dBK%d ", ch, bk);
  PlaceDieLogView();
  SR_Detail_Memo->setVisible(true);
  SR_Title_Panel->setVisible(true);
  SR_Title_Label->setText(QString::asprintf("  CH:%02d / BK:%02d", ch, bk));
  // Cleared before the file is opened, so a failed open leaves an empty view and not the previous
  // die's log.
  SR_Detail_Memo->clear();
  const DieLogPaths paths = DieLogPathsOf(readout_.sReportDir, readout_.sReportSN, ch, bk, bCurLun);
  std::error_code ec;
  // The ok log wins when it exists. With the error_code overload a failed check counts as absent
  // instead of throwing, and the ng path is tried.
  const std::filesystem::path& path = std::filesystem::exists(paths.ok, ec) ? paths.ok : paths.ng;
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::ReadOnly)) {
    platform::ShowError("Cannot open file " + platform::Quoted(path) + ".");
    return;
  }
  SR_Detail_Memo->setPlainText(QString::fromLatin1(file.readAll()));
}

// The info button and the counts are left out: the button has its own clicked handler and the
// counts take no mouse events.
DieBoxControls* TRDTDetailForm::BoxOfSender(QObject* sender) {
  for (auto& box : boxes_) {
    if (!box) continue;
    if (sender == box->box) return box.get();
    for (QObject* part : std::initializer_list<QObject*>{box->panel, box->light, box->position, box->channel, box->bank,
                                                         box->ld, box->message, box->plane})
      if (sender == part) return box.get();
  }
  return nullptr;
}

// Only watches: false is returned on every path, so the widget still gets the event.
bool TRDTDetailForm::DieBoxMouse(QObject* watched, QEvent* event) {
  DieBoxControls* box = BoxOfSender(watched);
  if (!box) return false;
  const auto type = event->type();
  if (type == QEvent::MouseButtonDblClick) {
    // The box and its panel open the die's log; the light and labels do not.
    if (watched == box->box) SR_GB_00Click(watched);
    else if (watched == box->panel) SR_Sample_Panel00Click(watched);
    return false;
  }
  // The cast to QMouseEvent below is valid because other event types have left by here.
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
  // Locks the boxes against dragging; double clicks were handled above and still open the log.
  if (Fixed_location_CBox->isChecked()) return false;
  if (watched == box->light && type == QEvent::MouseMove) return false;
  // The position is relative to the watched widget, which may be a label or the panel and not the
  // box.
  const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
  if (type == QEvent::MouseButtonPress) SR_GB_00MouseDown(*box, pos);
  else if (type == QEvent::MouseMove) SR_GB_00MouseMove(*box, pos);
  else SR_GB_00MouseUp();
  return false;
}

void TRDTDetailForm::SR_GB_00Click(QObject* sender) {
  if (!qobject_cast<QGroupBox*>(sender)) return;
  if (const auto die = DieOfSender(sender, "SR_Die_GB", {4, 8})) ShowSortingDetail(die->ch, die->bk);
}

// Bounded by the part's geometry, where SR_GB_00Click accepts the full 4 by 8.
void TRDTDetailForm::SR_Sample_Panel00Click(QObject* sender) {
  if (!qobject_cast<QFrame*>(sender)) return;
  if (const auto die = DieOfSender(sender, "SR_Die_Panel", PartGeometry())) ShowSortingDetail(die->ch, die->bk);
}

void TRDTDetailForm::SR_Sample_BitBtnClick(QObject* sender) {
  const auto die = DieOfSender(sender, "SR_Die_info_btn", {4, 8});
  if (!die) return;
  MptDbgPrint("Name = OK %s ", qPrintable(sender->objectName()));
  ShowSortingDetail(die->ch, die->bk);
}

void TRDTDetailForm::SR_Sample_Label100Click(QObject* sender) {
  if (qobject_cast<QPushButton*>(sender) && DieOfSender(sender, "SR_Die_info_btn", PartGeometry()))
    SR_Sample_BitBtnClick(sender);
}

void TRDTDetailForm::SR_GB_00MouseDown(DieBoxControls& box, QPoint pos) {
  wDragX = static_cast<uint16_t>(pos.x()), wDragY = static_cast<uint16_t>(pos.y());
  bDragging = true;
  // Place and tag at the press are kept both for putting the box back and for giving its slot to
  // the target of a swap.
  wOrgLeft = static_cast<uint16_t>(box.box->x()), wOrgTop = static_cast<uint16_t>(box.box->y());
  nOrgTag = BoxTag(box);
  box.box->raise();
  // The release handler gets no box, so the dragged die is remembered here.
  bDragCH = static_cast<uint8_t>(box.ch), bDragBK = static_cast<uint8_t>(box.bk);
}

void TRDTDetailForm::SR_GB_00MouseMove(DieBoxControls& box, QPoint pos) {
  // Zeroed first, so a refused move reads as no drag at the release.
  wDragLeft = wDragTop = 0;
  if (!bDragging || !bDragReady) return;
  // Both positions are relative to the same widget, which travels with the box, so their
  // difference is the step still to make. Grabbed at x 10 with the pointer now at 14, a box at 200
  // goes to 204.
  box.box->move(box.box->x() + pos.x() - wDragX, box.box->y() + pos.y() - wDragY);
  wDragLeft = static_cast<uint16_t>(box.box->x()), wDragTop = static_cast<uint16_t>(box.box->y());
}

void TRDTDetailForm::SR_GB_00MouseUp() {
  bDragging = false;
  DieBoxControls& dragged = *boxes_[static_cast<size_t>(BoxKey(bDragCH, bDragBK))];
  // The title needs no restoring, as it changes only in the swap below.
  auto putBack = [&] {
    dragged.box->move(wOrgLeft, wOrgTop);
    SetBoxTag(dragged, nOrgTag);
  };
  if ((wDragLeft == 0 && wDragTop == 0) || (wDragLeft == wOrgLeft && wDragTop == wOrgTop)) return putBack();
  const RdtGeometry g = PartGeometry();
  const auto slot = DropSlot(wDragLeft, wDragTop, g.channels * g.banks, g.banks);
  DieBoxControls* target = nullptr;
  // A drop outside the slots leaves the target null, so the box goes back.
  if (slot)
    for (auto& other : boxes_)
      if (other && BoxTag(*other) == *slot) target = other.get();
  if (!target || target == &dragged) return putBack();
  // Read before the tags are rewritten, just as the target's position is used before the target
  // moves. Dragging from slot 3 onto slot 9 gives the dragged box tag 9 and "[09]", the other tag
  // 3 and "[03]"; the exchange creates no duplicate slot.
  const int targetTag = BoxTag(*target);
  dragged.box->move(target->box->pos());
  SetBoxTag(dragged, targetTag);
  dragged.box->setTitle(QString::asprintf("[%02d]", targetTag));
  target->box->move(wOrgLeft, wOrgTop);
  SetBoxTag(*target, nOrgTag);
  target->box->setTitle(QString::asprintf("[%02d]", nOrgTag));
}
