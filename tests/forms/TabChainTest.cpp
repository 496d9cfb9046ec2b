// The keyboard's walk over the setting pages, as an operator presses Tab:
// every stop is a control one can see that shows it has the focus, and a
// page's controls come one after another in the order the screen shows
// them.
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <vector>

#include "RecordingDialogs.h"
#include "RevealPage.h"
#include "SettingsPageFixture.h"
#include "forms/settings/SettingsPages.h"
#include "run/settings/ControlChange.h"

namespace {

// A stop of the walk: whether some part of it could be seen when the focus
// came to it, and whether it looked other with the focus than without (its
// focus mark).
struct Stop {
  QWidget* widget;
  bool seen;
  bool marked;
};

class TabChainTest : public SettingsPageTest {
 protected:
  void SetUp() override {
    SettingsPageTest::SetUp();
    WritePageSettings();
  }

  // The window at the screen's size with its settings loaded again through
  // Load INI, as the operator found it.
  static void ShownAfterLoadIni(TMainForm& form, const std::filesystem::path& settings) {
    form.resize(1024, 768);
    form.show();
    QApplication::setActiveWindow(&form);
    QApplication::processEvents();
    RecordingDialogs dialogs;
    dialogs.files = {settings.string()};
    auto* load = form.findChild<QPushButton*>("LoadIniButton");
    ASSERT_TRUE(load);
    QTest::mouseClick(load, Qt::LeftButton, {}, load->rect().center());
    QApplication::processEvents();
  }

  // The first control of `page` that Tab stops at.
  static QWidget* FirstStopOn(QWidget* page) {
    for (QWidget* w = page->nextInFocusChain(); w != page; w = w->nextInFocusChain())
      if (page->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) return w;
    return nullptr;
  }

  // The stops of one round of Tab from `first`, pressed as keys.
  static std::vector<Stop> TabRound(QWidget* first) {
    first->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    std::vector<Stop> stops;
    for (int i = 0; i < 500; ++i) {
      QWidget* w = QApplication::focusWidget();
      if (!w) {
        stops.push_back({w, false, false});
        break;
      }
      const QRect place(w->mapTo(w->window(), QPoint()), w->size());
      const QImage focused = w->window()->grab(place).toImage();
      stops.push_back({w, w->isVisible() && !w->visibleRegion().isEmpty(), false});
      QTest::keyClick(w, Qt::Key_Tab);
      QApplication::processEvents();
      stops.back().marked = w->window()->grab(place).toImage() != focused;
      if (QApplication::focusWidget() == first) break;
    }
    return stops;
  }
};

std::string Named(const QWidget* w) {
  if (!w) return "nothing";
  return std::string(w->metaObject()->className()) + " \"" + w->objectName().toStdString() + "\"";
}

// The group a control on `page` belongs to as the eye sees it: its
// outermost group box, or the block of the page that holds it.
QWidget* GroupOf(QWidget* control, QWidget* page) {
  QWidget* group = nullptr;
  for (QWidget* w = control; w && w != page; w = w->parentWidget())
    if (qobject_cast<QGroupBox*>(w) || w->parentWidget() == page) group = w;
  return group;
}

// Where `w` stands on `page`.
QRect PlaceOn(QWidget* w, QWidget* page) { return {w->mapTo(page, QPoint()), w->size()}; }

// The groups of `page` that `stops` visit, one entry for each run of stops
// in one group.
std::vector<QWidget*> GroupRuns(const std::vector<Stop>& stops, QWidget* page) {
  std::vector<QWidget*> groups;
  for (const Stop& stop : stops) {
    if (!stop.widget || !page->isAncestorOf(stop.widget)) continue;
    QWidget* group = GroupOf(stop.widget, page);
    if (groups.empty() || groups.back() != group) groups.push_back(group);
  }
  return groups;
}

// Each group's stops come in one run, and Tab never goes up from a group
// to one above it in the same column: the eye reads each column down, the
// columns left to right.
void ExpectReadingOrder(const std::vector<QWidget*>& groups, QWidget* page, const std::string& walk) {
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t h = 0; h < g; ++h)
      EXPECT_NE(groups[h], groups[g]) << "Tab leaves " << Named(groups[g]) << " and comes back:" << walk;
    if (g == 0) continue;
    const QRect from = PlaceOn(groups[g - 1], page), to = PlaceOn(groups[g], page);
    const bool sameColumn = to.left() < from.right() && from.left() < to.right();
    EXPECT_FALSE(sameColumn && to.bottom() < from.top())
        << "Tab goes up from " << Named(groups[g - 1]) << " to " << Named(groups[g]) << ":" << walk;
  }
}

// Each setting page, walked with Tab round the whole window after Load
// INI: some part of every stop can be seen and looks other with the focus
// than without; the page's own stops come in one run; and its groups come
// one after another as the eye reads them.
TEST_F(TabChainTest, EveryStopShowsItsFocusAndEachPagesStopsComeTogether) {
  TMainForm form;
  ShownAfterLoadIni(form, folder_ / "ZARODU.ini");
  auto* pages = form.findChild<QTabWidget*>(kSettingPages);
  ASSERT_TRUE(pages);
  for (int i = 0; i < pages->count(); ++i) {
    QWidget* page = pages->widget(i);
    SCOPED_TRACE(pages->tabText(i).toStdString());
    pages->setCurrentIndex(i);
    QApplication::processEvents();
    QWidget* first = FirstStopOn(page);
    if (!first) continue;
    const std::vector<Stop> stops = TabRound(first);
    size_t runs = 0;
    for (size_t s = 0; s < stops.size(); ++s) {
      QWidget* stop = stops[s].widget;
      ASSERT_TRUE(stop) << "stop " << s << " has no focus widget";
      EXPECT_TRUE(stops[s].seen) << Named(stop) << " cannot be seen";
      EXPECT_TRUE(stops[s].marked) << Named(stop) << " shows no focus mark";
      if (page->isAncestorOf(stop) && (s == 0 || !page->isAncestorOf(stops[s - 1].widget))) ++runs;
    }
    std::string walk;
    for (const Stop& stop : stops) walk += "\n  " + Named(stop.widget) + (page->isAncestorOf(stop.widget) ? "" : " (off the page)");
    EXPECT_EQ(runs, 1u) << "Tab leaves the page and comes back to it:" << walk;
    QWidget* blocks = SettingsPage(pages, i);
    ExpectReadingOrder(GroupRuns(stops, blocks), blocks, walk);
  }
}

// The MP DPD line on Test Items: Tab goes from its edit to its Load button.
TEST_F(TabChainTest, TheMpDpdLoadButtonFollowsItsEdit) {
  TMainForm form;
  ShownAfterLoadIni(form, folder_ / "ZARODU.ini");
  auto* edit = form.findChild<QWidget*>("MPDpdEdit");
  ASSERT_TRUE(edit);
  BringPagesToFront(edit);
  QApplication::processEvents();
  edit->setFocus(Qt::TabFocusReason);
  QTest::keyClick(edit, Qt::Key_Tab);
  EXPECT_EQ(Named(QApplication::focusWidget()), Named(form.findChild<QWidget*>("LoadMPDpdButton")));
}

}  // namespace
