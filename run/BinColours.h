#pragma once
// The colours of the ten sorting bins, as the bin colour swatches of the
// settings window show them. Only the swatches hold them (no settings file
// does): every start begins with the same ten colours. UI thread only.
#include <cstdint>

#include "run/VclColour.h"

inline constexpr int kBinColourCount = 10;

// The colour of swatch `bin` (1..10); clYellow for any other number.
TColor BinSwatchColour(int bin);
// A swatch changed by the operator; numbers outside 1..10 change nothing.
void SetBinSwatchColour(int bin, TColor colour);
// Every swatch back to its colour at start.
void ResetBinSwatchColours();
