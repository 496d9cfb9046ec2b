#include "forms/widgets/ProgramFonts.h"

#include <QFont>

const std::vector<std::pair<QString, QString>>& ProgramFontFaces() {
  static const std::vector<std::pair<QString, QString>> faces = {
      // Liberation's faces have the widths of these three, letter by letter.
      {"Arial", "Liberation Sans"},
      {"Times New Roman", "Liberation Serif"},
      {"Courier New", "Liberation Mono"},
      // A bitmap face close to Arial's widths at the 8 to 11 px the windows
      // use; no free face copies it, the nearest is Arial's twin.
      {"MS Sans Serif", "Liberation Sans"},
      // No free face has Tahoma's widths: the one every Debian machine gives
      // it unless asked otherwise, a little wider, so its windows keep room.
      {"Tahoma", "DejaVu Sans"},
  };
  return faces;
}

void InstallProgramFonts() {
  for (const auto& [name, face] : ProgramFontFaces()) {
    // Substitutes are tried in their order: the face alone, once.
    QFont::removeSubstitutions(name);
    QFont::insertSubstitution(name, face);
  }
}
