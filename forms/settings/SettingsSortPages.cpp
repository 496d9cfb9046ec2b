/*
 * Builds the controls of two setting pages in nested grids and connects their handlers. A small
 * grid helper makes a control, gives it an object name and puts it in a cell; the build functions
 * call it group by group and close a grid once its cells are filled. The object names are the link
 * to the rest of the program: later lookups go through findChild, so a renamed control is no
 * longer found. BuildSortPages keeps the order: both pages first, then the edition's bin levels,
 * then the wiring, which needs the controls to exist.
 */
#include "forms/settings/SettingsSortPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <algorithm>
#include <array>
#include <utility>

#include "forms/settings/BinSwatches.h"
#include "forms/settings/DieMapHandler.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/MainForm.h"
#include "forms/main/PanelBinding.h"
#include "forms/settings/SettingsDevicePages.h"
#include "forms/settings/SettingsPages.h"
#include "forms/widgets/SettingsView.h"
#include "run/settings/BindingSortPages.h"
#include "run/settings/SettingPageIndex.h"
#include "run/settings/SortPageHandlers.h"
#include "settings/Edition.h"
#include "settings/LoadPath.h"

namespace {

// Pixels: the height of the spacer that holds a caption's room, the gap between caption and edit,
// and the space kept right of and below a radio group's slots.
constexpr int kBox = 17, kLabelGap = 3, kSlotMargin = 6;

// A control's cell in its group's grid.
struct Cell {
  // Edit ignores the spans and takes two columns starting at `column`, so the next control in the
  // same row belongs two columns further on.
  int row, column, rowSpan = 1, columnSpan = 1;
};

// Builds the named controls of one group into the group's grid. A labelled
// edit takes two cells: the room of its caption (the caption places itself
// beside the edit), then the edit at its own width.
struct Grid {
  // The widget carries the layout and is the Qt parent of the controls made here, so it deletes
  // them. Copies of a Grid share both pointers and free nothing.
  QWidget* parent;
  QGridLayout* grid;

