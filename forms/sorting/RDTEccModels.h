#pragma once
// The grids of the ECC views as table models: row 0 and column 0 hold the
// labels, the other cells the block bytes or histogram counts; the colour
// roles carry the drawing rules (results/RDTEccView).
#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class TEccGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum class Kind { Block, Histogram, Compare };
  TEccGridModel(Kind kind, QObject* parent);

  // The set-up: the grid's labels and empty data cells.
  void Init();
  // n block bytes, 16 per row; the cells past n show the bytes that follow.
  void SetBlocks(const uint8_t* bytes, uint16_t n);
  // n histogram bins, 16 per row.
  void SetBins(const uint16_t* bins, uint16_t n);
  // Block grids: the error-bit threshold at drawing time.
  void SetThreshold(std::function<uint8_t()> threshold) { threshold_ = std::move(threshold); }
  // Compare tables: the other table and the range at drawing time.
  void SetPartner(TEccGridModel* partner, std::function<std::optional<uint8_t>()> range) {
    partner_ = partner, range_ = std::move(range);
  }
  // Draws every cell again (a changed threshold or range).
  void Repaint();
  // The number in a data cell; nothing for a label or an empty cell.
  std::optional<int> Value(int row, int column) const;
  // The shapes of the texts a column holds now: '#' stands for any decimal
  // digit, 'H' for any hex digit ("0x000HH0", "###"). Sizes the column
  // without reading its cells.
  QStringList TextShapes(int column) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QString Label(int row, int column) const;
  QVariant Colour(int row, int column, bool background) const;

  Kind kind_;
  int rows_ = 0;
  std::vector<int> values_;  // (rows - 1) x 16, -1 for an empty cell
  std::function<uint8_t()> threshold_;
  TEccGridModel* partner_ = nullptr;
  std::function<std::optional<uint8_t>()> range_;
};
