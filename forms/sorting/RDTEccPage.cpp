// The "ECC Info." page: 16 tabs of block grid, histogram and error-bit
// queries, and the compare tab of two .raw tables. The grids are table
// views over TEccGridModel; the rules are results/RDTEccView.
#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <algorithm>
#include <span>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include "base/Logger.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/sorting/RDTDetailForm.h"
#include "forms/sorting/RDTEccModels.h"
#include "platform/DialogService.h"
#include "platform/ProgramFolder.h"
#include "results/RDTEccView.h"
#include "settings/RDTParam.h"

namespace {

// The grids' sizes: row height, column width.
struct GridSizes {
  int rowHeight, columnWidth;
};
// Height comes first: a block cell is 18 high and 30 wide, and GridColumns treats the width as a
// minimum.
constexpr GridSizes kBlockGrid{18, 30}, kHistogramGrid{24, 31};

// The widest of `digits` in the font: '#' and 'H' of a text shape become it.
QChar WidestOf(const QFontMetrics& metrics, QStringView digits) {
  QChar widest = digits.front();
  for (QChar c : digits)
    if (metrics.horizontalAdvance(c) > metrics.horizontalAdvance(widest)) widest = c;
  return widest;
}

// Each column as wide as the sizes give, or as the widest text it holds
// needs with the cell's margins and grid line. The texts are measured by
// their shapes, every digit the font's widest, so no cell is read: a grid
// of 8,192 blocks costs the same 17 columns as an empty one. The widths
// follow every refill of the model and the font the grid is drawn with.
class GridColumns final : public QObject {
 public:
  // The view is the QObject parent, so this object dies with it and whoever creates it need not
  // keep a pointer. Fixed sections can't be dragged by the operator, while resizeSection in Fit
  // still works on them.
  GridColumns(QTableView* view, TEccGridModel* model, GridSizes sizes)
      : QObject(view), view_(view), model_(model), sizes_(sizes) {
    view->verticalHeader()->setDefaultSectionSize(sizes.rowHeight);
    QHeaderView* columns = view->horizontalHeader();
    columns->setDefaultSectionSize(sizes.columnWidth);
    // Without this the style's own minimum could override a narrower width that Fit asks for.
    columns->setMinimumSectionSize(sizes.columnWidth);
    columns->setSectionResizeMode(QHeaderView::Fixed);
    connect(model, &QAbstractItemModel::modelReset, this, [this] { Fit(); });
    view->installEventFilter(this);
    // The model may already hold data when its view is made, and no reset would follow to size the
    // columns.
    Fit();
  }

 private:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == view_ && event->type() == QEvent::FontChange) Fit();
    return false;
  }

  // Starts each column from the configured width again, so a column shrinks back after a refill
  // with shorter texts. If 8 is the widest decimal digit and D the widest hex digit, "###" is
  // measured as "888" and "0x000HH0" as "0x000DD0".
  void Fit() {
    const QFontMetrics metrics(view_->font());
    const QChar decimal = WidestOf(metrics, u"0123456789"), hex = WidestOf(metrics, u"0123456789ABCDEF");
    // The style's margin plus 1 on both sides, and 1 more for the grid line: a style margin of 2
    // gives 2 * (2 + 1) + 1 = 7 pixels.
    const int margin = 2 * (view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1) + 1;
    for (int column = 0; column < model_->columnCount(); ++column) {
      int width = sizes_.columnWidth;
      // `text` is a copy because replace() edits in place. '#' turns into a decimal digit, so it
      // can't produce a new 'H' for the second replacement.
      for (QString text : model_->TextShapes(column))
        width = std::max(width, metrics.horizontalAdvance(text.replace('#', decimal).replace('H', hex)) + margin);
      view_->horizontalHeader()->resizeSection(column, width);
    }
  }

  QTableView* view_;
  TEccGridModel* model_;
  GridSizes sizes_;
};

