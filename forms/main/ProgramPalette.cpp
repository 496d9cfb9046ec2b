#include "forms/main/ProgramPalette.h"

#include <QApplication>
#include <utility>

#include "forms/main/PanelBinding.h"

namespace {

// The text colour `percent` of the way from `text` to `field`.
QColor Faded(const QColor& text, const QColor& field, int percent) {
  auto mix = [percent](int a, int b) { return a + (b - a) * percent / 100; };
  return QColor(mix(text.red(), field.red()), mix(text.green(), field.green()), mix(text.blue(), field.blue()));
}

QColor ReadableDisabledText(const QColor& text, const QColor& field) {
  for (int percent = 60; percent > 0; percent -= 5)
    if (const QColor faded = Faded(text, field, percent); ContrastRatio(faded, field) >= kDisabledTextContrast)
      return faded;
  return text;
}

}  // namespace

QPalette WithReadableDisabledText(QPalette palette) {
  const std::pair<QPalette::ColorRole, QPalette::ColorRole> textOnField[] = {
      {QPalette::Text, QPalette::Base}, {QPalette::WindowText, QPalette::Window}, {QPalette::ButtonText, QPalette::Button}};
  for (const auto& [text, field] : textOnField)
    palette.setColor(QPalette::Disabled, text,
                     ReadableDisabledText(palette.color(QPalette::Active, text), palette.color(QPalette::Disabled, field)));
  return palette;
}

void InstallProgramPalette() { QApplication::setPalette(WithReadableDisabledText(QApplication::palette())); }
