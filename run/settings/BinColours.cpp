#include "run/settings/BinColours.h"

#include "run/production/PanelRedraw.h"

namespace {

constexpr TColor kClPurple = 0x800080, kClBlue = 0xFF0000, kClFuchsia = 0xFF00FF, kClMoneyGreen = 0xC0DCC0,
                 kClTeal = 0x808000, kClGray = 0x808080;
constexpr TColor kClBackground = kSystemColourBase | 1;  // the desktop's colour

constexpr TColor kStartColours[kBinColourCount] = {clLime,        kClPurple, clRed,   kClBlue, clYellow,
                                                   kClFuchsia,    kClMoneyGreen, kClTeal, kClGray, kClBackground};
TColor swatches[kBinColourCount] = {clLime,        kClPurple, clRed,   kClBlue, clYellow,
                                    kClFuchsia,    kClMoneyGreen, kClTeal, kClGray, kClBackground};

bool IsSwatch(int bin) { return bin >= 1 && bin <= kBinColourCount; }

}  // namespace

TColor BinSwatchColour(int bin) { return IsSwatch(bin) ? swatches[bin - 1] : clYellow; }

void SetBinSwatchColour(int bin, TColor colour) {
  if (IsSwatch(bin)) swatches[bin - 1] = colour;
}

void ResetBinSwatchColours() {
  for (int i = 0; i < kBinColourCount; ++i) swatches[i] = kStartColours[i];
}

TColor GetPanelValue(uint8_t bin) {
  // Bins 10 and 11 (a die that passes no level) share the tenth swatch. The
  // swatches give no colour for the rest: a failed die (98) draws red, a
  // drive without dies (0) yellow.
  if (bin == 11) return BinSwatchColour(10);
  if (bin == 98) return clRed;
  return BinSwatchColour(bin);
}

TColor ColourOfRgb(unsigned rgb) {
  return static_cast<TColor>(((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu));
}

TColor BinColourDialogMemory::SwatchColourAfter(std::optional<unsigned> confirmedRgb) {
  if (confirmedRgb) lastRgb_ = *confirmedRgb & 0xFFFFFFu;
  return ColourOfRgb(lastRgb_);
}
