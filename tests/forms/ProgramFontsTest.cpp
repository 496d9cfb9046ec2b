// The font names the windows use are drawn with the faces the program asks
// for, whatever other faces the machine offers for those names (with the
// URW fonts installed, fontconfig alone draws Arial in a taller face that
// the fixed-size controls cut).
#include <QFontInfo>
#include <map>

#include "MainFormFixture.h"
#include "forms/widgets/ProgramFonts.h"

namespace {

// Every name the windows use and the face it must be drawn with: the same
// widths as the name's own face, or one fixed face where no free face has them.
const std::map<std::string, std::string> kExpectedFaces = {
    {"Arial", "Liberation Sans"},      {"Times New Roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"},
    {"MS Sans Serif", "Liberation Sans"}, {"Tahoma", "DejaVu Sans"},
};

TEST(ProgramFonts, EveryNameTheWindowsUseIsDrawnWithItsFace) {
  App();
  std::map<std::string, std::string> table;
  for (const auto& [name, face] : ProgramFontFaces()) table[name.toStdString()] = face.toStdString();
  EXPECT_EQ(table, kExpectedFaces) << "a name the windows use was added, dropped or given another face";
  for (const auto& [name, face] : kExpectedFaces) {
    for (bool bold : {false, true}) {
      QFont font(QString::fromStdString(name));
      font.setPixelSize(11);
      font.setBold(bold);
      EXPECT_EQ(QFontInfo(font).family().toStdString(), face)
          << name << (bold ? " bold" : "") << ": is " << face
          << " installed (scripts/install-deps.sh)?";
    }
  }
}

TEST(ProgramFonts, TheFixedPitchNameGetsAFixedPitchFace) {
  App();
  QFont font("Courier New");
  font.setPixelSize(11);
  EXPECT_TRUE(QFontInfo(font).fixedPitch());
  const QFontMetrics metrics(font);
  EXPECT_EQ(metrics.horizontalAdvance("iiii"), metrics.horizontalAdvance("MMMM"));
}

}  // namespace
