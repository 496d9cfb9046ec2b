// The RDT detail window's pages and controls, built once at construction.
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/sorting/RDTDetailForm.h"
#include "forms/sorting/RDTWidgets.h"
#include "forms/widgets/SettingsView.h"
#include "settings/RDTParam.h"

namespace {

// The object name is more than a label: RenderReadout finds the edit by it. Edits start read-only,
// and a caller that wants typing turns that off, as BuildFlashIdPage does.
TLabeledEdit* Edit(QWidget* parent, const char* name, const char* caption, int x, int y, int width = 120) {
  auto* edit = new TLabeledEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(x, y, width, 21);
  edit->SetLabelText(caption);
  edit->setReadOnly(true);
  edit->show();
  return edit;
}

// Controls placed in a group count their positions from the group's corner, not the page's. The
// name lets a read-out replace the caption.
QGroupBox* Group(QWidget* parent, const char* name, const char* caption, QRect geometry) {
  auto* group = new QGroupBox(caption, parent);
  group->setObjectName(name);
  group->setGeometry(geometry);
  return group;
}

// A read-out's lines reach the memo by this name; being read-only stops the operator's typing but
// not text set by code.
QPlainTextEdit* Memo(QWidget* parent, const char* name, QRect geometry) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(name);
  memo->setGeometry(geometry);
  memo->setReadOnly(true);
  return memo;
}

// Sized to its text at once, because no layout does it and FitContent measures the label's
// geometry.
QLabel* Label(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->move(x, y);
  label->adjustSize();
  return label;
}

// Shared by the RDT, factory and all-bad-block lists. The four plane columns are numbers 5 to 8,
// and the form's draw handlers colour them by those numbers, so a column put in before them would
// shift the red.
QStringList BlockColumns() {
  return {"NO.", "BK", "CH", "LUN", "BLK Unit", "BLK(P0)", "BLK(P1)", "BLK(P2)", "BLK(P3)"};
}

// Free space in pixels that FitContent leaves to the right of and below the outermost controls.
constexpr int kPageMargin = 4;
// Return's place while no die's log is open.
constexpr QRect kReturnPlace{1080, 680, 80, 25};

// A page scrolls under its tab, so the tabs stay in view however small the
// window is; its controls stand on the scrolled content.
QWidget* Page(QTabWidget* pages, const char* name, const char* caption) {
  auto* page = new QScrollArea;
  page->setObjectName(name);
  // The content grows with the view but never below its minimum size. That minimum comes from
  // FitContent, since controls placed by hand without a layout give the scroll area no size to go
  // by.
  page->setWidgetResizable(true);
  page->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  content->setObjectName(QString(name) + "_Content");
  page->setWidget(content);
  pages->addTab(page, caption);
  return page;
}

// The cast is unchecked, so this may be called only with a page that Page() made.
QWidget* Content(QWidget* page) { return static_cast<QScrollArea*>(page)->widget(); }

// The content is as large as its controls' places need; where the window is
// smaller the page scrolls.
void FitContent(QWidget* page) {
  // Only direct children are measured; controls in a group lie within the group's own rectangle.
  // QRect's right() and bottom() name the last pixel inside, hence the + 1. On the RDT Bad page
  // the CE/CH group ends at 784 + 386 = 1170 and 486 + 220 = 706, which gives a minimum of 1174 x
  // 710. Hidden children count as well, so a control shown later still has its room.
  QWidget* content = Content(page);
  QRect extent;
  for (auto* child : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) extent |= child->geometry();
  content->setMinimumSize(extent.right() + 1 + kPageMargin, extent.bottom() + 1 + kPageMargin);
}

}  // namespace

