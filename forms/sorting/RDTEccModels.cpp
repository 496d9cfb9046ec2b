/*
 * Feeds Qt table views with ECC figures laid out 16 to a row, with row 0 and column 0 as
 * hexadecimal labels. SetBlocks and SetBins copy their input into one flat array inside a model
 * reset, and -1 marks a cell without a value. The view's requests arrive in data(), which draws on
 * Label for the edges and on Value and Colour for the rest. A compare grid also looks up the same
 * cell in its partner model to decide its colours.
 */
#include "forms/sorting/RDTEccModels.h"

#include <algorithm>

#include "forms/sorting/RDTWidgets.h"
#include "results/RDTEccView.h"

namespace {
// One label column and 16 value columns; the row counts below include the label row too.
constexpr int kColumns = 17;
constexpr int kBlockGridRows = 100;
constexpr int kHistogramRows = 17;
}  // namespace

TEccGridModel::TEccGridModel(Kind kind, QObject* parent) : QAbstractTableModel(parent), kind_(kind) { Init(); }

void TEccGridModel::Init() {
  beginResetModel();
  rows_ = kind_ == Kind::Histogram ? kHistogramRows : kBlockGridRows;
  // Label cells are not stored: 17 rows hold 16 * 16 = 256 values. The -1 fill shows as empty
  // cells until figures arrive.
  values_.assign(static_cast<size_t>(rows_ - 1) * 16, -1);
  endResetModel();
}

// n only sets the number of rows. Whole rows are read, so bytes must cover (rows_ - 1) * 16
// entries.
void TEccGridModel::SetBlocks(const uint8_t* bytes, uint16_t n) {
  beginResetModel();
  rows_ = EccGridRows(n);
  values_.assign(static_cast<size_t>(rows_ - 1) * 16, 0);
  for (size_t i = 0; i < values_.size(); ++i) values_[i] = bytes[i];
  endResetModel();
}

void TEccGridModel::SetBins(const uint16_t* bins, uint16_t n) {
  beginResetModel();
  rows_ = EccHistogramRows(n);
  values_.assign(static_cast<size_t>(rows_ > 0 ? rows_ - 1 : 0) * 16, 0);
  // Cells past n keep their 0: with 3 rows and n 20, cells 20 to 31 stay 0.
  for (size_t i = 0; i < values_.size() && i < n; ++i) values_[i] = bins[i];
  endResetModel();
}

// Colours are worked out when a cell is painted, so a new threshold, range or partner value shows
// after this call, without a reset. With no rows there is no valid last index to report.
void TEccGridModel::Repaint() {
  if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, kColumns - 1));
}

std::optional<int> TEccGridModel::Value(int row, int column) const {
  if (row < 1 || column < 1 || row >= rows_ || column >= kColumns) return std::nullopt;
  // Row 2, column 3 reads entry 1 * 16 + 2 = 18.
  const int v = values_[static_cast<size_t>(row - 1) * 16 + static_cast<size_t>(column - 1)];
  if (v < 0) return std::nullopt;
  return v;
}

QStringList TEccGridModel::TextShapes(int column) const {
  const bool histogram = kind_ == Kind::Histogram;
  if (column == 0) {
    // The row labels count in steps of 16: their last digit is 0, and so are
    // the digits above the highest label's.
    int digits = 1;
    // With 100 rows the highest label is 16 * 98 = 0x620, three digits, which gives "0x000HH0".
    for (int v = 16 * std::max(rows_ - 2, 0); v >= 16; v /= 16) ++digits;
    const int places = histogram ? 2 : 6;
    const QString label = QString(std::max(places - digits, 0), '0') + QString(digits - 1, 'H') + '0';
    return {histogram ? "(h)" : "Offset (h)", histogram ? label : "0x" + label};
  }
  int widest = 0;
  // Steps down one column; a widest value of 255 gives "###", and blank cells count as 0.
  for (size_t i = static_cast<size_t>(column - 1); i < values_.size(); i += 16) widest = std::max(widest, values_[i]);
  return {"H", QString(QString::number(widest).size(), '#')};
}

int TEccGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int TEccGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QString TEccGridModel::Label(int row, int column) const {
  const bool histogram = kind_ == Kind::Histogram;
  if (row == 0 && column == 0) return histogram ? "(h)" : "Offset (h)";
  if (row == 0) return QString::asprintf("%X", column - 1);
  // Row and column labels add up to the entry's index: row 3, column 11 reads 0x000020 and A,
  // entry 0x2A.
  return histogram ? QString::asprintf("%02X", 16 * (row - 1)) : QString::asprintf("0x%06X", 16 * (row - 1));
}

QVariant TEccGridModel::Colour(int row, int column, bool background) const {
  const auto v = Value(row, column);
  if (!v) return {};
  CellColours colours;
  switch (kind_) {
    case Kind::Block: colours = EccCellColours(static_cast<uint8_t>(*v), threshold_ ? threshold_() : 100); break;
    case Kind::Histogram: colours = HistogramCellColours(static_cast<uint32_t>(*v)); break;
    case Kind::Compare: {
      const auto other = partner_ ? partner_->Value(row, column) : std::nullopt;
      const auto range = range_ ? range_() : std::nullopt;
      // Without a partner value or a range the cell keeps its default colours.
      if (other && range && CompareCellsDiffer(static_cast<uint8_t>(*v), static_cast<uint8_t>(*other), *range))
        colours = {RdtColour::White, RdtColour::Red};
      break;
    }
  }
  const QColor colour = ToQColor(background ? colours.back : colours.text);
  // An empty variant leaves the colour to the view.
  return colour.isValid() ? QVariant(colour) : QVariant();
}

QVariant TEccGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = index.row(), column = index.column();
  const bool label = row == 0 || column == 0;
  switch (role) {
    case Qt::DisplayRole: {
      if (label) return Label(row, column);
      const auto v = Value(row, column);
      return v ? QVariant(QString::number(*v)) : QVariant(QString());
    }
    case Qt::BackgroundRole:
      if (label) return QColor(0xF0, 0xF0, 0xF0);  // the fixed cells
      return Colour(row, column, true);
    case Qt::ForegroundRole: return label ? QVariant() : Colour(row, column, false);
    case Qt::TextAlignmentRole: return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
  }
}
