// The bin swatches of the SORT page as drawn: each one's edge stands out
// from its group whatever the bin's colour; the keyboard reaches each one,
// marks it and opens its colour dialog.
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QImage>
#include <QTest>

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

// Tab from the bin class box reaches the first swatch, which shows a mark
// of the focus colour that stands out from its group; Space and Return
// open the colour dialog. Tab goes on, as the screen shows them, to its
// level's edit.
TEST_F(BinSwatchesTest, TabReachesASwatchThatIsMarkedAndOpensTheDialogOnSpaceOrReturn) {
  WritePageSettings();
  ResetBinSwatchColours();
  TMainForm form;
  form.resize(1024, 768);
  form.show();
  QApplication::setActiveWindow(&form);
  auto* box = form.findChild<QCheckBox*>("RDT_Bin_CB");
  auto* swatch = form.findChild<QFrame*>("Panel1");
  ASSERT_TRUE(box && swatch);
  BringPagesToFront(box);
  QApplication::processEvents();
  QWidget* group = swatch->parentWidget();
  const QImage plain = group->grab().toImage();
  box->setFocus(Qt::TabFocusReason);
  QTest::keyClick(box, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), swatch);
  QApplication::processEvents();
  const QImage marked = group->grab().toImage();
  const QRect place = swatch->geometry();
  const QColor background = marked.pixelColor(GroundBeside(group, place));
  for (const QPoint edge : {place.topLeft(), place.bottomRight() - QPoint(1, 1), QPoint(place.left() + 1, place.center().y())}) {
    EXPECT_NE(marked.pixelColor(edge), plain.pixelColor(edge)) << "no mark at the edge";
    EXPECT_GE(ContrastRatio(marked.pixelColor(edge), background), 3.0)
        << "mark " << marked.pixelColor(edge).name().toStdString() << " on " << background.name().toStdString();
  }
  EXPECT_EQ(marked.pixelColor(place.center()), ToQColor(BinSwatchColour(1))) << "the colour still shows";

  // Cancelled: the dialog's memory of the colour last confirmed stays as
  // the other tests find it.
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
    SCOPED_TRACE(key == Qt::Key_Space ? "Space" : "Return");
    ScriptedDialogs dialogs;
    dialogs.ExpectColour(std::nullopt);
    QTest::keyClick(swatch, key);
    EXPECT_EQ(QApplication::focusWidget(), swatch);
  }
  QTest::keyClick(swatch, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form.findChild<QWidget*>("Bin1_LbEdit"));
  ResetBinSwatchColours();
}

}  // namespace