// The die's log view: the title and Return on one row below the page's
// groups and the log under them, as large as the page's view shows (at
// most the log's full size), so the window's default size on a small
// screen shows all three without scrolling.
void TRDTDetailForm::PlaceDieLogView() {
  // The log starts at 108 + 25 + 4 = 137. In a view of 900 x 450 it becomes 894 wide and 450 - 137
  // - 4 = 309 high, and Return stands at x = 3 + 894 - 80 = 817. A very large view stops at 1147 x
  // 400.
  constexpr int kLeft = 3, kTop = 108, kRowHeight = 25, kGap = 4;
  constexpr QSize kLargest{1147, 400}, kSmallest{300, 100};
  auto* page = static_cast<QScrollArea*>(SortingResult_TabSheet);
  // The places below are counted from the content's corner but sized by the visible part, so the
  // two agree only with the page scrolled to its start.
  page->horizontalScrollBar()->setValue(0);
  page->verticalScrollBar()->setValue(0);
  const QSize view = page->viewport()->size();
  // The lower bound keeps the width usable in a tiny view; the page then scrolls instead.
  const int width = std::clamp(view.width() - 2 * kLeft, kSmallest.width(), kLargest.width());
  const int logTop = kTop + kRowHeight + kGap;
  const int height = std::clamp(view.height() - logTop - kGap, kSmallest.height(), kLargest.height());
  const int returnWidth = kReturnPlace.width();
  // The panel covers the die boxes from the title's row down to the log.
  SR_Title_Panel->setGeometry(kLeft, kTop, width, logTop - kTop);
  // Counted inside the title panel, and shortened by the button's width and a gap so that a long
  // title does not run under Return.
  SR_Title_Label->setGeometry(0, 0, width - returnWidth - kGap, kRowHeight);
  SR_Return_Btn->setGeometry(kLeft + width - returnWidth, kTop, returnWidth, kRowHeight);
  SR_Detail_Memo->setGeometry(kLeft, logTop, width, height);
  // The order matters: the title panel spans the full width, so Return has to be raised after it
  // to stay visible and clickable. The list type is spelled out because the three pointers have
  // different types.
  for (QWidget* w : std::initializer_list<QWidget*>{SR_Detail_Memo, SR_Title_Panel, SR_Return_Btn}) w->raise();
}

// Serves both the Return button and FormShow, which calls it so that a new show does not open on
// an old log. Return itself stays visible and goes back to its place under the die boxes.
void TRDTDetailForm::SR_Return_BtnClick() {
  SR_Detail_Memo->setVisible(false);
  SR_Title_Panel->setVisible(false);
  SR_Return_Btn->setGeometry(kReturnPlace);
}

// Creates the tabs first, then their controls, then measures them. The builders take their content
// widgets from the page members, so those must be set before any builder runs.
void TRDTDetailForm::BuildPages() {
  // The scroll box fills the window and the page control fills the box;
  // each page scrolls on its own below the tabs.
  SR_ScrollBox = new QScrollArea(this);
  SR_ScrollBox->setObjectName("SR_ScrollBox");
  SR_ScrollBox->setWidgetResizable(true);
  SR_ScrollBox->setFrameShape(QFrame::NoFrame);
  RDTResultPCtrl = new QTabWidget;
  RDTResultPCtrl->setObjectName("RDTResultPCtrl");
  SR_ScrollBox->setWidget(RDTResultPCtrl);
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->addWidget(SR_ScrollBox);

  // The order of these calls fixes the tab numbers that RDTResultPCtrlChange receives: Flash ID is
  // 3, Sorting Result 4 and ECC Info. 8. Hiding a tab does not renumber the others.
  RDTBad_Sheet = Page(RDTResultPCtrl, "RDTBad_Sheet", "RDT Bad");
  FactoryBad_TabSheet = Page(RDTResultPCtrl, "FactoryBad_TabSheet", "Bad Block Info");
  RDTDetail_TabSheet = Page(RDTResultPCtrl, "RDTDetail_TabSheet", "Unuse1");
  FlashID_TabSheet = Page(RDTResultPCtrl, "FlashID_TabSheet", "Flash ID");
  SortingResult_TabSheet = Page(RDTResultPCtrl, "SortingResult_TabSheet", "Sorting Result");
  ECCInfo_TabSheet = Page(RDTResultPCtrl, "ECCInfo_TabSheet", "Unuse2");
  ALLBBTable_TabSheet = Page(RDTResultPCtrl, "ALLBBTable_TabSheet", "Unuse3");
  TestReault_TabSheet = Page(RDTResultPCtrl, "TestReault_TabSheet", "Unuse4");
  ECCInfo_TabSheet_new = Page(RDTResultPCtrl, "ECCInfo_TabSheet_new", "ECC Info.");

  BuildRdtBadPage(Content(RDTBad_Sheet));
  BuildBadBlockInfoPage(Content(FactoryBad_TabSheet));
  BuildUnusePages();
  BuildFlashIdPage(Content(FlashID_TabSheet));
  BuildSortingResultPage(Content(SortingResult_TabSheet));
  BuildEccPage(Content(ECCInfo_TabSheet_new));
  // Has to follow all the builders, because a control added later would not count in its page's
  // minimum size.
  for (QWidget* page : {RDTBad_Sheet, FactoryBad_TabSheet, RDTDetail_TabSheet, FlashID_TabSheet, SortingResult_TabSheet,
                        ECCInfo_TabSheet, ALLBBTable_TabSheet, TestReault_TabSheet, ECCInfo_TabSheet_new})
    FitContent(page);
}

