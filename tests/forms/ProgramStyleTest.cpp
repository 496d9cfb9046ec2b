// The program's style as drawn: a disabled drop-down list looks as
// disabled as a disabled editable one beside it, a scroll bar's handle
// stands out from its groove as the darker part, and a gauge's text reads,
// in the program's windows.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTabWidget>
#include <algorithm>
#include <map>

#include "SettingsPageFixture.h"
#include "forms/main/PanelBinding.h"
#include "forms/main/PortAreaPage.h"
#include "forms/main/ProgramStyle.h"
#include "forms/settings/SettingsPages.h"
#include "run/settings/SettingPageIndex.h"

namespace {

class ProgramStyleTest : public SettingsPageTest {};

double Luminance(const QColor& c) { return ContrastRatio(c, Qt::black); }

// The colour most of a drawn face shows, its arrow part left out.
QColor FaceColour(QComboBox* combo) {
  const QImage drawn = combo->grab().toImage();
  std::map<QRgb, int> counts;
  for (int y = 3; y < drawn.height() - 3; ++y)
    for (int x = 3; x < drawn.width() - 24; ++x) ++counts[drawn.pixel(x, y)];
  QRgb most = 0;
  int best = -1;
  for (const auto& [rgb, n] : counts)
    if (n > best) most = rgb, best = n;
  return QColor::fromRgb(most);
}

// As a run leaves the Flash Setting page (its rows disabled; a START
// refusal leaves it so too): the lists that only show the part's shape
// (Channel, Bank, Plane, Interface) are drawn as disabled as the part's
// Vendor and Type, in the face and in the text.
TEST_F(ProgramStyleTest, DisabledListsOfTheFlashPageLookAsDisabledAsVendorAndType) {
  WritePageSettings();
  TMainForm form;
  form.resize(1000, 700);
  form.show();
  QApplication::processEvents();
  // The Flash Setting page: the one after Main.
  auto* pages = form.findChild<QTabWidget*>("SettingPageControl");
  SetSettingsPageEnabled(pages, kMainPage + 1, false);
  QApplication::processEvents();
  auto* vendor = form.findChild<QComboBox*>("FlashVendorComboBox");
  ASSERT_TRUE(vendor);
  ASSERT_FALSE(vendor->isEnabled());
  const std::string disabledFace = FaceColour(vendor).name().toStdString();
  for (const char* name : {"FlashChannelComboBox", "FlashBankComboBox", "PlaneComboBox", "FIComboBox"}) {
    SCOPED_TRACE(name);
    auto* list = form.findChild<QComboBox*>(name);
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->isEnabled());
    EXPECT_EQ(FaceColour(list).name().toStdString(), disabledFace) << "Vendor's disabled face";
    EXPECT_EQ(list->palette().color(QPalette::Disabled, QPalette::ButtonText),
              vendor->palette().color(QPalette::Disabled, QPalette::Text));
  }
  // A live list keeps its live face.
  SetSettingsPageEnabled(pages, kMainPage + 1, true);
  auto* live = form.findChild<QComboBox*>("FlashChannelComboBox");
  live->setEnabled(true);
  QApplication::processEvents();
  EXPECT_NE(FaceColour(live).name().toStdString(), disabledFace);
}

