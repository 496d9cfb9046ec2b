#pragma once
// The colours of the ten sorting bins, as the bin colour swatches of the
// settings window show them. Only the swatches hold them (no settings file
// does): every start begins with the same ten colours. UI thread only.
#include <cstdint>
#include <optional>

#include "run/production/VclColour.h"

inline constexpr int kBinColourCount = 10;

// The colour of swatch `bin` (1..10); clYellow for any other number.
TColor BinSwatchColour(int bin);
// A swatch changed by the operator; numbers outside 1..10 change nothing.
void SetBinSwatchColour(int bin, TColor colour);
// Every swatch back to its colour at start.
void ResetBinSwatchColours();

// The colour dialog of the swatches remembers the colour last confirmed in
// it (black before the first). A swatch click takes the dialog's answer
// (0x00RRGGBB), or after a Cancel that remembered colour, as 0x00BBGGRR.
class BinColourDialogMemory {
 public:
  TColor SwatchColourAfter(std::optional<unsigned> confirmedRgb);
  unsigned LastConfirmedRgb() const { return lastRgb_; }

 private:
  unsigned lastRgb_ = 0;
};
// 0x00RRGGBB as 0x00BBGGRR.
TColor ColourOfRgb(unsigned rgb);
