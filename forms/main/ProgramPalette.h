#pragma once
// The application's palette with disabled text that still reads: the
// style's grey on grey (about 1.6:1) hides what a disabled field shows, such
// as a port's serial number and WWN while a run holds the window.
#include <QPalette>

// Disabled text at least this contrast against its field.
inline constexpr double kDisabledTextContrast = 4.5;

// `palette` with each disabled text colour (Text on Base, WindowText on
// Window, ButtonText on Button) the active text faded toward its field only
// as far as it keeps kDisabledTextContrast, so it still differs from live text.
QPalette WithReadableDisabledText(QPalette palette);
// `text` faded toward `field` as far as it keeps `contrast` against it.
QColor FadedKeepingContrast(const QColor& text, const QColor& field, double contrast);
// Installs the program's style (ProgramStyle.h) and this palette as the
// application's; before the first window.
void InstallProgramPalette();