// Builds a view without editing over a model that stays the caller's, as setModel takes no
// ownership. The headers are hidden because the labels are ordinary cells, yet the hidden headers'
// section sizes still set the cell sizes.
QTableView* Grid(QWidget* parent, const QString& name, TEccGridModel* model, QRect geometry, const GridSizes& sizes) {
  auto* view = new QTableView(parent);
  view->setObjectName(name);
  view->setModel(model);
  view->setGeometry(geometry);
  view->horizontalHeader()->hide();
  view->verticalHeader()->hide();
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setTabKeyNavigation(false);  // Tab leaves the grid; the arrow keys move in it
  // Comes after setModel, because the header has no sections to resize until the view has a model.
  new GridColumns(view, model, sizes);
  return view;
}

TLabeledEdit* EccEdit(QWidget* parent, const QString& name, const char* caption, int x, int y, bool readOnly) {
  auto* edit = new TLabeledEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(x, y, 70, 21);
  edit->SetLabelText(caption);
  edit->setReadOnly(readOnly);
  return edit;
}

// A number the operator typed, as a byte (modulo 256); a text that is no
// number is told and gives nothing.
std::optional<uint8_t> EditByte(const TLabeledEdit* edit) {
  const std::string text = edit->text().toStdString();
  const auto value = ParseEditInteger(text);
  if (!value) {
    platform::ShowError(NotAnIntegerMessage(text));
    return std::nullopt;
  }
  // The cast keeps the low 8 bits: 300 becomes 44.
  return static_cast<uint8_t>(*value);
}

// The edits right of their captions, which stand clear of the block grid.
constexpr int kQueryEditLeft = 812;
// This array and the three below share one index, 0 to 2, which EccQueryClick also casts to
// EccQuery, so their order and the enumerators' must agree.
constexpr const char* kQueryEdits[3] = {"EB_greater_Edit", "EB_less_Edit", "EB_equal_Edit"};
constexpr const char* kQueryCaptions[3] = {"Error Bit Greater then (>) ", "Error Bit Less then (<) ",
                                           "Error Bit Equal to (=) "};
constexpr const char* kQueryButtons[3] = {"Set(>)", "Set(<)", "Set(=)"};
constexpr const char* kQueryButtonNames[3] = {"EB_greater_btn", "EB_less_btn", "EB_equal_btn"};

}  // namespace

// First stage of the page: it makes the models and the compare tab, while BuildEccTabs and
// BuildEccGrids add the ECC tabs and the views later. As the models exist from here on, data can
// be set before there is a view to show it.
void TRDTDetailForm::BuildEccPage(QWidget* page) {
  PageControl1 = new QTabWidget(page);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setGeometry(2, 2, 1175, 705);
  for (int t = 0; t < kRdtEccTabs; ++t) {
    const auto i = static_cast<size_t>(t);
    eccModels_[i] = new TEccGridModel(TEccGridModel::Kind::Block, this);
    eccModels_[i]->SetThreshold([] { return AP_RDT_Param.ErrorBit_TH; });
    histogramModels_[i] = new TEccGridModel(TEccGridModel::Kind::Histogram, this);
  }

  auto* compare = new QWidget;
  compareTab_ = compare;
  compare->setObjectName("CompareTable");
  // Added first, but BuildEccTabs inserts its tabs from position 0 upwards, which pushes this one
  // to the end.
  PageControl1->addTab(compare, "CompareTable");
  for (int i = 0; i < 2; ++i) {
    compareModels_[static_cast<size_t>(i)] = new TEccGridModel(TEccGridModel::Kind::Compare, this);
    auto* load = new QPushButton(i == 0 ? "Load comapre table 1" : "Load comapre table 2", compare);
    load->setObjectName(i == 0 ? "LoadTable1_btn" : "LoadTable2_btn");
    load->setGeometry(4 + i * 580, 4, 150, 24);
    ConnectGuarded(load, &QPushButton::clicked, this, [this, i] { LoadTableClick(i); });
    fileNameEdits_[static_cast<size_t>(i)] =
        EccEdit(compare, i == 0 ? "filename1_LE" : "filename2_LE", "", 160 + i * 580, 6, true);
    fileNameEdits_[static_cast<size_t>(i)]->resize(250, 21);
  }
  // Reads DiffVR_LE, which is assigned only further down; SetPartner just stores the function, and
  // it must not be called before then. A text that is no number gives no range and no message, as
  // this runs while cells are drawn.
  auto range = [this]() -> std::optional<uint8_t> {
    const auto v = ParseEditInteger(DiffVR_LE->text().toStdString());
    return v ? std::optional<uint8_t>(static_cast<uint8_t>(*v)) : std::nullopt;
  };
  compareModels_[0]->SetPartner(compareModels_[1], range);
  compareModels_[1]->SetPartner(compareModels_[0], range);
  DiffVR_LE = EccEdit(compare, "DiffVR_LE", "Diff value range", 120, 32, false);
  auto* refresh = new QPushButton("Reflash", compare);
  refresh->setObjectName("ReflashTable_btn");
  refresh->setGeometry(200, 32, 70, 22);
  ConnectGuarded(refresh, &QPushButton::clicked, this, [this] { ReflashTable_btnClick(); });
}

