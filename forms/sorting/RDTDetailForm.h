#pragma once
// The RDT detail window: one drive's sorting result in detail. Every show
// resets the controls, builds one die box per channel and bank, then runs
// the result reader on a worker and renders what it read. Pages: RDT Bad,
// Bad Block Info, Flash ID, Sorting Result (the die boxes), ECC Info. and
// four unused pages that exist but never show.
#include <QDialog>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "results/RDTDieView.h"
#include "forms/sorting/RDTWidgets.h"
#include "results/RDTReadout.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;
class QTableView;
class QTreeWidget;
class TEccGridModel;
class TLabeledEdit;
class TMainForm;
class TRadioGroup;
class TShapeLight;

// The controls of one die box, built from the template at every show.
struct DieBoxControls {
  QGroupBox* box = nullptr;
  QFrame* panel = nullptr;
  TShapeLight* light = nullptr;
  QLabel *position = nullptr, *channel = nullptr, *bank = nullptr;
  QPushButton* info = nullptr;
  QLabel *ld = nullptr, *message = nullptr, *plane = nullptr;
  std::array<QLabel*, 9> counts{};  // TBB, EF, PF, ECC, FBB, P0-P3 (kCountLabels)
  int ch = 0, bk = 0;
};

class TRDTDetailForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRDTDetailForm(QWidget* parent = nullptr);
  ~TRDTDetailForm() override;

  // Set by the opening handler before the show.
  QString sToolVersion;
  // The main window's current port (1-based) the next show reads.
  void SetCurrentPort(int port) { currentPort_ = port; }

  // The window data of the last read-out.
  const RdtReadout& Readout() const { return readout_; }
  bool Reading() const { return reading_; }
  // Appends one line to the trace memo.
  void DBGMessage(const QString& text);

  // CE/CH list handlers.
  void BBinfo_AllLun_RBClick();
  void BBinfo_RGClick();

  // Die boxes (RDTDieBoxes.cpp).
  void ShowLunDieInfo(int lun);
  void DiePanelClick(int panel);  // 1-8: Die1_PanelClick .. Die8_PanelClick
  void ShowSortingDetail(int ch, int bk);
  // A die box's panel double-clicked and its info button pressed open the
  // die's log, found by the sender's name; a click on a template label does
  // the same only when its sender is an info button.
  void SR_Sample_Panel00Click(QObject* sender);
  void SR_Sample_BitBtnClick(QObject* sender);
  void SR_Sample_Label100Click(QObject* sender);
  void SR_Return_BtnClick();
  // The die's log view in the part of the page the window shows.
  void PlaceDieLogView();
  const DieBoxControls* DieBox(int ch, int bk) const;
  uint8_t CurrentLun() const { return bCurLun; }
  bool DragReady() const { return bDragReady; }

  // ECC views (RDTEccPage.cpp); `bytes` hold the 8,208 bytes of a scratch area.
  void ShowECCData(const uint8_t* bytes, uint16_t n, int tab);
  void ShowECCTotalData(const uint16_t* bins, uint16_t n, int tab);
  void ShowECC_CompareData(const uint8_t* bytes, uint16_t n, int table);
  TEccGridModel* EccGridModel(int tab) const { return eccModels_[static_cast<size_t>(tab)]; }
  TEccGridModel* HistogramModel(int tab) const { return histogramModels_[static_cast<size_t>(tab)]; }
  TEccGridModel* CompareModel(int table) const { return compareModels_[static_cast<size_t>(table)]; }
  void ECC_Reflash_btn1Click();
  void EccQueryClick(int tab, int query);  // 0 ">", 1 "<", 2 "="
  void ReflashTable_btnClick();
  void LoadTableClick(int table);

  // Flash ID page and UART log (RDTFlashIdPage.cpp).
  void RDTResultPCtrlChange(int index);
  void GetUartLog_btnClick();

 signals:
  // The reader of a show finished and its read-out is rendered; `whole`
  // when it is the drive's whole result.
  void ReadFinished(bool whole);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Construction (RDTDetailPages.cpp).
  void BuildPages();
  void BuildRdtBadPage(QWidget* page);
  void BuildBadBlockInfoPage(QWidget* page);
  void BuildUnusePages();
  void BuildFlashIdPage(QWidget* page);
  void BuildSortingResultPage(QWidget* page);
  void BuildEccPage(QWidget* page);
  void Init_ECCGrid();
  void Init_ECCCompareGrid();
  // The ECC page's 16 channel tabs with their edits and memos, and its 36
  // grid views, made at the window's first show: the program makes the
  // window at every start, most starts never show it, and they cost more
  // than the rest of the window. The compare tab and the models are made
  // with the window.
  void BuildEccTabs();
  void BuildEccGrids();
  void FitToScreen();

  void FormShow();
  void FormClose();
  void ClearOwnedControls();
  void ShowLunPanelsAndRadios();
  void StartReader();
  // The result view and the total light say the read-out is not whole.
  void MarkNotWhole();
  // They do, and a box with what it lacks.
  void ShowNotWhole();
  // Renders the read-out; `finished` when the reader got to its end.
  void RenderReadout(bool finished);
  // The LUN panel of the part's LUN count (2, 4 or 8) yellow, the others
  // silver; another count leaves the panels as they are.
  void MarkLunCountPanel(int luns);
  // How each report list draws a row's sub-items: Factory_View and ALLBB_View
  // show the plane blocks (sub-items 5 to 8) in red, RDT_View also the page
  // and later columns in black.
  SubItemDraw SubItemDrawOf(QTreeWidget* list);
  void Factory_ViewCustomDrawSubItem(QTreeWidgetItem* item, int subItem);
  void RDT_ViewCustomDrawSubItem(QTreeWidgetItem* item, int subItem);
  void RenderEcc();
  void SetPageVisible(QWidget* page, bool visible);
  void FillCeChList(bool factory, int lun);

  // Die boxes (RDTDieBoxes.cpp).
  void BuildDieBoxes();
  void ApplyKeptArrangement();
  void KeepArrangementAndFreeBoxes();
  DieBoxControls MakeDieBox(int ch, int bk, int tag);
  void PlaceBox(DieBoxControls& box, int slot);
  DieBoxControls* BoxOfSender(QObject* sender);
  void SetBoxTag(DieBoxControls& box, int tag);
  int BoxTag(const DieBoxControls& box) const;
  bool DieBoxMouse(QObject* watched, QEvent* event);
  // A die box's double click opens the die's log; press, move and release
  // drag the box to another slot.
  void SR_GB_00Click(QObject* sender);
  void SR_GB_00MouseDown(DieBoxControls& box, QPoint pos);
  void SR_GB_00MouseMove(DieBoxControls& box, QPoint pos);
  void SR_GB_00MouseUp();
  std::map<int, int> BoxTags() const;

  void ShowFlashIds();

  int currentPort_ = 1;  // 1-based
  int port_ = 0;         // 0-based port of the last show
  RdtReadout readout_;
  std::unique_ptr<RdtReadControl> readControl_;
  bool reading_ = false;
  bool closeAfterRead_ = false;
  bool showingFlashIds_ = false;

 public:
  // Controls the handlers and tests reach by name are also kept here.
  QScrollArea* SR_ScrollBox = nullptr;
  QTabWidget* RDTResultPCtrl = nullptr;
  QWidget *RDTBad_Sheet = nullptr, *FactoryBad_TabSheet = nullptr, *RDTDetail_TabSheet = nullptr,
          *FlashID_TabSheet = nullptr, *SortingResult_TabSheet = nullptr, *ECCInfo_TabSheet = nullptr,
          *ALLBBTable_TabSheet = nullptr, *TestReault_TabSheet = nullptr, *ECCInfo_TabSheet_new = nullptr;
  QTreeWidget *RDT_View = nullptr, *Factory_View = nullptr, *ALLBB_View = nullptr, *BB_infoView = nullptr,
              *FlashID_View = nullptr;
  TLabeledEdit* RDT_Result_View = nullptr;
  std::array<QRadioButton*, 8> BBinfo_Lun_RB{};
  QRadioButton* BBinfo_AllLun_RB = nullptr;
  TRadioGroup* BBinfo_RG = nullptr;
  QPlainTextEdit *RRT_Memo = nullptr, *SR_Detail_Memo = nullptr;
  QGroupBox *Multi_LUN_GB = nullptr, *GetUartLog_GP = nullptr;
  std::array<QFrame*, 8> DiePanels{};
  QFrame* SR_Title_Panel = nullptr;
  QLabel* SR_Title_Label = nullptr;
  QPushButton* SR_Return_Btn = nullptr;
  QWidget* All_Boxes = nullptr;  // the content of All_ScrollBox
  QCheckBox *Fixed_location_CBox = nullptr, *Save_location_CBox = nullptr;
  TLabeledEdit *UartLog_CH = nullptr, *UartLog_BK = nullptr, *UartLog_BLK = nullptr, *DiffVR_LE = nullptr;
  QProgressBar* ReadProgress = nullptr;

 private:
  // Die boxes, index CH x 8 + BK.
  std::array<std::unique_ptr<DieBoxControls>, 32> boxes_;
  uint8_t bCurLun = 0;
  bool bDragReady = true, bDragging = false;
  uint16_t wDragX = 0, wDragY = 0, wDragLeft = 0, wDragTop = 0, wOrgLeft = 0, wOrgTop = 0;
  int nOrgTag = 0;
  uint8_t bDragCH = 0, bDragBK = 0;

  // ECC views.
  std::array<QWidget*, kRdtEccTabs> eccTabs_{};
  std::array<TEccGridModel*, kRdtEccTabs> eccModels_{}, histogramModels_{};
  std::array<QTableView*, kRdtEccTabs> eccGrids_{}, histogramGrids_{};
  std::array<TLabeledEdit*, kRdtEccTabs> maxEbEdits_{}, maxEbcEdits_{};
  std::array<QPlainTextEdit*, kRdtEccTabs> eccMemos_{};
  std::array<std::array<TLabeledEdit*, 3>, kRdtEccTabs> queryEdits_{};
  std::array<TEccGridModel*, 2> compareModels_{};
  std::array<QTableView*, 2> compareGrids_{};
  QWidget* compareTab_ = nullptr;
  std::array<TLabeledEdit*, 2> fileNameEdits_{};
  QTabWidget* PageControl1 = nullptr;
  TLabeledEdit* ErrorBitTh_Edit1 = nullptr;
  std::string sCompareTable1, sCompareTable2;
};

// The box of a read-out that is not the drive's whole result: what the
// window says of it, then what is missing (the first few lines).
std::string NotWholeText(const std::vector<std::string>& missing);

// Opens the RDT detail window for `port` (1-based, as the main window's
// current port) modally; it reads and shows that drive's sorting result.
void ShowRDTDetailForm(TMainForm& main, int port);
// The same with the tool version the caption names.
void ShowRDTDetailForm(TMainForm& main, int port, const QString& toolVersion);
