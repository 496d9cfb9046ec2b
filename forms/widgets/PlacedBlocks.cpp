#include "forms/widgets/PlacedBlocks.h"

#include <QGroupBox>
#include <QHash>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "forms/widgets/SettingsView.h"

namespace {

constexpr int kMargin = 6;
// Room a group's frame needs beside its caption.
constexpr int kTitleRoom = 24;

bool ExplicitlyHidden(const QWidget* w) { return w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide); }

bool IsTabStop(const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy(); }

// Tab walks `blocks` in the order given, each block's stops in the order
// they had. A control made for a block before the block itself (and moved
// into it) would otherwise come where it was made, ahead of other blocks.
// The blocks' stops are known from their own trees; the window's focus
// chain is walked from the page only until each is met, so a page costs
// what its own controls do, not what the whole window holds.
void ChainInOrder(QWidget* page, const std::vector<QWidget*>& blocks) {
  QHash<const QWidget*, int> blockOf;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const int index = static_cast<int>(b);
    // The first block that holds a stop keeps it.
    auto add = [&blockOf, index](const QWidget* w) {
      if (IsTabStop(w) && !blockOf.contains(w)) blockOf.insert(w, index);
    };
    add(blocks[b]);
    for (const QWidget* w : blocks[b]->findChildren<QWidget*>()) add(w);
  }
  std::vector<std::vector<QWidget*>> stops(blocks.size());
  qsizetype left = blockOf.size();
  for (QWidget* w = page->nextInFocusChain(); left > 0 && w && w != page; w = w->nextInFocusChain())
    if (const auto in = blockOf.constFind(w); in != blockOf.cend()) {
      stops[static_cast<size_t>(in.value())].push_back(w);
      --left;
    }
  QWidget* previous = nullptr;
  for (const std::vector<QWidget*>& block : stops)
    for (QWidget* stop : block) {
      if (previous) QWidget::setTabOrder(previous, stop);
      previous = stop;
    }
}

}  // namespace

QSize PlacedExtent(const QWidget* block, bool shownOnly) {
  int right = 0, bottom = 0;
  for (const QObject* child : block->children()) {
    auto* w = qobject_cast<const QWidget*>(child);
    if (!w || w->isWindow() || (shownOnly && ExplicitlyHidden(w))) continue;
    right = std::max(right, w->geometry().right() + 1);
    bottom = std::max(bottom, w->geometry().bottom() + 1);
  }
  return {right + kMargin, bottom + kMargin};
}

void FitToPlacedControls(QWidget* block) {
  if (block->layout()) return;
  // Radio groups place their items at a width of their own; other inner
  // groups keep the places and sizes they were given (the LUN grid).
  for (QObject* child : block->children())
    if (auto* radios = qobject_cast<TRadioGroup*>(child)) FitToPlacedControls(radios);
  QSize need = PlacedExtent(block);
  if (auto* group = qobject_cast<QGroupBox*>(block))
    need.setWidth(std::max(need.width(), group->fontMetrics().horizontalAdvance(group->title()) + kTitleRoom));
  block->setMinimumSize(need);
  block->resize(need);
}

void LayOutInColumns(QWidget* page, const std::vector<std::vector<QWidget*>>& columns, const std::vector<QWidget*>& below) {
  auto* rows = new QVBoxLayout(page);
  rows->setContentsMargins(4, 4, 4, 4);
  auto* row = new QHBoxLayout;
  rows->addLayout(row);
  std::vector<QWidget*> read;  // the blocks as the eye reads them
  auto add = [&read](QBoxLayout* layout, QWidget* block) {
    if (!block) return;
    FitToPlacedControls(block);
    layout->addWidget(block, 0, Qt::AlignLeft | Qt::AlignTop);
    read.push_back(block);
  };
  for (const std::vector<QWidget*>& blocks : columns) {
    auto* column = new QVBoxLayout;
    for (QWidget* block : blocks) add(column, block);
    column->addStretch(1);
    row->addLayout(column);
  }
  row->addStretch(1);
  for (QWidget* block : below) add(rows, block);
  rows->addStretch(1);
  ChainInOrder(page, read);
}
