/*
 * Builds the tabbed settings pages of the main window and later rearranges some of them into
 * columns. BuildSettingPages makes the tab control, fills it while it has no tabs, and then binds
 * the test list and the change of page. Each page sits in a scroll area of its own, so code
 * reaches it through SettingsPage rather than through the tab control directly. Controls are tied
 * together by object name, and two properties on the tab control carry state between calls:
 * "laidOut" and "userPage". LayOutSettingPages needs the pages to be built first.
 */
#include "forms/settings/SettingsPages.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>

#include "forms/main/ControlChanges.h"
#include "forms/settings/FlashSettingPage.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/MainForm.h"
#include "forms/main/PortAreaPage.h"
#include "forms/settings/SettingsDevicePages.h"
#include "forms/settings/SettingsSortPages.h"
#include "forms/settings/SettingOptionControls.h"
#include "forms/widgets/PlacedBlocks.h"
#include "forms/widgets/SettingsView.h"
#include "forms/settings/ToolTypeSwitch.h"
#include "run/settings/ControlChange.h"
#include "run/production/TestFunctionList.h"

namespace {

// The sheet becomes the object name of the page widget, and through Scrolling the stem of its
// scroll area's name; the caption is only the tab's text.
struct PageName {
  const char* sheet;
  const char* caption;
};
// The pages by index.
constexpr PageName kPages[kPageCount] = {
    {"TabSheet22", "Main"},           {"TabSheet2", "Flash Setting"},   {"TabSheet1", "Test Items"},
    {"TabSheet3", "Device Setting"},  {"TabSheet4", "SYS FW Setting"},  {"TabSheet19", "SORT Setting"},
    {"TabSheet5", "Port SortResult "}, {"TabSheet21", "RD Setting"},    {"TabSheet6", "Identify Setting"}};
// A minimum for the tab control, in pixels. It may grow above this; a page that needs more room
// than it gets is scrolled.
constexpr int kPagesHeight = 300;
// The page that carries the port area below its rows.
constexpr int kFlashSettingPage = 1;
// A step of 24 leaves 3 pixels between two edits of height 21 placed one below the other.
constexpr int kEditHeight = 21, kRowStep = 24, kBoxHeight = 17;

// The object name is the key by which findChild reaches a control later, so a rename here must be
// followed wherever the name is looked up. Hands back the same pointer in its own type, so
// creating and naming fit in one expression.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// The place is relative to the parent and covers the edit itself. The parent owns the edit, so
// callers may drop the returned pointer.
TLabeledEdit* Edit(QWidget* parent, const char* name, const char* label, QRect place, const char* text = "") {
  auto* edit = Named(new TLabeledEdit(parent), name);
  edit->setGeometry(place);
  edit->setText(text);
  edit->SetLabelText(label);
  return edit;
}

QCheckBox* Box(QWidget* parent, const char* name, const char* caption, QRect place) {
  auto* box = Named(new QCheckBox(caption, parent), name);
  box->setGeometry(place);
  return box;
}

QGroupBox* Group(QWidget* parent, const char* name, const char* caption, QRect place) {
  auto* group = Named(new QGroupBox(caption, parent), name);
  group->setGeometry(place);
  return group;
}

TRadioGroup* RadioGroup(QWidget* parent, const char* name, const char* caption, const QStringList& items, QRect place,
                        int index) {
  auto* group = new TRadioGroup(name, caption, items, parent);
  group->setGeometry(place);
  group->SetItemIndex(index);
  return group;
}

// Three exclusive radio buttons in a frame of their own.
void RadioTrio(QWidget* parent, const char* frameName, const std::array<const char*, 3>& names, QPoint at, int checked) {
  // Qt makes radio buttons that share a parent exclusive. The frame is therefore what lets two
  // trios stand on one page, as on OP_CheckSN, without a choice in one clearing the other.
  auto* frame = Named(new QFrame(parent), frameName);
  frame->setGeometry(at.x(), at.y(), 330, kBoxHeight + 4);
  const char* captions[3] = {"Barcode", "Pattern", "Barcode + Pattern"};
  for (int i = 0; i < 3; ++i) {
    auto* button = Named(new QRadioButton(captions[i], frame), names[static_cast<size_t>(i)]);
    // The buttons start at x 0, 100 and 200. The last has the longest caption and is 130 wide, so
    // it ends at 330, exactly the width of the frame.
    button->setGeometry(i * 100, 2, i == 2 ? 130 : 95, kBoxHeight);
    button->setChecked(i == checked);
  }
}

// Returns the tab control already in the window if there is one, so a repeated call makes no
// second. A new one goes to the top of the central widget's layout when that is a box layout; with
// another kind of layout it is just a child of the central widget.
QTabWidget* PageControl(TMainForm& form) {
  if (auto* pages = form.findChild<QTabWidget*>(kSettingPages)) return pages;
  QWidget* central = form.centralWidget();
  auto* pages = Named(new QTabWidget(central), kSettingPages);
  pages->setMinimumHeight(kPagesHeight);
  if (auto* layout = qobject_cast<QBoxLayout*>(central->layout())) layout->insertWidget(0, pages);
  return pages;
}

QWidget* Page(QTabWidget* pages, int index) { return SettingsPage(pages, index); }

// A page scrolls inside its tab: at the window's default size some pages
// are taller or wider than the room the tab leaves them.
QScrollArea* Scrolling(QWidget* page) {
  // Made without a parent: addTab takes the area over, and setWidget below gives the page to the
  // area, so the tab control ends up owning both.
  auto* area = new QScrollArea;
  area->setObjectName(page->objectName() + "_Scroll");
  // The page follows the size of the visible area but is never made smaller than its minimum size.
  // That is why LayOutSettingPages sets a minimum on pages without a layout: scroll bars appear
  // only once the minimum exceeds the room.
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  // The page covers the area whole: a focus of its own would show nowhere.
  // Tab passes on to the page's controls, and the area scrolls to each.
  area->setFocusPolicy(Qt::NoFocus);
  area->setWidget(page);
  return area;
}

// A labelled edit as a row of a form layout.
TLabeledEdit* FormRow(QFormLayout* form, QWidget* parent, const char* name, const char* label, const char* text = "") {
  // Unlike Edit this takes no place: the label and the edit go into the form layout as two columns
  // of one row, and the layout positions both.
  auto* edit = Named(new TLabeledEdit(parent), name);
  edit->setText(text);
  edit->SetLabelText(label);
  form->addRow(edit->LabelForLayout(), edit);
  return edit;
}

// This page is arranged by layouts alone, thresholds on the left and the current settings beside
// them, so LayOutSettingPages has nothing to do for it.
void BuildMainPage(QWidget* page) {
  auto* row = new QHBoxLayout(page);
  auto* thresholds = new QFormLayout;
  const char* vn[][2] = {{"VN_LBBThershold_LabE", "LBB Threshold"}, {"VN_PFThershold_LabE", "PF Threshold"},
                         {"VN_EFThershold_LabE", "EF Threshold"},   {"VN_ECCThershold_LabE", "ECC Threshold"},
                         {"VN_FBBThershold_LabE", "FBB Threshold"}};
  for (const auto& [name, label] : vn) FormRow(thresholds, page, name, label, "0")->setFixedWidth(80);
  row->addLayout(thresholds);
  auto* current = Named(new QGroupBox("Current Settimg", page), "CurrentSettingGroupBox");
  auto* lines = new QFormLayout(current);
  const char* rows[][2] = {{"CurrentSetting_FW", "FW Version "},     {"CurrentSetting_RDT", "RDT Version "},
                           {"CurrentSetting_CEN", "CE Number "},     {"CurrentSetting_ID", "Flash ID "},
                           {"CurrentSetting_MN", "Model Name "},     {"CurrentSetting_SN", "Serial Number "},
                           {"CurrentSetting_IEMA", "IDEMA Capacity "}, {"CurrentSetting_Preformat", "Preformat "},
                           {"CurrentSetting_Verdor", "Flash Vendor "}, {"CurrentSetting_type", "Flash Type "}};
  for (const auto& [name, label] : rows) {
    auto* edit = FormRow(lines, current, name, label);
    // The operator can't type here, but code can still set the text.
    edit->setReadOnly(true);
    edit->setMinimumWidth(380);
  }
  row->addWidget(current, 0, Qt::AlignTop);
  // The stretch takes the width left over, so both blocks stay at the left instead of spreading
  // across a wide window.
  row->addStretch(1);
  // Has to come after addLayout: setAlignment looks the layout up among the row's items and does
  // nothing if it isn't there yet.
  row->setAlignment(thresholds, Qt::AlignTop);
}

// The items as the profiles are known by, their irregular blanks included.
QStringList DramTypes() {
  // The position in this list is the combo index: 0 is "Non", 1 to 8 are the DDR3 items, 9 to 16
  // DDR4 and 17 to 24 DDRLP. An item inserted in the middle shifts the index of all that follow.
  return {"Non",
          "64M16 (DDR3)",  "64M16*2  (DDR3)",  "128M16  (DDR3)", "128M16*2 (DDR3)",  "256M16  (DDR3)", "256M16*2 (DDR3)",
          "512M16 (DDR3)", "512M16*2 (DDR3)",  "64M16 (DDR4)",   "64M16*2  (DDR4)",  "128M16 (DDR4)",  "128M16*2 (DDR4)",
          "256M16 (DDR4)", "256M16*2 (DDR4)",  "512M16 (DDR4)",  "512M16*2 (DDR4)",  "64M16 (DDRLP)",  "64M16*2  (DDRLP)",
          "128M16 (DDRLP)", "128M16*2 (DDRLP)", "256M16 (DDRLP)", "256M16*2 (DDRLP)", "512M16 (DDRLP)", "512M16*2 (DDRLP)"};
}

// The places given here are starting positions. LayOutSettingPages later passes the groups, by
// object name, to LayOutInColumns, so a group that is added or renamed here needs the same change
// in the lists there. Controls inside a group are placed relative to that group.
void BuildTestItemsPage(QWidget* page) {
  RadioGroup(page, "ToolType_RG", "Tool Type", {"RIR", "SORT"}, {4, 4, 150, 66}, 0);
  auto* check = Group(page, "CheckTestItem_GB", "Check Test Item", {4, 72, 150, 200});
  Named(new QListWidget(check), "FunCheckListBox")->setGeometry(4, 18, 142, 156);
  Box(check, "SelectAllCheckBox", "Select/Unselect All", {6, 178, 140, kBoxHeight});
  RadioGroup(page, "PFormatRadioGroup", "Preformat Mode",
             {"Factory Defect BB", "Inherit FW BB", "Erase Search", "Inherit RDT BB", "Inherit Sorting BB", "Auto Inherit"},
             {160, 4, 180, 160}, 0);
  auto* dummy = Named(new QFrame(page), "DummyProgram_Panel");
  dummy->setGeometry(160, 168, 180, 26);
  Box(dummy, "DummyProgram_CB", "Dummy Program", {6, 4, 160, kBoxHeight});

  auto* module = Group(page, "FlashModule_GB", "Flash Module", {346, 4, 250, 200});
  Box(module, "CheckFlashID_CB", "Check Flash ID", {8, 18, 120, kBoxHeight});
  Box(module, "CheckCHCEComp_CB", "CH/CE Compare", {140, 18, 130, kBoxHeight});
  Box(module, "CheckVID_CB", "Check VID", {8, 38, 120, kBoxHeight});
  Box(module, "CheckUNIC_CB", "Check Flag", {140, 38, 130, kBoxHeight});
  Box(module, "CheckGPIO_CB", "Check GPIO", {8, 58, 120, kBoxHeight});
  Box(module, "ChecktPro_CB", "Check Nand time(SLC)", {8, 80, 160, kBoxHeight});
  Edit(module, "LabE_tprogThreshold", "Assign BLK 0x", {110, 100, 80, kEditHeight});
  // The box has no caption and is only 20 wide; it shares its row with the edit made next, whose
  // label supplies the text.
  Box(module, "Check_Intel_M26N28_CB", "", {8, 126, 20, kBoxHeight});
  Edit(module, "Check_M26N28_BLK_LabE", "Assign BLK 0x", {130, 124, 80, kEditHeight});
  RadioGroup(module, "Select_M26N28_RG", "Check Intel N28A", {"Micron", "Intel"}, {8, 148, 160, 66}, 0);

  auto* interface = Group(page, "FlashInterface_GB", "Flash Interface", {600, 4, 250, 200});
  Box(interface, "FIT_Reset_CB", "Check Nand Reset Test", {8, 18, 200, kBoxHeight});
  Box(interface, "FIT_SecBuf_CB", "Sector Buffer Test", {8, 38, 200, kBoxHeight});
  Box(interface, "FIT_ECC_CB", "LDPC Engine Test", {8, 58, 200, kBoxHeight});
  Box(interface, "FIT_DataPath_CB", "Data Path Test - ", {8, 78, 150, kBoxHeight});
  Edit(interface, "LabeledEditECCThreshold", "ECC Threshold", {262, 76, 40, kEditHeight});
  Box(interface, "FIT_NandSweep_CB", "Cache test", {8, 100, 200, kBoxHeight});
  Edit(interface, "Sweep_Loop_LE", "Loop : ", {80, 122, 60, kEditHeight});
  // Starts with the prefix already in the field, so the text is "0x" and not empty before anything
  // is entered or loaded.
  Edit(interface, "Sweep_blk_LE", "Block : ", {80, 146, 60, kEditHeight}, "0x");
  Edit(interface, "Sweep_TH_LE", "Threshold : ", {80, 170, 60, kEditHeight});

  auto* dram = Group(page, "DramTest_GB", "Dram", {856, 4, 180, 50});
  auto* types = Named(new QComboBox(dram), "DramTypeComboBox");
  types->setGeometry(8, 20, 164, 22);
  FillComboItems(types, DramTypes());
  Edit(Group(page, "SetMaxLba_GB", "Set Max LBA", {856, 58, 180, 50}), "MaxLBAValue", "Max LBA Value",
       {90, 20, 84, kEditHeight});
  auto* power = Group(page, "CheckPower_GB", "Check Power", {856, 112, 240, 140});
  Edit(power, "CheckPower_BLK_labE", "Assign BLK 0x", {130, 18, 90, kEditHeight});
  Edit(power, "CheckPower_End_BLK_labE", "Assign End BLK 0x", {130, 42, 90, kEditHeight});
  Edit(power, "CheckPower_Erase_labE", "Erase Threshold:", {130, 66, 90, kEditHeight});
  Edit(power, "CheckPower_Pro_labE", "Program Threshold:", {130, 90, 90, kEditHeight});
  Edit(power, "CheckPower_Read_labE", "Read Threshold:", {130, 114, 90, kEditHeight});
}

// The option pages of the test items: kept hidden, their tabs shown for
// the selected item.
void BuildOptionPages(QWidget* identify) {
  // Hidden from the start, yet its controls exist, can be found by name and hold their values like
  // those of a visible page.
  auto* options = Named(new QTabWidget(identify), "TestItemPageControl");
  options->setGeometry(4, 4, 700, 250);
  options->setVisible(false);
  for (const char* caption : kTestOptionPages) options->addTab(Named(new QWidget, caption), caption);
  // Finds a page by its caption, which the loop above also used as its object name. Every caption
  // asked for below must therefore be in kTestOptionPages: a miss gives null, and the controls
  // made for it would have no parent.
  auto page = [options](const char* caption) { return options->findChild<QWidget*>(caption); };

  QWidget* download = page("OP_Download");
  LimitTyping(Edit(download, "ModelNumberLabeledEdit", "Model Number", {120, 8, 300, kEditHeight}), 40);
  LimitTyping(Edit(download, "FirmwareVersionLabeledEdit", "Firmware Version", {120, 32, 100, kEditHeight}), 8);
  const char* gen[] = {"Gen1RadioButton", "Gen2RadioButton", "Gen3RadioButton"};
  for (int i = 0; i < 3; ++i) {
    auto* button = Named(new QRadioButton(QString("Gen%1").arg(i + 1), download), gen[i]);
    button->setGeometry(20 + i * 70, 58, 65, kBoxHeight);
    // Index 2 is Gen3, which is the choice until something else sets one. The three share the page
    // as parent and so exclude each other.
    button->setChecked(i == 2);
  }
  const char* attrs[][2] = {{"Attr1LabeledEdit", "0x05 Threshold: "}, {"Attr2LabeledEdit", "0xB1 Threshold: "},
                            {"Attr3LabeledEdit", "0xC7 Threshold: "}, {"Attr4LabeledEdit", "0x09 Threshold: "},
                            {"Attr5LabeledEdit", "0x0C Threshold: "}, {"Attr6LabeledEdit", "0xF1 Threshold: "},
                            {"Attr7LabeledEdit", "0xF2 Threshold: "}, {"Attr8LabeledEdit", "0xBB Threshold: "}};
  // Fills two columns of four, top to bottom. Attr6 has i = 5, so column 1 and row 1, which puts
  // it at x 120 + 230 = 350 and y 82 + 24 = 106. The last row starts at 154 and ends at 175, just
  // above the Partition Count edit at 180.
  for (int i = 0; i < 8; ++i)
    Edit(download, attrs[i][0], attrs[i][1], {120 + (i / 4) * 230, 82 + (i % 4) * kRowStep, 100, kEditHeight}, "0x0");
  LimitTyping(Edit(download, "PartitionCountLabeledEdit", "Partition Count", {120, 180, 50, kEditHeight}), 3);

  QWidget* images = page("OP_DownloadRDT");
  Edit(images, "MPProfileEdit", "MP Profile", {100, 8, 300, kEditHeight})->setReadOnly(true);
  Edit(images, "MPDpdEdit", "MP DPD", {100, 32, 300, kEditHeight})->setReadOnly(true);

  Edit(page("OP_CheckIDEMACapacity"), "IDEMACapacityEdit", "IDEMA Capacity", {120, 8, 80, kEditHeight}, "0");
  QWidget* percentage = page("OP_RWTestPercentage");
  LimitTyping(Edit(percentage, "RWTestPercentageEdit", "Percentage", {120, 8, 60, kEditHeight}), 3);
  LimitTyping(Edit(percentage, "RWTestPercentageCycleEdit", "Cycle", {120, 32, 60, kEditHeight}), 4);
  LimitTyping(Edit(page("OP_WTestFull"), "WTestFullCycleEdit", "Cycle", {120, 8, 60, kEditHeight}), 4);
  LimitTyping(Edit(page("OP_RWTestFull"), "RWTestFullCycleEdit", "Cycle", {120, 8, 60, kEditHeight}), 4);
  LimitTyping(Edit(page("OP_CheckTemperature"), "CheckTemperatureValueLabeledEdit", "Max temperature value",
                   {160, 8, 60, kEditHeight}),
              3);

  QWidget* sn = page("OP_CheckSN");
  // The last argument is the index of the button checked at first: 2 is "Barcode + Pattern", here
  // and in the WWN trio below.
  RadioTrio(sn, "SNCheckMode_Panel", {"SNBarcodeRadioButton", "SNPatternRadioButton", "SNBarcodeAndPatternRadioButton"},
            {8, 4}, 2);
  LimitTyping(Edit(sn, "SNPatternLabeledEdit", "SN Pattern", {100, 30, 200, kEditHeight}), 20);
  LimitTyping(Edit(sn, "SNMaskLabeledEdit", "SN Mask", {100, 54, 200, kEditHeight}), 20);
  Edit(sn, "SNLengthLabeledEdit", "SN Length", {100, 78, 50, kEditHeight});
  RadioTrio(sn, "WWNCheckMode_Panel",
            {"WWNBarcodeRadioButton", "WWNPatternRadioButton", "WWNBarcodeAndPatternRadioButton"}, {8, 106}, 2);
  LimitTyping(Edit(sn, "WWNPatternLabeledEdit", "WWN Pattern", {100, 132, 200, kEditHeight}), 16);
  LimitTyping(Edit(sn, "WWNMaskLabeledEdit", "WWN Mask", {100, 156, 200, kEditHeight}), 16);
}

// Outside every page: two hidden controls and the product panel at the
// page control's right edge.
void BuildOutsideControls(TMainForm& form, QTabWidget* pages) {
  // These controls belong to the central widget but to none of its layouts. Hiding them explicitly
  // keeps them hidden when the window is shown; otherwise they would appear at its top left corner
  // over other controls.
  QWidget* central = form.centralWidget();
  auto* count = Edit(central, "DeviceConut_LabE", "DeviceCount", {0, 0, 40, kEditHeight}, "0");
  count->setVisible(false);
  Box(central, "EnSaveDiskResult_CB", "Auto Save All Disk Result", {0, 0, 200, kBoxHeight})->setVisible(false);
  // Made without a parent, since setCornerWidget reparents it to the tab control. As a corner
  // widget it stays in view whichever page is chosen.
  auto* product = Named(new QLabel("ProdModal"), "ProdModalPanel");
  product->setFrameShape(QFrame::Panel);
  pages->setCornerWidget(product, Qt::TopRightCorner);
}

// Collects one colour change for each group in kTestOptionGroups and applies them in a single
// call.
void ColourOptionGroups(TMainForm& form) {
  ControlChanges info;
  for (const char* group : kTestOptionGroups) info.push_back({group, ControlProp::InfoColour, true});
  ApplyControlChanges(form, info);
}

}  // namespace