// Most edits here are not kept in members; the read-out reaches them by name alone, so renaming
// one silently cuts it off from its value.
void TRDTDetailForm::BuildRdtBadPage(QWidget* page) {
  // Nine block columns and eight more make 17. Page is column 9, the first that
  // RDT_ViewCustomDrawSubItem draws in black.
  RDT_View = MakeReportList("RDT_View",
                            BlockColumns() + QStringList{"Page", "Max ECC", "Error Type", "Action", "Time", "Loop",
                                                         "R-Loop", "Thermal"},
                            page);
  RDT_View->setGeometry(8, 150, 1160, 330);
  RDT_Result_View = Edit(page, "RDT_Result_View", "RDT Condition :", 110, 8, 200);
  Edit(page, "ResultFilter_LE", "Result Filter :", 110, 36, 200);
  Edit(page, "SN_View", "SN:", 110, 64, 200);
  Edit(page, "Total_Time_View", "Run Time(H:M:S):", 110, 92, 200);
  Edit(page, "SsdErrorCode", "Error Code : ", 110, 120, 200);
  Edit(page, "RDTFW_Version_View", "FW Version:", 420, 8, 200);
  auto* shape = new TShapeLight("RDT_Bad_Shape", false, page);
  shape->setGeometry(640, 8, 60, 60);

  auto* setting = Group(page, "RDTSetting_GB", "RDT Setting ", QRect(720, 4, 450, 140));
  Memo(setting, "RDTSetting_Memo", QRect(6, 18, 438, 116));

  auto* errors = Group(page, "Error_Type_cnt_GB", "Error Type Count", QRect(8, 486, 560, 150));
  const char* errorEdits[12][2] = {
      {"ECC_Fail_Thd_View", "ECC Fail Thd"},       {"Erase_Fail_View", "Erase Fail"},
      {"ECC_Fail_View", "ECC Fail"},               {"Pg_Fail_View", "Program Fail"},
      {"Empty_Page_Fail_View", "Empty Page Fail"}, {"Not_Empty_Fail_View", "Not Empty Fail"},
      {"Data_Path_Fail_View", "Data Path Fail"},   {"Pg_DMA_Timeout_View", "Pg DMA Timeout"},
      {"Read_NAND_Timeout_View", "Read NAND Timeout"}, {"Read_DMA_Timeout_View", "Read DMA Timeout"},
      {"TtPro_Fail_View", "tPro Fail"},            {"Total_Fail_View", "Total Fail"}};
  // Two columns of six rows, filled from left to right: entry 5, Not Empty Fail, goes to x = 130 +
  // 275 = 405 and y = 20 + 2 x 21 = 62.
  for (int i = 0; i < 12; ++i)
    Edit(errors, errorEdits[i][0], errorEdits[i][1], 130 + (i % 2) * 275, 20 + (i / 2) * 21, 130);

  auto* drive = Group(page, "BBperDrive_GB", "BB per Drive", QRect(576, 486, 200, 150));
  Edit(drive, "Drive_BB_LabE", "Total Bad Block", 110, 22, 80);
  Edit(drive, "Drive_Program_LabE", "Program Fail", 110, 52, 80);
  Edit(drive, "Drive_Erase_LabE", "Erase Fail", 110, 82, 80);
  Edit(drive, "RDT_BadCount_LE", "RDT Bad Count", 110, 112, 80);

  auto* ceCh = Group(page, "BBinfo_GB", "CE/CH BB info", QRect(784, 486, 386, 220));
  BB_infoView = MakeReportList("BB_infoView", {"CH/CE", "CE0", "CE1", "CE2", "CE3", "CE4", "CE5", "CE6", "CE7"}, ceCh);
  BB_infoView->setGeometry(6, 18, 374, 110);
  for (int i = 0; i < 8; ++i) {
    auto* rb = new QRadioButton(QString("Lun%1").arg(i), ceCh);
    rb->setObjectName(QString("BBinfo_Lun%1_RB").arg(i));
    // Three buttons to a row, so Lun7 stands at x = 62, y = 172. These captions count from 0, as
    // the index in BBinfo_Lun_RB does, while the die panels are captioned from LUN1.
    rb->setGeometry(6 + (i % 3) * 56, 132 + (i / 3) * 20, 55, 18);
    OnRadioClick(rb, [this] { BBinfo_AllLun_RBClick(); });
    BBinfo_Lun_RB[static_cast<size_t>(i)] = rb;
  }
  // Shares its parent with the eight LUN buttons, so Qt lets just one of the nine be checked at a
  // time.
  BBinfo_AllLun_RB = new QRadioButton("ALL Lun", ceCh);
  BBinfo_AllLun_RB->setObjectName("BBinfo_AllLun_RB");
  BBinfo_AllLun_RB->setGeometry(6, 194, 90, 18);
  // Checked before its handler is attached: the handler reads BBinfo_RG, which is still null at
  // this point.
  BBinfo_AllLun_RB->setChecked(true);
  OnRadioClick(BBinfo_AllLun_RB, [this] { BBinfo_AllLun_RBClick(); });
  BBinfo_RG = new TRadioGroup("BBinfo_RG", "Type", {"All Bad block Count", "Factory Bad Count "}, ceCh);
  BBinfo_RG->setGeometry(178, 130, 202, 84);
  // The index is likewise set before the handler, so building the page fills no list.
  BBinfo_RG->SetItemIndex(0);
  OnGroupClick(BBinfo_RG, [this] { BBinfo_RGClick(); });

  // Legends of the result codes, actions and error types.
  Label(page, "Label14", "P29: Factory Over Spec", 8, 640);
  // FormShow finds this label and Label14 by name and hides both at each show.
  Label(page, "Label9", "P29: Factory Over Spec", 300, 640);
  Label(page, "Legend_Action", "Action: 0 Retire / 1 Mark bad / 2 Keep", 8, 660);
  Label(page, "Legend_ErrorType", "Error Type: E Erase / P Program / R Read ECC", 300, 660);

  ReadProgress = new QProgressBar(page);
  ReadProgress->setObjectName("ReadProgress");
  ReadProgress->setGeometry(420, 40, 200, 18);
  // StartReader passes the reader's progress on unscaled, so it has to count from 0 to 100;
  // QProgressBar ignores values outside its range.
  ReadProgress->setRange(0, 100);
}

