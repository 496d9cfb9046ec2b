#pragma once
// The ten bin colour swatches of the SORT page's "Sorting Bin Level" group
// ("Panel1" to "Panel10"): each shows its bin's colour and a click recolours
// it through the colour dialog. The earlier edition has none.
class QFrame;
class QWidget;
class TMainForm;

// The swatch of bin `bin` (1-10) in the group, its click wired; null in the
// earlier edition.
QFrame* MakeBinSwatch(TMainForm& form, QWidget* group, int bin);
// The earlier edition's bin levels: five of them, and its own caption of
// the bin class box.
void ShowEditionBinLevels(TMainForm& form);
// The click on swatch `bin` (1-10): the colour dialog, then the swatch
// takes its colour, the colour last confirmed after a Cancel. No port
// panel is redrawn.
void BinColorClicked(TMainForm& form, int bin);