// Makes the ECC tabs on first need. The test of the first tab turns later calls into no-ops, so a
// caller can run it each time before touching the tabs' edits.
void TRDTDetailForm::BuildEccTabs() {
  if (eccTabs_[0]) return;
  for (int t = 0; t < kRdtEccTabs; ++t) {
    const auto i = static_cast<size_t>(t);
    auto* tab = new QWidget;
    tab->setObjectName(QString("ECC_TabSheet%1").arg(t + 1));
    tab->setProperty("Tag", t);
    // The position equals the tab's number t, and RenderEcc uses the same t to set the caption.
    PageControl1->insertTab(t, tab, QString("TabSheet%1").arg(t + 1));
    eccTabs_[i] = tab;
    maxEbEdits_[i] = EccEdit(tab, QString("MaxEB_edit%1").arg(t + 1), "Max Error Bit ", kQueryEditLeft, 432, true);
    maxEbcEdits_[i] = EccEdit(tab, QString("MaxEBC_edit%1").arg(t + 1), "Max Error Bit Count ", kQueryEditLeft, 458, true);
    // One row per query, 26 apart: the edits stand at y 490, 516 and 542, each with its button's
    // left edge 74 to the right of its own.
    for (int q = 0; q < 3; ++q) {
      queryEdits_[i][static_cast<size_t>(q)] =
          EccEdit(tab, QString("%1%2").arg(kQueryEdits[q]).arg(t + 1), kQueryCaptions[q], kQueryEditLeft, 490 + q * 26, false);
      auto* button = new QPushButton(kQueryButtons[q], tab);
      button->setObjectName(QString("%1%2").arg(kQueryButtonNames[q]).arg(t + 1));
      button->setProperty("Tag", t);
      button->setGeometry(kQueryEditLeft + 74, 490 + q * 26, 60, 22);
      ConnectGuarded(button, &QPushButton::clicked, this, [this, t, q] { EccQueryClick(t, q); });
    }
    eccMemos_[i] = new QPlainTextEdit(tab);
    eccMemos_[i]->setObjectName(QString("ECC_Memo%1").arg(t + 1));
    eccMemos_[i]->setGeometry(650, 570, 520, 100);
    eccMemos_[i]->setReadOnly(true);
  }
  ErrorBitTh_Edit1 = EccEdit(eccTabs_[0], "ErrorBitTh_Edit1", "ErrorBit Th ", 1000, 432, false);
  auto* reflash = new QPushButton("Reflash", eccTabs_[0]);
  reflash->setObjectName("ECC_Reflash_btn1");
  reflash->setGeometry(1080, 432, 70, 22);
  ConnectGuarded(reflash, &QPushButton::clicked, this, [this] { ECC_Reflash_btn1Click(); });
}