// The tab control's own widget(index) is the scroll area, so this goes one level further to the
// page inside. Gives null when there is no tab control, when the index is out of range, or when
// the tab holds something other than a scroll area.
QWidget* SettingsPage(QTabWidget* pages, int index) {
  auto* area = qobject_cast<QScrollArea*>(pages ? pages->widget(index) : nullptr);
  return area ? area->widget() : nullptr;
}

// Does its work once per tab control; without a tab control it returns and a later call can still
// do it. Call it after BuildSettingPages, because the pages fetched by index below are used
// without a null check.
void LayOutSettingPages(TMainForm& form) {
  auto* pages = form.findChild<QTabWidget*>(kSettingPages);
  if (!pages || pages->property("laidOut").toBool()) return;
  // Set before the work starts, so a call that arrives while the layout is under way returns at
  // once.
  pages->setProperty("laidOut", true);
  // Looks the names up on one page and keeps their order, which is the order the blocks are handed
  // on in. A name that isn't found stays in the list as a null entry.
  auto blocks = [pages](int index, std::initializer_list<const char*> names) {
    QWidget* page = SettingsPage(pages, index);
    std::vector<QWidget*> found;
    for (const char* name : names) found.push_back(page->findChild<QWidget*>(name));
    return found;
  };
  // The Flash Setting page's rows above the port area: as high as their groups.
  if (auto* rows = SettingsPage(pages, kFlashSettingPage)->findChild<QWidget*>("FlashSettingRows", Qt::FindDirectChildrenOnly)) {
    // Lifts any fixed height the rows were given before, since a leftover minimum or maximum would
    // override the new arrangement. The Fixed vertical policy then holds the widget at the height
    // its content asks for, leaving the rest to the port area below.
    rows->setMinimumHeight(0);
    rows->setMaximumHeight(QWIDGETSIZE_MAX);
    rows->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Searches direct children only, so a control of the same name nested deeper in a group is not
    // picked up by mistake.
    auto named = [rows](const char* name) { return rows->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly); };
    LayOutInColumns(rows, {{named("AutoDetect_GB"), named("FlashInfo_GB")}, {named("TMC_GB")}});
  }
  // Each inner list is one column, its blocks given from top to bottom.
  LayOutInColumns(SettingsPage(pages, kTestItemsPage),
                  {blocks(kTestItemsPage, {"ToolType_RG", "CheckTestItem_GB"}),
                   blocks(kTestItemsPage, {"PFormatRadioGroup", "DummyProgram_Panel", "DramTest_GB", "SetMaxLba_GB"}),
                   blocks(kTestItemsPage, {"FlashModule_GB", "CheckMPSetting_GB"}),
                   blocks(kTestItemsPage, {"FlashInterface_GB", "CheckPower_GB"})});
  // Its file name may be long: the group keeps to its column.
  if (auto* mp = form.findChild<QWidget*>("CheckMPSetting_GB")) mp->setMaximumWidth(280);
  // Unbalance_GB is passed separately from the two columns, as an argument of its own.
  LayOutInColumns(SettingsPage(pages, kDevicePage),
                  {blocks(kDevicePage, {"GroupBox28"}),
                   blocks(kDevicePage, {"GroupBox5", "IDEMAGroupBox", "ParaIni_GB"})},
                  blocks(kDevicePage, {"Unbalance_GB"}));
  LayOutInColumns(SettingsPage(pages, kSysFwPage),
                  {blocks(kSysFwPage, {"FeatureSetting_GB", "FeatureSettingII_GB", "ThermalGroupBox", "GroupBox30"}),
                   blocks(kSysFwPage, {"SataConnector_GB", "CommonSetting_GB"})});
  // The Identify page shows a few controls among its hidden groups; a page
  // without a layout of its own scrolls to its farthest shown control.
  for (int index : {kIdentifyPage, kSortPage, kRdPage, kSortResultPage})
    if (QWidget* page = SettingsPage(pages, index); page && !page->layout()) page->setMinimumSize(PlacedExtent(page, true));
}