// Three groups side by side, 4 pixels apart. Both lists use the common block columns, so one draw
// handler serves them both.
void TRDTDetailForm::BuildBadBlockInfoPage(QWidget* page) {
  auto* factory = Group(page, "Factory_GB", "Factory Bad", QRect(4, 4, 390, 700));
  Factory_View = MakeReportList("Factory_View", BlockColumns(), factory);
  Factory_View->setGeometry(6, 18, 378, 676);
  auto* all = Group(page, "ALLBB_GB", "All Bad Block", QRect(398, 4, 390, 700));
  ALLBB_View = MakeReportList("ALLBB_View", BlockColumns(), all);
  ALLBB_View->setGeometry(6, 18, 378, 676);
  auto* result = Group(page, "TestResult_GB", "Test Result", QRect(792, 4, 380, 700));
  Memo(result, "TestResult_Memo", QRect(6, 18, 368, 676));
}

// FormShow hides these pages at each show, but their controls are real: the two location check
// boxes are created here, and their members would be null without this call.
void TRDTDetailForm::BuildUnusePages() {
  QWidget* page = Content(RDTDetail_TabSheet);
  Edit(page, "Current_thermal", "Current thermal :", 110, 8);
  Edit(page, "OpenCard_TSAD", "TSAD:", 340, 8);
  auto* note = new QFrame(page);
  note->setObjectName("SR_Note_Panel");
  note->setGeometry(420, 80, 400, 25);
  Fixed_location_CBox = new QCheckBox("Fixed Die info Location", page);
  Fixed_location_CBox->setObjectName("Fixed_location_CBox");
  Fixed_location_CBox->setGeometry(3, 40, 180, 20);
  Fixed_location_CBox->setChecked(true);
  Fixed_location_CBox->setVisible(false);
  Save_location_CBox = new QCheckBox("Save Location", page);
  Save_location_CBox->setObjectName("Save_location_CBox");
  Save_location_CBox->setGeometry(200, 40, 140, 20);
  Save_location_CBox->setVisible(false);
  // A click goes straight into the loaded RDT settings, with no separate step to apply it.
  OnCheckClick(Save_location_CBox, [this] { AP_RDT_Param.EnSaveLocation = Save_location_CBox->isChecked() ? 1 : 0; });
  for (int i = 0; i < 16; ++i) {
    // Eight groups to a row: i = 9 makes Spare_GB10 at x = 3 + 145 = 148, y = 120 + 150 = 270. The
    // text qPrintable points to lives only until this statement ends, which is enough because
    // setObjectName makes its own string of it.
    auto* spare = Group(page, qPrintable(QString("Spare_GB%1").arg(i + 1)), "",
                        QRect(3 + (i % 8) * 145, 120 + (i / 8) * 150, 140, 145));
    auto* shape = new TShapeLight(QString("Spare_Shape%1").arg(i + 1), true, spare);
    shape->setGeometry(4, 16, 40, 40);
    Memo(spare, qPrintable(QString("Spare_Memo%1").arg(i + 1)), QRect(4, 60, 132, 80));
  }
  Label(Content(ECCInfo_TabSheet), "ECCInfo_Chart", "ECC chart", 8, 8);
  Label(Content(TestReault_TabSheet), "Legend_Result", "Result: 0 Pass / 1 Fail", 8, 8);
}

