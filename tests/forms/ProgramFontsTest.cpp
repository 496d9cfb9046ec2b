// The font names the windows use are drawn with the faces the program asks
// for, whatever other faces the machine offers for those names (with the
// URW fonts installed, fontconfig alone draws Arial in a taller face that
// the fixed-size controls cut).
#include <QFontInfo>

#include "MainFormFixture.h"
#include "forms/widgets/ProgramFonts.h"

namespace {

TEST(ProgramFonts, EveryNameTheWindowsUseIsDrawnWithItsFace) {
  App();
  for (const auto& [name, face] : ProgramFontFaces()) {
    for (bool bold : {false, true}) {
      QFont font(name);
      font.setPixelSize(11);
      font.setBold(bold);
      EXPECT_EQ(QFontInfo(font).family().toStdString(), face.toStdString())
          << name.toStdString() << (bold ? " bold" : "") << ": is " << face.toStdString()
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