// Makes the views once, over models that may already be filled. BuildEccTabs must have run,
// because its tabs are the views' parents; a view without a parent would open as a window of its
// own.
void TRDTDetailForm::BuildEccGrids() {
  if (compareGrids_[0]) return;
  for (int t = 0; t < kRdtEccTabs; ++t) {
    const auto i = static_cast<size_t>(t);
    eccGrids_[i] = Grid(eccTabs_[i], QString("ECCGrid%1").arg(t + 1), eccModels_[i], QRect(4, 4, 640, 660), kBlockGrid);
    histogramGrids_[i] = Grid(eccTabs_[i], QString("TotalECC_Grid%1").arg(t + 1), histogramModels_[i],
                              QRect(650, 4, 520, 420), kHistogramGrid);
  }
  for (size_t i = 0; i < 2; ++i)
    compareGrids_[i] = Grid(compareTab_, i == 0 ? "Compare_table1_SG" : "Compare_table2_SG", compareModels_[i],
                            QRect(4 + static_cast<int>(i) * 580, 60, 570, 610), kBlockGrid);
  // Made while the window shows: each is shown with its page.
  for (auto* views : {&eccGrids_, &histogramGrids_})
    for (QTableView* view : *views) view->show();
  for (QTableView* view : compareGrids_) view->show();
}

void TRDTDetailForm::Init_ECCGrid() {
  for (int t = 0; t < kRdtEccTabs; ++t) {
    const auto i = static_cast<size_t>(t);
    eccModels_[i]->Init();
    histogramModels_[i]->Init();
  }
}

void TRDTDetailForm::Init_ECCCompareGrid() {
  for (size_t i = 0; i < 2; ++i) {
    compareModels_[i]->Init();
  }
}

namespace {
// The bytes a block grid shows for n blocks: one row past n read from
// `bytes` as given (padded with 0 past its end).
std::vector<uint8_t> GridBytes(std::span<const uint8_t> bytes, uint16_t n) {
  std::vector<uint8_t> cells(size_t{EccGridRows(n)} * 16, 0);
  std::copy_n(bytes.begin(), std::min(bytes.size(), cells.size()), cells.begin());
  return cells;
}
}  // namespace

// `bytes` must have kRdtEccScratchBytes readable bytes however small n is, because the span is
// built with that fixed length. A tab number out of range is ignored.
void TRDTDetailForm::ShowECCData(const uint8_t* bytes, uint16_t n, int tab) {
  if (tab < 0 || tab >= kRdtEccTabs) return;
  const auto cells = GridBytes({bytes, kRdtEccScratchBytes}, n);
  eccModels_[static_cast<size_t>(tab)]->SetBlocks(cells.data(), n);
}

void TRDTDetailForm::ShowECCTotalData(const uint16_t* bins, uint16_t n, int tab) {
  if (tab < 0 || tab >= kRdtEccTabs) return;
  // `bins` must hold at least min(n, 256) entries; the cap keeps the grid to 16 rows of 16 bins.
  histogramModels_[static_cast<size_t>(tab)]->SetBins(bins, std::min<uint16_t>(n, 256));
}

void TRDTDetailForm::ShowECC_CompareData(const uint8_t* bytes, uint16_t n, int table) {
  if (table < 0 || table > 1) return;
  const auto cells = GridBytes({bytes, kRdtEccScratchBytes}, n);
  compareModels_[static_cast<size_t>(table)]->SetBlocks(cells.data(), n);
}

