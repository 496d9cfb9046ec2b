#pragma once
// Pages built from blocks: group boxes and panels whose own controls keep
// the places they were given. The page's layout puts the blocks in
// columns, each block as big as its controls need, so nothing is cut and
// the page's scroll area knows how much room the page wants.
#include <QSize>
#include <vector>

class QWidget;

// The room the block's controls take, with a small margin at the right and
// bottom; hidden ones count too unless `shownOnly` (the window's rules may
// show them later).
QSize PlacedExtent(const QWidget* block, bool shownOnly = false);
// Sizes the block and, first, every radio group inside it to the room their
// controls and caption take.
void FitToPlacedControls(QWidget* block);
// Lays the blocks out in columns, left to right, each column top down, and
// the blocks `below` under all columns; a null block is skipped. Tab goes
// through the blocks in that order, as the eye reads them. The page must
// have no layout yet.
void LayOutInColumns(QWidget* page, const std::vector<std::vector<QWidget*>>& columns,
                     const std::vector<QWidget*>& below = {});