// Null until the Test Items page has been built, as the list is made there.
QListWidget* TestFunctionList(TMainForm& form) { return form.findChild<QListWidget*>("FunCheckListBox"); }

void BuildSettingPages(TMainForm& form) {
  QTabWidget* pages = PageControl(form);
  // Builds only while there are no tabs, so a second call doesn't make a second set of controls
  // with the same names.
  if (pages->count() == 0) {
    // All tabs are added before any page is filled, because the builders fetch their page from the
    // tab control by its index.
    for (const PageName& p : kPages) pages->addTab(Scrolling(Named(new QWidget, p.sheet)), p.caption);
    BuildMainPage(Page(pages, kMainPage));
    BuildTestItemsPage(Page(pages, kTestItemsPage));
    BuildOptionPages(Page(pages, kIdentifyPage));
    BuildDevicePages(form, pages);
    BuildSortPages(form, pages);
    BuildFlashSettingPage(form);
    BuildOutsideControls(form, pages);
    ColourOptionGroups(form);
    WireTestItemHandlers(form);
    WireTimingTypeHandler(form);
    PlacePortAreaOnFlashPage(form);
  }
  // Asked for after the block above, which is what creates the list on a first call.
  QListWidget* list = TestFunctionList(form);
  OnListClickCheck(list, [&form] { form.FunCheckListBoxClickCheck(); });
  OnListClick(list, [&form] { form.SubPageControl(); });
  // The operator's change of page; the window's own choices of page copy nothing.
  ConnectGuarded(pages->tabBar(), &QTabBar::tabBarClicked, pages, [pages](int index) {
    // The click is reported before the page changes, so currentIndex() still gives the old page.
    // With page 1 shown, a click on tab 3 sets the flag; a click on tab 1 clears it, because no
    // currentChanged will follow to use it up.
    pages->setProperty("userPage", index != pages->currentIndex());
  });
  // Runs for every change of page, including those made by code. The flag tells them apart, and it
  // reads as false until the first click because an unset property converts to false.
  ConnectGuarded(pages, &QTabWidget::currentChanged, &form, [&form, pages](int) {
    if (!pages->property("userPage").toBool()) return;
    // Cleared before the handler is called, so a page change the handler makes itself isn't taken
    // for another choice by the operator.
    pages->setProperty("userPage", false);
    form.SettingPageControlChange();
  });
}