// Brings the read-out's ECC part to the page: the filled tabs first, then the threshold and, on
// demand, cleared compare tables. It builds the tabs before anything else because it writes to
// their edits.
void TRDTDetailForm::RenderEcc() {
  BuildEccTabs();
  const RdtEccStat& stat = readout_.eccStat;
  for (int t = 0; t < kRdtEccTabs; ++t) {
    const RdtEccTab& tab = stat.tabs[static_cast<size_t>(t)];
    // A tab the read-out didn't fill keeps what it showed before.
    if (!tab.filled) continue;
    // Only the die's own blocks go over the 250 filler: the reader presets
    // the whole tab, and its bytes past the die's last block are no block's.
    const uint16_t shown = std::min<uint16_t>(tab.shown, kRdtMaxBlocks);
    std::vector<uint8_t> scratch(kRdtEccScratchBytes, kEccNoBlock);
    std::copy_n(tab.blocks.begin(), std::min<size_t>(tab.blocks.size(), shown), scratch.begin());
    ShowECCData(scratch.data(), shown, t);
    ShowECCTotalData(tab.bins.data(), 256, t);
    maxEbEdits_[static_cast<size_t>(t)]->setText(QString::asprintf("0x%02X", tab.maxErrorBit));
    maxEbcEdits_[static_cast<size_t>(t)]->setText(QString::asprintf("0x%02X", tab.mostFrequentBin));
    PageControl1->setTabText(t, ByteText(tab.caption));
    SetPageVisible(eccTabs_[static_cast<size_t>(t)], true);
  }
  ErrorBitTh_Edit1->setText(QString::number(AP_RDT_Param.ErrorBit_TH));
  // The count doubles as the switch: 0 leaves the compare tables as they are, another value shows
  // that many blocks as 0.
  if (readout_.compareClearBlocks) {
    const std::vector<uint8_t> zeros(kRdtEccScratchBytes, 0);
    for (int i = 0; i < 2; ++i) ShowECC_CompareData(zeros.data(), readout_.compareClearBlocks, i);
  }
}

void TRDTDetailForm::ECC_Reflash_btn1Click() {
  BuildEccTabs();
  const auto value = EditByte(ErrorBitTh_Edit1);
  if (!value) return;
  // The block models ask for this setting when they draw, so storing it and repainting is enough.
  // A text that is no number has returned above and left it unchanged.
  AP_RDT_Param.ErrorBit_TH = *value;
  for (TEccGridModel* model : eccModels_) model->Repaint();
}

// Counts from the tab's histogram bins, not from the grid's cells, and appends the answer to that
// tab's memo, so earlier answers stay there.
void TRDTDetailForm::EccQueryClick(int tab, int query) {
  if (tab < 0 || tab >= kRdtEccTabs || query < 0 || query > 2) return;
  BuildEccTabs();
  const auto t = static_cast<size_t>(tab);
  const auto value = EditByte(queryEdits_[t][static_cast<size_t>(query)]);
  if (!value) return;
  const auto kind = static_cast<EccQuery>(query);
  const uint16_t count = EccQueryCount(readout_.eccStat.tabs[t].bins, kind, *value);
  // Trailing line ends and spaces are cut below because appendPlainText starts a new paragraph
  // itself, and they would leave blank lines between the answers.
  std::string line = EccQueryLine(kind, *value, count, RdtBlocksPerDie());
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  eccMemos_[t]->appendPlainText(ByteText(line));
}

// Checks the text here so that a bad one is reported once per click; the drawing code parses it
// again for itself and stays silent.
void TRDTDetailForm::ReflashTable_btnClick() {
  if (!ParseEditInteger(DiffVR_LE->text().toStdString())) {
    platform::ShowError(NotAnIntegerMessage(DiffVR_LE->text().toStdString()));
    return;
  }
  for (TEccGridModel* model : compareModels_) model->Repaint();
}

void TRDTDetailForm::LoadTableClick(int table) {
  const uint32_t n = std::min<uint32_t>(RdtBlocksPerDie(), kRdtMaxBlocks);
  const std::string folder = platform::ProgramFolder().string();
  const auto chosen = platform::Dialogs().AskOpenFile("Open", folder, "RAW file (*.raw)");
  if (!chosen) return;
  std::string& kept = table == 0 ? sCompareTable1 : sCompareTable2;
  kept = *chosen;
  fileNameEdits_[static_cast<size_t>(table)]->setText(
      QString::fromStdString(std::filesystem::path(*chosen).filename().string()));
  MptDbgPrint(table == 0 ? "sCompareTable1 = %s \n " : "sCompareTable2 = %s \n ", chosen->c_str());
  const auto bytes = ReadCompareFile(*chosen, n);
  // A file that can't be read leaves the table's cells as they were and is noted only through the
  // debug print.
  if (!bytes) {
    MptDbgPrint("######### - Can't open Raw!\n");
    return;
  }
  ShowECC_CompareData(bytes->data(), static_cast<uint16_t>(n), table);
}