void TRDTDetailForm::BuildFlashIdPage(QWidget* page) {
  FlashID_View = MakeReportList("FlashID_View",
                                {"No.", "CH", "Bank(Lun)", "Mark Code", "Device Code", "ID 2nd", "ID 3rd", "ID 4th",
                                 "ID 5th", "ID 6th"},
                                page);
  FlashID_View->setGeometry(4, 4, 760, 700);
  // DBGMessage writes its trace lines here; FormShow empties the memo and shows it only when
  // En_FWUI is set.
  RRT_Memo = Memo(page, "RRT_Memo", QRect(770, 4, 400, 560));
  GetUartLog_GP = Group(page, "GetUartLog_GP", "Get Uart Log", QRect(770, 570, 400, 130));
  UartLog_CH = Edit(GetUartLog_GP, "UartLog_CH", "CH  ", 60, 22, 60);
  UartLog_BK = Edit(GetUartLog_GP, "UartLog_BK", "Bank ", 60, 52, 60);
  UartLog_BLK = Edit(GetUartLog_GP, "UartLog_BLK", "Block ", 60, 82, 60);
  // Edit() made these read-only, but the operator types the channel, bank and block here. FormShow
  // puts all three back to 0.
  for (TLabeledEdit* e : {UartLog_CH, UartLog_BK, UartLog_BLK}) e->setReadOnly(false);
  auto* get = new QPushButton("Get", GetUartLog_GP);
  get->setObjectName("GetUartLog_btn");
  get->setGeometry(200, 50, 80, 25);
  ConnectGuarded(get, &QPushButton::clicked, this, [this] { GetUartLog_btnClick(); });
}

