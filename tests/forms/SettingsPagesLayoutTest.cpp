// Every page of the setting page control, made current in turn at the
// window's default size and at 1920 x 1080, in both editions: each page scrolls inside its
// own scroll area, every visible control lies inside its parent, no two
// visible siblings cover each other, captions fit their controls, and the
// big screen needs no scrolling. PELTRIX_PAGE_PICTURES=<folder> keeps a
// picture of every page for people to look at.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <string>
#include <vector>

#include "MainFormFixture.h"
#include "forms/settings/SettingsPages.h"
#include "settings/Edition.h"

namespace {

std::string Name(const QWidget* w) {
  return w->objectName().isEmpty() ? std::string(w->metaObject()->className()) : w->objectName().toStdString();
}

std::string Rect(const QRect& r) {
  return "(" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height()) + ")";
}

// Parts Qt lays out itself: those of combo boxes, spin boxes, scroll areas.
bool LaidOutByQt(const QWidget* w, const QWidget* page) {
  for (const QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
    if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p) || p->objectName().startsWith("qt_"))
      return true;
  return w->objectName().startsWith("qt_");
}

// A label without text paints nothing and hides nothing.
bool Paints(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return !label->text().isEmpty() || !label->pixmap().isNull();
  return true;
}

bool TextFits(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w); label && !label->text().isEmpty() && !label->wordWrap())
    return label->sizeHint().width() <= label->width() && label->fontMetrics().height() <= label->contentsRect().height();
  // A push button's size hint asks for more than its text needs.
  if (auto* button = qobject_cast<const QPushButton*>(w); button && !button->text().isEmpty())
    return button->fontMetrics().horizontalAdvance(button->text()) + 8 <= button->width();
  if (auto* button = qobject_cast<const QAbstractButton*>(w); button && !button->text().isEmpty())
    return button->sizeHint().width() <= button->width();
  if (auto* group = qobject_cast<const QGroupBox*>(w); group && !group->title().isEmpty())
    return group->fontMetrics().horizontalAdvance(group->title()) + 16 <= group->width();
  return true;
}

void CheckControls(const QWidget* page, const std::string& where, std::vector<std::string>& problems) {
  for (const QWidget* w : page->findChildren<const QWidget*>()) {
    if (!w->isVisible() || w->isWindow() || LaidOutByQt(w, page) || !Paints(w)) continue;
    const QWidget* parent = w->parentWidget();
    if (qobject_cast<const QScrollArea*>(w) && w->objectName() == "StyleScrollBox") continue;
    if (parent->objectName() == "StyleScrollBoxContents" || parent->objectName().startsWith("PortPanel")) continue;
    if (!parent->rect().contains(w->geometry()))
      problems.push_back(where + ": " + Name(w) + " " + Rect(w->geometry()) + " sticks out of " + Name(parent) + " " +
                         Rect(parent->rect()));
    if (!TextFits(w)) problems.push_back(where + ": " + Name(w) + " cuts its text " + Rect(w->geometry()));
  }
  for (const QWidget* parent : page->findChildren<const QWidget*>()) {
    if (!parent->isVisible() || LaidOutByQt(parent, page) || parent->objectName() == "StyleScrollBoxContents") continue;
    std::vector<const QWidget*> shown;
    for (const QObject* o : parent->children())
      if (auto* w = qobject_cast<const QWidget*>(o); w && w->isVisible() && !w->isWindow() && !LaidOutByQt(w, page) && Paints(w))
        shown.push_back(w);
    for (size_t i = 0; i < shown.size(); ++i)
      for (size_t j = i + 1; j < shown.size(); ++j)
        if (shown[i]->geometry().intersects(shown[j]->geometry()))
          problems.push_back(where + ": " + Name(shown[i]) + " " + Rect(shown[i]->geometry()) + " covers " + Name(shown[j]) +
                             " " + Rect(shown[j]->geometry()) + " in " + Name(parent));
  }
}

