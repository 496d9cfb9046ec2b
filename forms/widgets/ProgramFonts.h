#pragma once
// The windows name the fonts of the desktop they were designed on. Left to
// the machine, each name gets whatever face the installed font packages
// offer for it, of other widths, and fixed-size controls cut their text on
// one machine and not on the next. Installed once before the first window,
// the substitutions ask for faces of the same widths (Debian's
// fonts-liberation2) or for one fixed face, so every machine draws the same
// text at the same size.
#include <QString>
#include <utility>
#include <vector>

// The font names the windows use and the face each is drawn with.
const std::vector<std::pair<QString, QString>>& ProgramFontFaces();

// Makes every font name of ProgramFontFaces ask for its face first. Safe to
// call again.
void InstallProgramFonts();
