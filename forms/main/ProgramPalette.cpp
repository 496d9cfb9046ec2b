#include "forms/main/ProgramPalette.h"

#include <QApplication>
#include <QPixmapCache>
#include <utility>

#include "forms/main/PanelBinding.h"
#include "forms/main/ProgramStyle.h"

namespace {

// The text colour `percent` of the way from `text` to `field`.
QColor Faded(const QColor& text, const QColor& field, int percent) {
  auto mix = [percent](int a, int b) { return a + (b - a) * percent / 100; };
  return QColor(mix(text.red(), field.red()), mix(text.green(), field.green()), mix(text.blue(), field.blue()));
}

// Disabled text fades at most this far, so it still reads as text.
constexpr int kMostFadedText = 60;

QColor FadedUpTo(const QColor& text, const QColor& field, double contrast, int mostPercent) {
  for (int percent = mostPercent; percent > 0; percent -= 5)
    if (const QColor faded = Faded(text, field, percent); ContrastRatio(faded, field) >= contrast) return faded;
  return text;
}

}  // namespace

QColor FadedKeepingContrast(const QColor& text, const QColor& field, double contrast) {
  return FadedUpTo(text, field, contrast, 95);
}

QPalette WithReadableDisabledText(QPalette palette) {
  const std::pair<QPalette::ColorRole, QPalette::ColorRole> textOnField[] = {
      {QPalette::Text, QPalette::Base}, {QPalette::WindowText, QPalette::Window}, {QPalette::ButtonText, QPalette::Button}};
  for (const auto& [text, field] : textOnField)
    palette.setColor(QPalette::Disabled, text,
                     FadedUpTo(palette.color(QPalette::Active, text), palette.color(QPalette::Disabled, field),
                                     kDisabledTextContrast, kMostFadedText));
  return palette;
}

void InstallProgramPalette() {
  // A new style brings its own palette: the style first.
  QApplication::setStyle(new ProgramStyle);
  QApplication::setPalette(WithReadableDisabledText(QApplication::palette()));
  // The style keeps an image of each button it drew, by size, state and
  // palette; a run's colours give the port panels new palettes, so every
  // run adds images and the cache only fills, to this limit: a few times
  // what the window shows at once.
  constexpr int kStyleImagesKb = 4 * 1024;
  QPixmapCache::setCacheLimit(kStyleImagesKb);
}