  // Passing the widget to the layout's constructor installs the layout on it. Qt accepts one
  // layout per widget, so call this once for a widget and hand the returned Grid on.
  static Grid On(QWidget* parent) {
    auto* grid = new QGridLayout(parent);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    return {parent, grid};
  }
  template <class W>
  W* Put(W* widget, Cell at) const {
    // The alignment keeps the widget at its own size at the left of the cell; without it the grid
    // would stretch the widget over the whole cell.
    grid->addWidget(widget, at.row, at.column, at.rowSpan, at.columnSpan, Qt::AlignLeft | Qt::AlignVCenter);
    return widget;
  }
  // The name is what the bindings and handlers look the edit up by, and `text` is its value until
  // settings are loaded into it.
  TLabeledEdit* Edit(const char* name, const char* label, Cell at, int width, const char* text = "") const {
    auto* edit = new TLabeledEdit(parent);
    edit->setObjectName(name);
    edit->setText(text);
    edit->SetLabelText(label);
    edit->setFixedWidth(width);
    if (*label) {
      // The caption is not a layout item, so the grid would give it no width. The spacer reserves
      // it, which is why the label text has to be set before it is measured.
      const int room = edit->EditLabel()->sizeHint().width() + kLabelGap;
      grid->addItem(new QSpacerItem(room, kBox, QSizePolicy::Fixed, QSizePolicy::Minimum), at.row, at.column);
    }
    // The edit goes one column to the right even without a caption. With an empty label and the
    // cell {1, 0} it lands in column 1, and column 0 stays free for another control, such as a
    // check box.
    grid->addWidget(edit, at.row, at.column + 1, Qt::AlignLeft | Qt::AlignVCenter);
    return edit;
  }
  QCheckBox* Box(const char* name, const char* caption, Cell at) const {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return Put(box, at);
  }
  QRadioButton* Radio(const char* name, const char* caption, Cell at) const {
    auto* button = new QRadioButton(caption, parent);
    button->setObjectName(name);
    return Put(button, at);
  }
  // A combo box with its label in the cell before it; `none` is what it
  // shows while nothing is selected.
  QComboBox* Combo(const char* name, const char* label, const QStringList& items, Cell at, int width, int index,
                   const char* none = "") const {
    // The label uses the column before the combo, so a combo with a label needs a column of at
    // least 1.
    if (*label) Put(new QLabel(label, parent), {at.row, at.column - 1});
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setMinimumWidth(width);
    FillComboItems(combo, items);
    combo->setPlaceholderText(none);
    // Chosen after the items are in, since Qt turns an index outside the list into no selection.
    // With -1 the placeholder shows; it is not an entry, and the current index stays -1 until
    // something is selected.
    combo->setCurrentIndex(index);
    return Put(combo, at);
  }
  // Returns the grid inside the new group, so cells given to the result count from 0 within the
  // group and not in this grid.
  Grid Group(const char* name, const char* caption, Cell at) const {
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    grid->addWidget(group, at.row, at.column, at.rowSpan, at.columnSpan, Qt::AlignTop);
    return On(group);
  }
  // A radio group keeps its items in their fixed slots: it is made large
  // enough to show each slot with its whole caption.
  TRadioGroup* Radios(const char* name, const char* caption, const QStringList& items, Cell at, int index) const {
    auto* group = new TRadioGroup(name, caption, items, parent);
    group->SetItemIndex(index);
    // A default QSize is -1 by -1, so the first slot sets the extent and later slots can only
    // enlarge it.
    QSize extent;
    for (int i = 0; i < group->Count(); ++i) {
      QRadioButton* item = group->Item(i);
      item->resize(std::max(item->width(), item->sizeHint().width()), item->height());
      // QRect's right() is x + width - 1. A slot at x 8 that is 120 wide ends at 127, which asks
      // for a group at least 133 wide.
      extent = extent.expandedTo({item->geometry().right() + kSlotMargin, item->geometry().bottom() + kSlotMargin});
    }
    group->setMinimumSize(extent);
    grid->addWidget(group, at.row, at.column, at.rowSpan, at.columnSpan, Qt::AlignTop);
    return group;
  }
  // The controls keep to the top left; what is left over stays empty.
  const Grid& Close() const {
    // rowCount and columnCount give the index after the last one in use, so the stretch goes to an
    // empty row and column. With one row and two columns filled, row 1 and column 2 take the spare
    // room. Close a grid after its last control, or that control may land in the stretching part.
    grid->setRowStretch(grid->rowCount(), 1);
    grid->setColumnStretch(grid->columnCount(), 1);
    return *this;
  }
};

// Qt keeps an explicitly hidden widget hidden when its parent is shown, and findChild still finds
// it, so hidden controls can hold bound values. The caption spacer of a hidden edit stays in the
// grid and keeps its width.
void Hide(QWidget* w) { w->setVisible(false); }

// Eleven entries from "0" to "10", so an item's index equals the level it shows; index 10 selects
// "10".
QStringList Levels() {
  QStringList items;
  for (int i = 0; i <= 10; ++i) items << QString::number(i);
  return items;
}

// Two check boxes side by side in one cell.
void BoxPair(const Grid& g, int row, std::array<std::pair<const char*, const char*>, 2> boxes) {
  // The boxes become children of this inner widget and not of the group. Lookups by name still
  // work because findChild searches all descendants.
  auto* pair = new QWidget(g.parent);
  auto* line = new QHBoxLayout(pair);
  line->setContentsMargins(0, 0, 0, 0);
  for (const auto& [name, caption] : boxes) {
    auto* box = new QCheckBox(caption, pair);
    box->setObjectName(name);
    line->addWidget(box);
  }
  line->addStretch();
  // Spans four columns, the width of two captioned edits, so a long pair of boxes does not widen
  // the first column alone.
  g.Put(pair, {row, 0, 1, 4});
}

// Both editions create the same three object names, so code that looks them up needs no edition
// check. The item lists differ, however, and the same index can mean another entry.
void BuildRetryTable(const Grid& retry) {
  if (settings::CurrentEdition() == settings::Edition::Earlier) {
    // The earlier edition's built-in tables: the index is the table itself.
    retry.Combo("Retry_CB", "Retry Type", {"Non", "Easy", " Full"}, {0, 1}, 100, -1, " Full");
    retry.Box("FullincludeEasy_CB", "Full Retry Include Easy Retey Table", {1, 0, 1, 3});
    retry.Combo("RetryTable_index_CB", "Index", {"0-GD", "1-DAZ", "2-ADA", "3-KSM16", "4-TestM16", "5-GetFile"}, {2, 1},
                100, 0);
  } else {
    // The table list starts with "Non" here, which moves the tables up by one: GD has index 1 in
    // this list and index 0 in the one above.
    retry.Combo("Retry_CB", "Retry Type", {"Non", "Easy", "Full", "Full & Easy"}, {0, 1}, 100, -1, " Full");
    retry.Box("FullincludeEasy_CB", " By Size", {0, 2});
    retry.Combo("RetryTable_index_CB", "Index", {"Non", "1-GD", "2-DAZ", "3-ADA", "4-KSM16", "5-TestM16", "6-GetFile"},
                {1, 1}, 100, 0);
  }
  retry.Close();
}

void BuildFwSetting(const Grid& page) {
  const Grid fw = page.Group("FWSetting_GB", "FW Setting", {0, 0});
  // The left column: loops, program-time thresholds and the switches.
  const Grid left = Grid::On(new QWidget(fw.parent));
  // Each half has its own widget and grid, so the row heights on the left do not depend on the
  // taller groups on the right.
  fw.grid->addWidget(left.parent, 0, 0, Qt::AlignTop);
  left.grid->setContentsMargins(0, 0, 0, 0);
  BoxPair(left, 0, {{{"Download_ScanFactoryBadCB", "Scan Factory Bad"}, {"Download_EraseAlCB", "Erase All"}}});
  left.Box("Download_OBJ_NANDTestLoopCBox", "Set NAND Test Loops:", {1, 0});
  // Shares row 1 with the check box above: with no caption the edit goes to column 1. It is
  // disabled because its number is calculated, and SLCLoop_LabEExit writes the total here.
  left.Edit("Download_OBJ_NANDTestLoopTEdit", "", {1, 0}, 60, "0")->setEnabled(false);
  left.Edit("SLCLoop_LabE", "SLC Test Loop :", {2, 0}, 60, "0");
  left.Edit("TLCLoop_LabE", "Non-SLC Test Loop :", {3, 0}, 60, "0");
  left.Edit("RDT_Read_Loop_LabE", "Non-SLC R-Loop / W :", {4, 0}, 60, "0");
  left.Edit("RDT_SLCRead_Loop_LabE", "SLC R-Loop / W :", {5, 0}, 60, "0");
  left.Box("EntProgTh_CB", "tProgram Threshold :", {6, 0, 1, 4});
  // Two captioned edits in one row fill columns 0 to 3, which is the width the check box above
  // them spans.
  left.Edit("SLCtProgTh_LE", "SLC : ", {7, 0}, 50, "400");
  left.Edit("TLCtProgTh_LE", "Non-SLC : ", {7, 2}, 60, "4000");
  BoxPair(left, 8, {{{"Download_OBJ_FastSortCBox", "Fast Sort"}, {"bLED_OP_CB", "Sorting Board LED OP"}}});
  BoxPair(left, 9, {{{"SkipErase_CB", "Skip Erase Status"}, {"SkipPro_CB", "Skip Program Status"}}});
  left.Edit("FullBU_S_LE", "Full BU Start", {10, 0}, 50, "400");
  left.Edit("FullBU_E_LE", "Full BU End", {10, 2}, 50, "400");
  left.Edit("RunningDelay_LE", "Running Delay (sec)", {11, 0}, 50, "0");
  left.Box("SuperDie_CB", "Enable Link Mode Stop FW", {12, 0, 1, 4});
  left.Close();

  // The right column: the write/read order, the retry table, LDPC and the
  // page levels.
  const Grid right = Grid::On(new QWidget(fw.parent));
  fw.grid->addWidget(right.parent, 0, 1, Qt::AlignTop);
  right.grid->setContentsMargins(0, 0, 0, 0);
  right.Radios("Block_RW_RG", "", {"Write all then read", "One block write / read", "All of the above"}, {0, 0, 1, 2}, 0);
  BuildRetryTable(right.Group("RetryTable_GB", "Retry Table", {1, 0, 1, 2}));
  const Grid ldpc = right.Group("LDPCCorrect_GB", "LDPC Correct Threshold", {2, 0, 1, 2});
  // The caption "SLC Th :" occurs twice in this group, so the object name is what tells the second
  // threshold from the fourth.
  ldpc.Edit("RDTLDPC1LabE", "TLC / QLC Th :", {0, 0}, 40, "80");
  ldpc.Edit("RDTLDPC2LabE", "SLC Th :", {0, 2}, 40, "30");
  ldpc.Edit("RDTLDPC3LabE", "MLC Th :", {1, 0}, 40, "35");
  ldpc.Edit("RDTLDPC4LabE", "SLC Th :", {1, 2}, 40, "18");
  ldpc.Close();
  // The combo is in column 1 because its label takes column 0. Index 10 preselects the highest
  // level.
  right.Combo("SLCPageLevel_CB", "SLC Page Level", Levels(), {3, 1}, 60, 10);
  right.Combo("TLCPageLevel_CB", "Non-SLC Page Level", Levels(), {4, 1}, 60, 10);
  right.Close();
  fw.Close();
}

// The row of the three name tables is the LED state, in the order running, pass, fail. The order
// here has to match kLedButtons and kLedTimeEdits, or a caption would sit on another state's
// controls.
void BuildLedSetting(const Grid& page) {
  const Grid led = page.Group("LED_GroupBox", "LED Setting", {0, 2});
  const char* const groups[3][2] = {{"LEDRunning_GB", "LED Running Feature"},
                                    {"LEDPass_GB", "LED Pass Feature"},
                                    {"LEDFail_GB", "LED Fail Feature"}};
  const char* const modes[3] = {"Light", "Dark", "Blinking"};
  for (int state = 0; state < 3; ++state) {
    const Grid g = led.Group(groups[state][0], groups[state][1], {state, 0});
    // A mode button spans two columns to line up with the edits below. Qt makes radio buttons with
    // the same parent exclusive, so each state's group keeps its own choice of mode.
    for (int m = 0; m < 3; ++m) g.Radio(kLedButtons[state][m], modes[m], {0, m * 2, 1, 2});
    // The time edits are stored as on and off pairs: state 2 uses entries 4 and 5.
    g.Edit(kLedTimeEdits[state * 2], "Light On (sec)", {1, 0, 1, 1}, 60, "0");
    g.Edit(kLedTimeEdits[state * 2 + 1], "Light Off (sec)", {2, 0, 1, 1}, 60, "0");
    g.Close();
  }
  led.Close();
}

void BuildFwSetting2(const Grid& page) {
  const Grid fw2 = page.Group("FWSetting2_GB", "FW Setting 2", {0, 1});
  const Grid plane = fw2.Group("GroupBox8", "Bad Block Per Plane / Per Die", {0, 0});
  plane.Edit("ReadPlaneMaxLabE", "Read Fail Over Per Plane ", {0, 0}, 50, "200");
  plane.Edit("BadPlaneLabE", "Bad Block Per Plane ", {1, 0}, 50, "200");
  plane.Edit("PgPlaneMaxLabE", "Program Fail Over Per Plane ", {2, 0}, 50, "200");
  plane.Edit("ErPlaneMaxLabE", "Erase Fail Over Per Plane ", {3, 0}, 50, "200");
  plane.Edit("BadDieLabE", "Bad Block Over Per Die ", {4, 0}, 50, "400");
  // Created although it is not shown, so that a lookup by its name still finds an edit with a
  // value.
  Hide(plane.Edit("FBadDieLabE", "Factory Bad Block Per Die", {5, 0}, 50, "200"));
  plane.Close();
  const Grid drive = fw2.Group("GroupBox7", "Threshold Per Drive", {1, 0});
  drive.Edit("BadDriveLabE", "Bad Block Over  ", {0, 0}, 50, "400");
  drive.Edit("PgDriveMaxLabE", "Program Fail Over  ", {1, 0}, 50, "200");
  drive.Edit("ErDriveMaxLabE", "Erase Fail Over  ", {2, 0}, 50, "200");
  drive.Close();
  fw2.Box("AdjustBBThreshold_CB", " Adjust Bad Block Threshod ", {2, 0});
  fw2.Box("Enable_LED_CBox", "Enable LED Setting", {3, 0});
  fw2.Close();
}

// The easy-result thresholds and the detail result filter.
void BuildSortingResult(const Grid& page) {
  const Grid result = page.Group("SortingResultSetting_GB", "Sorting Result Setting", {0, 0});
  result.Box("Advance_TH_CB", "Adjust Threshold at Easy Result", {0, 0, 1, 2});
  const char* const captions[7] = {"Program Fail Over ",    "Erase Fail Over ",   "ECC Fail Over ",
                                   "Bad Block  Per Plane ", "Bad Block Per Die ", "Bad Block Per Drive ",
                                   "Thermal Threshold "};
  // Captions and names are paired by index, so a new threshold needs an entry in both tables at
  // the same place. The edits fill rows 1 to 7, and the filter group follows in row 8.
  for (int i = 0; i < 7; ++i) result.Edit(kEasyResultEdits[i], captions[i], {1 + i, 0}, 80);
  const Grid filter = result.Group("ResultFilter_GB", "Detail Result Filter ", {8, 0, 1, 3});
  // One button of the exclusive pair starts checked; the other is hidden, so the user cannot move
  // the choice away from this one.
  filter.Radio("RDT_RB", "RDT", {0, 0})->setChecked(true);
  Hide(filter.Radio("Tool_RB", "TOOL", {0, 1}));
  filter.Close();
  result.Close();
}

// Columns of the level table: 0 the colour swatch, 1 and 2 the caption and the limit, 3 the class
// type, 4 the side column. Row 0 holds the switch, so level index n sits in row n + 1.
void BuildBinLevels(TMainForm& form, const Grid& page) {
  const Grid column = Grid::On(new QWidget(page.parent));
  page.grid->addWidget(column.parent, 0, 1, Qt::AlignTop);
  column.grid->setContentsMargins(0, 0, 0, 0);
  column.Box("EraseAllCheckBad_CB", " Erase All Block Check Bad Block ", {0, 0});
  const Grid bins = column.Group("ResultBinThreshold_GB", "Sorting Bin Level", {1, 0});
  column.Close();
  bins.Box("RDT_Bin_CB", " Enable Sorting Result Bin Class", {0, 0, 1, 4});
  // The numbers in these names do not follow the captions. Index 5 is "Bin4_LbEdit" but is
  // captioned "Bin6" and goes with "ClassType6_CB", so go by the position in the table.
  const char* const edits[10] = {"Bin1_LbEdit", "Bin2A_LbEdit", "Bin2B_LbEdit", "Bin2C_LbEdit", "Bin3_LbEdit",
                                 "Bin4_LbEdit", "Bin7_LbEdit",  "Bin8_LbEdit",  "Bin9_LbEdit",  "Bin10_LbEdit"};
  const QStringList types{"NA", "2 Plane or 4 Plane", "4 Plane to 2 Plane"};
  for (int level = 0; level < 10; ++level) {
    const int row = level + 1;
    // Without a swatch the cell stays empty and the rest of the row is built as usual.
    if (QFrame* swatch = MakeBinSwatch(form, bins.parent, level + 1)) bins.grid->addWidget(swatch, row, 0);
    // The byte arrays are named locals because constData points into them and has to stay valid
    // during the calls below.
    const QByteArray caption = QString("Bin%1 Bad block  <   ").arg(level + 1).toLatin1();
    const QByteArray type = QString("ClassType%1_CB").arg(level + 1).toLatin1();
    bins.Edit(edits[level], caption.constData(), {row, 1}, 70, level == 0 ? "999999" : "");
    // The fifth level alone offers "Die" as a fourth type. It starts with no selection and shows
    // "NA" as the placeholder, while the other levels start on the real entry "NA" at index 0.
    if (level == 4) bins.Combo(type.constData(), "", QStringList(types) << "Die", {row, 3}, 150, -1, "NA");
    else bins.Combo(type.constData(), "", types, {row, 3}, 150, 0);
  }
  // The class choice and its limit beside the levels; the level switches
  // below them stay hidden.
  const Grid side = Grid::On(new QWidget(bins.parent));
  // Spans the ten level rows, so the height of the side column does not pull a single row apart.
  bins.grid->addWidget(side.parent, 1, 4, 10, 1, Qt::AlignTop);
  side.grid->setContentsMargins(0, 0, 0, 0);
  side.Radios("ClassBy_RG", "Class by ", {"Per Plane", "Per Die"}, {0, 0, 1, 2}, 0);
  side.Edit("Max_Plane_LE", "Max Plane Bad", {1, 0}, 50);
  const char* const levels[5] = {"  Level 1 ", "  Level 2", "  Level 3 ", "  Level 4", "  Level 5"};
  for (int i = 0; i < 5; ++i) {
    const QByteArray name = QString("Bin%1_CB").arg(i + 1).toLatin1();
    // Rows 2 to 6 of the side column, named Bin1_CB to Bin5_CB.
    Hide(side.Box(name.constData(), levels[i], {2 + i, 0, 1, 2}));
  }
  side.Close();
  bins.Close();
}

// Two rows: the firmware settings and the LED, then the results and bins.
void BuildSortPage(TMainForm& form, const Grid& page) {
  BuildFwSetting(page);
  BuildFwSetting2(page);
  BuildLedSetting(page);
  const Grid results = Grid::On(new QWidget(page.parent));
  // Spans the three columns of the groups above, so the wide results row does not force its width
  // on one of them.
  page.grid->addWidget(results.parent, 1, 0, 1, 3, Qt::AlignLeft | Qt::AlignTop);
  results.grid->setContentsMargins(0, 0, 0, 0);
  BuildSortingResult(results);
  BuildBinLevels(form, results);
  results.Close();
  page.Close();
}

void BuildFwDpd(const Grid& page) {
  const Grid dpd = page.Group("FWDPD_GB", "FW DPD", {0, 0, 3, 1});
  const char* const left[][2] = {{"RefreshFreq_LabEd", "Refresh Freq "},
                                 {"def_percentage_LabEd", "Defect Ratio "},
                                 {"CloseBlockRefreshThreshold_LabEd", "Close BLK THR "},
                                 {"HeaderBlockRefreshThreshold_LabEd", "Header BLK THR "},
                                 {"GoodSuperBlocknum_LabEd", "Good Super BLK Num "},
                                 {"CodeBlockThreshold_LabEd", "Code BLK THR "},
                                 {"QBT_Qnty_LabEd", "QBT_Qnty "},
                                 {"RmpPartialTHR_LabE", "RmpPartialTHR"},
                                 {"FW_Cuttype_LabEd", "Cut type "},
                                 {"LPS_LabEd", "LPS_Disable"},
                                 {"Read_disturb_pc_LE", "Read_Disturb_PC 0x"},
                                 {"NormalFactor_LE", "Normal Factor"},
                                 {"wEnter_PLD_time_LE", "Enter PLD time"}};
  // The bound repeats the number of table rows; a row added to the table is not shown until the
  // bound grows with it. Row 13 and the groups beside the list are laid out for the same number.
  for (int i = 0; i < 13; ++i) dpd.Edit(left[i][0], left[i][1], {i, 0, 1, 1}, 80);
  // These lookups are used without a null check, so the three names have to stay equal to entries
  // of the table above.
  dpd.parent->findChild<QWidget*>("CloseBlockRefreshThreshold_LabEd")->setToolTip("Close Block Refresh Threshold");
  dpd.parent->findChild<QWidget*>("HeaderBlockRefreshThreshold_LabEd")->setToolTip("Header Block Refresh Threshold");
  dpd.parent->findChild<QWidget*>("CodeBlockThreshold_LabEd")->setToolTip("Code Block Threshold");
  for (int k = 0; k < 4; ++k) {
    const QByteArray name = QString("ECNT_TH_%1_Lbed").arg(k).toLatin1();
    const QByteArray caption = QString("ECNT Threshold %1 ").arg(k).toLatin1();
    // These names count from 0, while the LDPC_RETH names further down count from 1.
    dpd.Edit(name.constData(), caption.constData(), {k, 2}, 80);
  }
  dpd.Edit("throttle_dies_LabE", "bthrottle_max_dies ", {4, 2}, 80);
  dpd.Edit("throttle_hyst_LabE", "bthrottle_HYST ", {5, 2}, 80);
  dpd.Box("EnSSC_CB", "Enable SSC", {6, 2, 1, 2});
  const Grid empty = dpd.Group("LDPCReadEmpty_GB", "LDPC Read Empty Threshold", {7, 2, 6, 2});
  for (int k = 0; k < 4; ++k) {
    const QByteArray name = QString("LDPC_RETH_%1_Lbed").arg(k + 1).toLatin1();
    const QByteArray caption = QString("LDPC Rate%1").arg(k + 1).toLatin1();
    // Two edits to a row: k = 3 gives row 1 and column 2, with the edit itself in column 3.
    empty.Edit(name.constData(), caption.constData(), {k / 2, (k % 2) * 2}, 70, "0");
  }
  empty.Close();
  // Does what Close would do: the thirteen rows and four columns in use end at 12 and 3, so the
  // next ones take the spare room.
  dpd.grid->setRowStretch(13, 1);
  dpd.grid->setColumnStretch(4, 1);
}

// A map group: one box per channel or chip enable, captioned by its number.
template <size_t N>
void BuildMap(const Grid& column, const char* name, const char* caption, int row, const char* const (&boxes)[N],
              const char* prefix) {
  // N comes from the array, so the number of boxes follows the name table, and box i is captioned
  // with the prefix and i, as in "CH0".
  const Grid map = column.Group(name, caption, {row, 0});
  for (int i = 0; i < static_cast<int>(N); ++i)
    map.Box(boxes[i], QString("%1%2").arg(prefix).arg(i).toLatin1().constData(), {0, i});
  map.Close();
}

void BuildMaps(const Grid& column) {
  BuildMap(column, "CHMap_GroupBox", "CH Map", 0, kChannelMapBoxes, "CH");
  BuildMap(column, "CEMap_GroupBox", "CE Map", 1, kBankMapBoxes, "CE");
}

// The four strap pins auto-detect reads, shown as it read them.
void BuildGpio(const Grid& column) {
  const Grid gpio = column.Group("GPIO_GB", "GPIO", {2, 0});
  const char* const pins[4][2] = {
      {"GPIO16_LabE", "GPIO16"}, {"GPIO15_LabE", "GPIO15"}, {"GPIO7_LabE", "GPIO7"}, {"GPIO6_LabE", "GPIO6"}};
  // Steps by two columns because a captioned edit takes two; the fourth pin has its caption in
  // column 6 and its edit in column 7.
  for (int i = 0; i < 4; ++i) gpio.Edit(pins[i][0], pins[i][1], {0, i * 2}, 30)->setReadOnly(true);
  gpio.Close();
}

void BuildRdtSetting(const Grid& column) {
  const Grid rdt = column.Group("RDTSetting_GB", "RDT Setting", {3, 0});
  const Grid pe = rdt.Group("GroupBox25", "PE Cycle Setting", {0, 0});
  pe.Box("PECycle_CB", "Enable", {0, 0});
  // The switch has column 0, so the captioned edits start at columns 1 and 3.
  pe.Edit("PECycle_S_LE", "Start BU: ", {0, 1}, 60, "100");
  pe.Edit("PECycle_E_LE", "End BU", {0, 3}, 60, "100");
  pe.Close();
  // The speed-up loop and the assigned-page check show only on the
  // firmware engineers' page.
  const Grid fast = rdt.Group("GroupBox18", "", {1, 0});
  // Hiding the group hides whatever is added to it afterwards, while its controls still exist for
  // lookups by name.
  Hide(fast.parent);
  fast.Box("EnFastBLKCheck_CB", "Speed Up test loop", {0, 0, 1, 4});
  fast.Edit("FastBLKLoop_LE", "NonSLC Loop: ", {1, 0}, 60);
  fast.Edit("FastBLKCSBits_LE", "ErrorBits: ", {1, 2}, 60, "130");
  fast.Close();
  const Grid assigned = rdt.Group("GroupBox16", "", {2, 0});
  Hide(assigned.parent);
  assigned.Box("EnPagetProgTh_CB", "TLC tProgram assign page", {0, 0, 1, 2});
  assigned.Edit("PagetProgTh_LabEdit", "Program Threshold :", {0, 2}, 60);
  assigned.Edit("StartPagetProg_labE", "Start Page 0x", {1, 0}, 60);
  assigned.Edit("EndPagetProg_labE", "End Page 0x", {1, 2}, 60);
  assigned.Close();
  rdt.Close();
}

void BuildChangeId(const Grid& page) {
  const Grid id = page.Group("ChangeID_GB", "Change ID", {0, 2});
  id.Box("EnableSDML_CB", "  Enable Change ID", {0, 0});
  // "Null" is both the placeholder and the first entry, so the same text can stand for index -1 or
  // index 0.
  id.Combo("ChangeID_CB", "", {"Null", "SD BIC4 ML"}, {1, 0}, 150, -1, "Null");
  id.Close();
}

void BuildRdPage(const Grid& page) {
  BuildFwDpd(page);
  const Grid column = Grid::On(new QWidget(page.parent));
  // Spans three rows like the FW DPD group to its left, so the short Change ID group in row 0 is
  // not tied to their full height.
  page.grid->addWidget(column.parent, 0, 1, 3, 1, Qt::AlignTop);
  column.grid->setContentsMargins(0, 0, 0, 0);
  BuildMaps(column);
  BuildGpio(column);
  BuildRdtSetting(column);
  column.Close();
  BuildChangeId(page);
  page.Close();
}

// Where the page's controls go: the page itself when the page control
// already scrolls it, else a scrolling widget that fills the page, so a
// page larger than the window's room is reached by scrolling.
QWidget* ScrollingContent(QWidget* page) {
  // QScrollArea puts its widget inside a viewport, so the area is the grandparent of the page. The
  // check on widget() makes sure that the page is the scrolled widget itself.
  QWidget* viewport = page->parentWidget();
  if (auto* area = qobject_cast<QScrollArea*>(viewport ? viewport->parentWidget() : nullptr); area && area->widget() == page)
    return page;
  auto* area = new QScrollArea(page);
  // Lets the content grow with the viewport; the stretch row and column of the page grid then take
  // the surplus.
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  // Made without a parent because setWidget takes ownership of it.
  auto* content = new QWidget;
  area->setWidget(content);
  // Installs a layout on the page, so the page must not have one already.
  auto* fill = new QVBoxLayout(page);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(area);
  return content;
}

void WireHandlers(TMainForm& form) {
  for (const OptionHandler& h : SortPageOptionHandlers()) {
    // The name is passed with its length, so it need not end in a null character. If no control
    // has that name, both casts below give null and nothing is connected.
    QWidget* control = form.findChild<QWidget*>(QString::fromLatin1(h.control.data(), static_cast<qsizetype>(h.control.size())));
    // Keeps a reference to the table entry beyond this loop, so the handler table has to live as
    // long as the connections.
    auto run = [&form, &h] {
      // Runs before the redraw, so the panels are drawn from the state the handler leaves behind.
      RunSettingHandler(form, h);
      // A bin switch shows or hides the bins on the port panels.
      if (h.control == "RDT_Bin_CB" && bUIReady.load() && settings::CurrentEdition() != settings::Edition::Earlier)
        UpdateDrawPanel(form, form.bRunning != 0);
    };
    // Check boxes react to clicks and edits to changes of text; a control of another kind gets no
    // handler here.
    if (auto* box = qobject_cast<QCheckBox*>(control)) OnCheckClick(box, run);
    else if (auto* edit = qobject_cast<QLineEdit*>(control)) OnEditChange(edit, run);
  }
  // The twelve map boxes share the die map's handler.
  auto mapClick = [&form] { CHMAP0_CBClick(form); };
  // The results of findChild are passed on unchecked, which relies on BuildMaps having made a box
  // for each name in the two tables.
  for (const char* box : kChannelMapBoxes) OnCheckClick(form.findChild<QCheckBox*>(box), mapClick);
  for (const char* box : kBankMapBoxes) OnCheckClick(form.findChild<QCheckBox*>(box), mapClick);
}

}  // namespace

// Wiring comes last for a second reason: the starting texts and ticks set during the build happen
// before a handler is connected, so they do not run the setting handlers.
void BuildSortPages(TMainForm& form, QTabWidget* pages) {
  BuildSortPage(form, Grid::On(ScrollingContent(SettingsPage(pages, kSortPage))));
  BuildRdPage(Grid::On(ScrollingContent(SettingsPage(pages, kRdPage))));
  ShowEditionBinLevels(form);
  WireHandlers(form);
}

// Copies in one direction, from the live records into this window's controls, through a view made
// for this call.
void TMainForm::UpdateFWStruct2FWUI() {
  WidgetBindingView view(*this);
  FirmwareParamsToControls(view, BindingRecords::Live());
}