// Every input control whose centre shows in the page's viewport takes a
// click there: nothing lies over it.
void CheckClicksReach(QScrollArea* area, const std::string& where, std::vector<std::string>& problems) {
  QWidget* viewport = area->viewport();
  for (QWidget* w : area->widget()->findChildren<QWidget*>()) {
    const bool input = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                       qobject_cast<QAbstractSpinBox*>(w);
    if (!input || !w->isVisible() || LaidOutByQt(w, area->widget())) continue;
    const QPoint centre = w->mapTo(viewport, w->rect().center());
    if (!viewport->rect().contains(centre)) continue;
    QWidget* hit = viewport->childAt(centre);
    if (hit != w && !w->isAncestorOf(hit))
      problems.push_back(where + ": a click at the centre of " + Name(w) + " lands on " + (hit ? Name(hit) : "nothing"));
  }
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

struct LayoutCase {
  QSize size;
  settings::Edition edition;
};

class SettingsPagesLayoutTest : public MainFormTest, public ::testing::WithParamInterface<LayoutCase> {
 protected:
  void TearDown() override {
    settings::SetEdition(settings::Edition::Current);
    MainFormTest::TearDown();
  }
};

TEST_P(SettingsPagesLayoutTest, EveryPageScrollsAndNothingCoversOrCutsAnother) {
  const QSize size = GetParam().size;
  settings::SetEdition(GetParam().edition);
  WriteSettings();
  TMainForm form;
  form.show();
  form.resize(size);
  QApplication::processEvents();
  const bool big = size.width() >= 1920;
  auto* pages = form.findChild<QTabWidget*>("SettingPageControl");
  ASSERT_TRUE(pages);
  const QString pictures = qEnvironmentVariable("PELTRIX_PAGE_PICTURES");
  std::vector<std::string> problems;
  for (int i = 0; i < pages->count(); ++i) {
    pages->setCurrentIndex(i);
    QApplication::processEvents();
    const std::string where = pages->tabText(i).toStdString();
    auto* area = qobject_cast<QScrollArea*>(pages->widget(i));
    ASSERT_TRUE(area && area->widgetResizable()) << where << " sits in no resizable scroll area";
    QWidget* content = area->widget();
    EXPECT_EQ(content, SettingsPage(pages, i));
    // The sorting pages are laid out on their own; here they only scroll.
    const bool laidOutHere = i != kSortPage && i != kRdPage && i != kSortResultPage;
    if (big && laidOutHere) {
      EXPECT_TRUE(area->verticalScrollBar()->maximum() == 0 && area->horizontalScrollBar()->maximum() == 0)
          << where << " scrolls at 1920 x 1080: content " << Rect(content->geometry());
    }
    if (laidOutHere) {
      CheckControls(content, where, problems);
      CheckClicksReach(area, where, problems);
    }
    if (!pictures.isEmpty()) {
      QDir().mkpath(pictures);
      const QString stem = QString("%1/%2-%3-%4").arg(pictures).arg(size.width()).arg(static_cast<int>(GetParam().edition)).arg(i);
      form.grab().save(stem + ".png");
      content->grab().save(stem + "-whole.png");
    }
  }
  EXPECT_TRUE(problems.empty()) << Lines(problems);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SettingsPagesLayoutTest,
                         ::testing::Values(LayoutCase{{1000, 700}, settings::Edition::Current},
                                           LayoutCase{{1920, 1080}, settings::Edition::Current},
                                           LayoutCase{{1000, 700}, settings::Edition::Earlier},
                                           LayoutCase{{1920, 1080}, settings::Edition::Earlier}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                           return std::to_string(info.param.size.width()) +
                                  (info.param.edition == settings::Edition::Earlier ? "Earlier" : "");
                         });

}  // namespace

namespace {

// What the operator reads: the menus in desktop order, the DRAM profiles as
// they are named (blanks included), the Device page's groups and legends.
TEST_F(MainFormTest, MenusDramItemsAndDeviceGroupsReadAsNamed) {
  WriteSettings();
  TMainForm form;
  QStringList menus;
  for (const QAction* menu : form.menuBar()->actions()) menus << menu->text().remove('&');
  ASSERT_FALSE(menus.isEmpty());
  EXPECT_EQ(menus.front(), "File") << menus.join(", ").toStdString();
  EXPECT_EQ(menus.back(), "Help") << menus.join(", ").toStdString();

  auto* dram = form.findChild<QComboBox*>("DramTypeComboBox");
  ASSERT_TRUE(dram);
  ASSERT_EQ(dram->count(), 25);
  EXPECT_EQ(dram->itemText(0), "Non");
  EXPECT_EQ(dram->itemText(2), "64M16*2  (DDR3)");
  EXPECT_EQ(dram->itemText(3), "128M16  (DDR3)");
  EXPECT_EQ(dram->itemText(11), "128M16 (DDR4)");
  EXPECT_EQ(dram->itemText(24), "512M16*2 (DDRLP)");

  const struct {
    const char* group;
    const char* title;
    const char* inside;
  } groups[] = {{"GroupBox28", "Identify Info", "ModelNumLabeledEdit"},
                {"CommonGroupBox", "Serial Number ", "SerialNum_StringEdit"},
                {"WWNGroupBox", "World Wide Name", "UIDLabeledEdit"}};
  for (const auto& g : groups) {
    auto* group = form.findChild<QGroupBox*>(g.group);
    ASSERT_TRUE(group) << g.group;
    EXPECT_EQ(group->title(), g.title);
    EXPECT_TRUE(group->isAncestorOf(form.findChild<QWidget*>(g.inside))) << g.inside;
  }
  QStringList legends;
  for (const QLabel* label : form.findChild<QGroupBox*>("CommonGroupBox")->findChildren<QLabel*>()) legends << label->text();
  EXPECT_TRUE(legends.contains("#: Count Number Mask") && legends.contains("%: Mount time Mask") && legends.contains("SN Mask"))
      << legends.join(" | ").toStdString();
}

}  // namespace