void TRDTDetailForm::BuildSortingResultPage(QWidget* page) {
  auto* total = Group(page, "SR_Total_GB", "Total Status", QRect(4, 2, 110, 100));
  auto* totalShape = new TShapeLight("SR_Total_Shape", true, total);
  totalShape->setGeometry(20, 20, 70, 70);
  auto* note = Group(page, "SR_Note_GB", "Log Description", QRect(118, 2, 500, 100));
  Label(note, "SR_Note_Label1", "Total B.B. / Erase Fail / Program Fail / ECC Fail / Factory B.B.", 8, 24);
  Label(note, "SR_Note_Label2", "Bad Block by plane: Plane0 / Plane1 / Plane2 / Plane3", 8, 54);
  Multi_LUN_GB = Group(page, "Multi_LUN_GB", "Multi LUN", QRect(622, 2, 550, 100));
  for (int i = 0; i < 8; ++i) {
    auto* panel = new QFrame(Multi_LUN_GB);
    panel->setObjectName(QString("Die%1_Panel").arg(i + 1));
    panel->setGeometry(8 + i * 67, 30, 62, 50);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // Needed for MarkLunCountPanel: the yellow and silver are set as the palette's window colour,
    // which shows only if the panel fills its background.
    panel->setAutoFillBackground(true);
    auto* caption = new QLabel(QString("LUN%1").arg(i + 1), panel);
    caption->setGeometry(0, 0, 62, 50);
    caption->setAlignment(Qt::AlignCenter);
    // The caption covers the whole panel. Letting the mouse through makes the panel itself the
    // receiver, which is the object eventFilter compares with DiePanels.
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    panel->installEventFilter(this);
    DiePanels[static_cast<size_t>(i)] = panel;
  }
  auto* area = new QScrollArea(page);
  area->setObjectName("All_ScrollBox");
  area->setGeometry(4, 106, 1170, 570);  // above the Return button
  All_Boxes = new QWidget;
  All_Boxes->setObjectName("All_Boxes");
  // Room for 8 by 4 slots, as many as the 32 entries of boxes_. The scroll area does not resize
  // its content, so the size set here stays and the area scrolls over it.
  All_Boxes->resize(10 + 8 * kSlotWidth + 10, 4 * kSlotHeight + 12);
  area->setWidget(All_Boxes);
  // A starting place only; PlaceDieLogView fits the log to the view.
  SR_Detail_Memo = Memo(page, "SR_Detail_Memo", QRect(3, 111, 1147, 400));
  SR_Detail_Memo->setVisible(false);
  // The die's log names its die above it (PlaceDieLogView).
  SR_Title_Panel = new QFrame(page);
  SR_Title_Panel->setObjectName("SR_Title_Panel");
  SR_Title_Panel->setVisible(false);
  // Filled so that the die boxes beneath do not show through the title row.
  SR_Title_Panel->setAutoFillBackground(true);
  SR_Title_Label = new QLabel(SR_Title_Panel);
  SR_Title_Label->setObjectName("SR_Title_Label");
  SR_Return_Btn = new QPushButton("Return ", page);
  SR_Return_Btn->setObjectName("SR_Return_Btn");
  SR_Return_Btn->setGeometry(kReturnPlace);
  ConnectGuarded(SR_Return_Btn, &QPushButton::clicked, this, [this] { SR_Return_BtnClick(); });

  // The invisible template the die boxes copy their sizes and fonts from.
  auto* sample = Group(All_Boxes, "SR_GB_00", "", QRect(kTemplateLeft, kSlotTop, kBoxWidth, kBoxHeight));
  // Hiding the group hides all that stands in it, yet sizes and fonts can still be read from
  // hidden controls.
  sample->setVisible(false);
  auto* samplePanel = new QFrame(sample);
  samplePanel->setObjectName("SR_Sample_Panel00");
  samplePanel->setGeometry(0, 0, 57, 55);
  (new TShapeLight("SR_Sample_Shape00", true, samplePanel))->setGeometry(3, 3, 54, 49);
  Label(samplePanel, "SR_Sample_Label500", "", 0, 0);
  // The names double as texts, which do not show while the template is hidden. These labels must
  // be direct children of SR_GB_00, because eventFilter checks the parent before it passes their
  // click on.
  for (const char* name : {"SR_Sample_Label100", "SR_Sample_Label200", "SR_Sample_Label300", "SR_Sample_Label400",
                           "SR_Sample_Label600", "SR_Sample_P0", "SR_Sample_P1", "SR_Sample_P2", "SR_Sample_P3",
                           "SR_Sample_TBB", "SR_Sample_EF", "SR_Sample_PF", "SR_Sample_ECC", "SR_Sample_FBB"})
    Label(sample, name, name, 60, 20)->installEventFilter(this);  // their click: SR_Sample_Label100Click
  auto* info = new QPushButton("i", sample);
  info->setObjectName("SR_Sample_BitBtn");
  info->setGeometry(114, 77, 25, 25);
}
