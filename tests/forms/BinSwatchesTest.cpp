// The bin swatches of the SORT page as drawn: each one's edge stands out
// from its group whatever the bin's colour.
#include <QApplication>
#include <QFrame>
#include <QImage>

#include "RevealPage.h"
#include "SettingsPageFixture.h"
#include "forms/main/PanelBinding.h"
#include "run/settings/BinColours.h"

namespace {

class BinSwatchesTest : public SettingsPageTest {};

// The group's own background beside the swatch: the nearest point left of
// it that no control covers.
QPoint GroundBeside(const QWidget* group, const QRect& swatch) {
  for (QPoint p(swatch.left() - 2, swatch.center().y()); p.x() >= 0; p.rx() -= 1)
    if (!group->childAt(p)) return p;
  return {};
}

TEST_F(BinSwatchesTest, EverySwatchEdgeStandsOutFromItsGroup) {
  WritePageSettings();
  ResetBinSwatchColours();
  TMainForm form;
  form.resize(1000, 700);
  form.show();
  QApplication::processEvents();
  for (int bin = 1; bin <= kBinColourCount; ++bin) {
    SCOPED_TRACE("Bin" + std::to_string(bin));
    auto* swatch = form.findChild<QFrame*>(QString("Panel%1").arg(bin));
    ASSERT_TRUE(swatch);
    QWidget* group = swatch->parentWidget();
    BringPagesToFront(group);
    QApplication::processEvents();
    const QImage drawn = group->grab().toImage();
    const QRect place = swatch->geometry();
    const QColor colour = ToQColor(BinSwatchColour(bin));
    EXPECT_EQ(drawn.pixelColor(place.center()), colour) << "the colour stays the bin's";
    const QPoint ground = GroundBeside(group, place);
    ASSERT_FALSE(ground.isNull());
    const QColor background = drawn.pixelColor(ground);
    for (const QPoint edge : {place.topLeft(), place.bottomRight(), QPoint(place.left(), place.center().y())})
      EXPECT_GE(ContrastRatio(drawn.pixelColor(edge), background), 3.0)
          << "edge " << drawn.pixelColor(edge).name().toStdString() << " on " << background.name().toStdString();
  }
}

}  // namespace