// The pixel at the middle of a scroll bar's part, as drawn.
QColor PartColour(QScrollBar* bar, const QImage& drawn, QStyle::SubControl part) {
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.subControls = QStyle::SC_All;
  option.orientation = bar->orientation();
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  option.upsideDown = bar->invertedAppearance();
  if (bar->orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
  const QRect place = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
  EXPECT_FALSE(place.isEmpty()) << part;
  return drawn.pixelColor(place.center());
}

// At the top (as the Port SortResult page, the Access Flash grid and the RDT
// detail window open), the handle at the start of the bar is the dark,
// salient part and the free groove after it the light one.
void ExpectHandleStandsOut(QScrollBar* bar) {
  SCOPED_TRACE(bar->orientation() == Qt::Vertical ? "vertical" : "horizontal");
  ASSERT_GT(bar->maximum(), 0) << "the bar scrolls";
  bar->setValue(0);
  QApplication::processEvents();
  const QImage drawn = bar->grab().toImage();
  const QColor handle = PartColour(bar, drawn, QStyle::SC_ScrollBarSlider);
  const QColor groove = PartColour(bar, drawn, QStyle::SC_ScrollBarAddPage);
  EXPECT_LT(Luminance(handle), Luminance(groove))
      << handle.name().toStdString() << " on " << groove.name().toStdString();
  EXPECT_GE(ContrastRatio(handle, groove), kScrollHandleContrast)
      << handle.name().toStdString() << " on " << groove.name().toStdString();
}

TEST_F(ProgramStyleTest, ScrollBarHandleStandsOutDarkFromItsGroove) {
  QPlainTextEdit memo;
  memo.setLineWrapMode(QPlainTextEdit::NoWrap);
  QString text;
  for (int i = 0; i < 200; ++i) text += QString("line %1 ").arg(i).repeated(20) + "\n";
  memo.setPlainText(text);
  memo.resize(400, 300);
  memo.show();
  QApplication::processEvents();
  ExpectHandleStandsOut(memo.verticalScrollBar());
  ExpectHandleStandsOut(memo.horizontalScrollBar());
  // A bar shown with nothing to scroll (as the error memo's) keeps it faint.
  memo.setPlainText("one line");
  memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QApplication::processEvents();
  QScrollBar* idle = memo.verticalScrollBar();
  ASSERT_EQ(idle->maximum(), 0);
  const QImage drawn = idle->grab().toImage();
  EXPECT_LT(ContrastRatio(PartColour(idle, drawn, QStyle::SC_ScrollBarSlider), drawn.pixelColor(idle->width() - 1, idle->height() / 2)),
            kScrollHandleContrast);
  // A page of the main window that scrolls at the default size.
  WritePageSettings();
  TMainForm form;
  form.resize(1000, 700);
  form.show();
  auto* pages = form.findChild<QTabWidget*>("SettingPageControl");
  pages->setCurrentIndex(kDevicePage);
  QApplication::processEvents();
  QAbstractScrollArea* area = nullptr;
  for (QWidget* w = SettingsPage(pages, kDevicePage); w && !area; w = w->parentWidget())
    area = qobject_cast<QAbstractScrollArea*>(w);
  ASSERT_TRUE(area);
  ExpectHandleStandsOut(area->verticalScrollBar());
}

// The colours themselves, in each state: the handle darker than the groove
// by the contrast its state needs, held darker still, disabled faint.
TEST_F(ProgramStyleTest, ScrollBarColoursKeepTheirContrastInEveryState) {
  const QPalette palette = QApplication::palette();
  const struct {
    QStyle::State state;
    double atLeast, below;
  } cases[] = {
      {QStyle::State_Enabled, kScrollHandleContrast, kScrollHandleActiveContrast},
      {QStyle::State_Enabled | QStyle::State_Sunken, kScrollHandleActiveContrast, 21.0},
      {QStyle::State_Enabled | QStyle::State_MouseOver, kScrollHandleActiveContrast, 21.0},
      {QStyle::State_None, 1.2, kScrollHandleContrast},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    const ScrollBarColours colours = ScrollBarColoursOf(palette, c.state);
    EXPECT_LT(Luminance(colours.handle), Luminance(colours.groove));
    EXPECT_GE(ContrastRatio(colours.handle, colours.groove), c.atLeast);
    EXPECT_LT(ContrastRatio(colours.handle, colours.groove), c.below);
  }
}

// The text of a gauge against what it stands on, as drawn: per part (the
// fill, the groove) the text's strongest pixel against the same pixel drawn
// without the text; 0 for a part without text.
struct GaugeTextContrast {
  double onFill = 0, onGroove = 0;
};
GaugeTextContrast TextContrastOf(QProgressBar* gauge, const GaugeColours& colours) {
  gauge->setTextVisible(true);
  const QImage with = gauge->grab().toImage();
  gauge->setTextVisible(false);
  const QImage without = gauge->grab().toImage();
  gauge->setTextVisible(true);
  GaugeTextContrast contrast;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x) {
      const QColor text = with.pixelColor(x, y), ground = without.pixelColor(x, y);
      if (text == ground) continue;
      const bool onFill = ContrastRatio(ground, colours.fill) < ContrastRatio(ground, colours.groove);
      double& part = onFill ? contrast.onFill : contrast.onGroove;
      part = std::max(part, ContrastRatio(text, ground));
    }
  return contrast;
}

// A port's gauge, empty, half way and full, with the window live and as a
// run holds it (the port area disabled): its text reads on the fill and on
// the groove, and the table of its colours says so for every state.
TEST_F(ProgramStyleTest, AGaugesTextReadsInEveryState) {
  WritePageSettings();
  TMainForm form;
  form.resize(1000, 700);
  form.show();
  QApplication::processEvents();
  QProgressBar* gauge = form.PortCGuage[0];
  QWidget* portArea = form.findChild<QWidget*>("StyleScrollBox");
  ASSERT_TRUE(gauge && portArea);
  for (const bool running : {false, true}) {
    portArea->setEnabled(!running);
    const GaugeColours colours = GaugeColoursOf(gauge->palette(), running ? QPalette::Disabled : QPalette::Active);
    for (const int value : {0, 50, 100}) {
      SCOPED_TRACE(std::string(running ? "run, " : "idle, ") + std::to_string(value) + " %");
      gauge->setValue(value);
      const GaugeTextContrast drawn = TextContrastOf(gauge, colours);
      if (value > 0) {
        EXPECT_GE(drawn.onFill, kGaugeTextContrast);
      }
      if (value < 100) {
        EXPECT_GE(drawn.onGroove, kGaugeTextContrast);
      }
    }
  }
  portArea->setEnabled(true);
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    SCOPED_TRACE(static_cast<int>(group));
    const GaugeColours colours = GaugeColoursOf(QApplication::palette(), group);
    EXPECT_EQ(colours.fill, QApplication::palette().color(group, QPalette::Highlight)) << "the fill keeps its colour";
    EXPECT_GE(ContrastRatio(colours.textOnFill, colours.fill), kGaugeTextContrast);
    EXPECT_GE(ContrastRatio(colours.textOnFill, colours.fillLight), kGaugeTextContrast);
    EXPECT_GE(ContrastRatio(colours.textOnGroove, colours.groove), kGaugeTextContrast);
  }
}

}  // namespace
