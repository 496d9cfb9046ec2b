// A wheel turned over the setting pages as a real one reaches them: over a
// combo box, spin box or slider without the focus it scrolls the page and
// changes nothing; over one with the focus it changes its value.
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include "RevealPage.h"
#include "SettingsPageFixture.h"
#include "run/settings/ControlChange.h"

namespace {

bool ChangedByWheel(const QWidget* w) {
  if (qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w)) return true;
  return qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w);
}

QString ValueOf(const QWidget* w) {
  if (auto* combo = qobject_cast<const QComboBox*>(w)) return QString::number(combo->currentIndex());
  if (auto* spin = qobject_cast<const QAbstractSpinBox*>(w)) return spin->text();
  return QString::number(static_cast<const QAbstractSlider*>(w)->value());
}

QAbstractScrollArea* ScrollAreaOf(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) return area;
  return nullptr;
}

class SettingsWheelTest : public SettingsPageTest {
 protected:
  void SetUp() override {
    SettingsPageTest::SetUp();
    WritePageSettings();
  }

  // Shows `control` on its page, scrolled into view.
  static void Reveal(QWidget* control) {
    BringPagesToFront(control);
    QApplication::processEvents();
    if (auto* area = qobject_cast<QScrollArea*>(ScrollAreaOf(control))) area->ensureWidgetVisible(control, 0, 0);
    QApplication::processEvents();
  }

  // One notch at the control's middle, delivered as the window system
  // delivers one: to the widget under the point, spontaneous, so the
  // application gives focus by policy and hands it on to the parents.
  static void WheelOver(QWidget* control, int notch) {
    QWidget* window = control->window();
    const QPoint inWindow = control->mapTo(window, control->rect().center());
    QWidget* target = window->childAt(inWindow);
    ASSERT_TRUE(target) << "nothing under the control's middle";
    const QPointF local = target->mapFrom(window, inWindow);
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, notch * 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(target, &wheel);  // sendEvent would make it not spontaneous
    QApplication::processEvents();
  }

  // A notch over `control` (which lacks the focus): its value and the focus
  // stay; the page scrolls where it has room to.
  static void ExpectPageScrollsControlKeeps(QWidget* control) {
    Reveal(control);
    ASSERT_TRUE(control->isVisible() && control->isEnabled());
    QAbstractScrollArea* area = ScrollAreaOf(control);
    ASSERT_TRUE(area);
    QScrollBar* bar = area->verticalScrollBar();
    const int notch = bar->value() < bar->maximum() ? -1 : 1;  // down where it can
    const QString value = ValueOf(control);
    QWidget* focus = QApplication::focusWidget();
    const int scrolled = bar->value();
    WheelOver(control, notch);
    EXPECT_EQ(ValueOf(control), value) << "the wheel changed the value";
    EXPECT_EQ(QApplication::focusWidget(), focus) << "the wheel moved the focus";
    if (bar->maximum() > 0) {
      EXPECT_NE(bar->value(), scrolled) << "the page did not scroll";
    }
  }

  static QWidget* Shown(TMainForm& form) {
    form.resize(1000, 700);
    form.show();
    QApplication::setActiveWindow(&form);
    QApplication::processEvents();
    return form.findChild<QWidget*>("ModelNumLabeledEdit");
  }
};

TEST_F(SettingsWheelTest, AWheelOverAnUnfocusedChoiceScrollsThePage) {
  TMainForm form;
  QWidget* elsewhere = Shown(form);
  const char* const controls[] = {"SNLengthSpinEdit", "SNInputComboBox", "UIDInputComboBox", "ClassType1_CB",
                                  "ClassType5_CB",    "ClassType10_CB",  "SelectTMCType_CB", "TLCPageLevel_CB",
                                  "Retry_CB"};
  for (const char* name : controls) {
    SCOPED_TRACE(name);
    auto* control = form.findChild<QWidget*>(name);
    ASSERT_TRUE(control);
    ASSERT_TRUE(ChangedByWheel(control));
    if (elsewhere) elsewhere->setFocus();
    ExpectPageScrollsControlKeeps(control);
  }
}

TEST_F(SettingsWheelTest, NoChoiceOnAnySettingPageTakesAWheelWithoutTheFocus) {
  TMainForm form;
  Shown(form);
  auto* pages = form.findChild<QTabWidget*>(kSettingPages);
  ASSERT_TRUE(pages);
  int tried = 0;
  for (int p = 0; p < pages->count(); ++p)
    for (QWidget* control : pages->widget(p)->findChildren<QWidget*>()) {
      if (!ChangedByWheel(control) || control->isHidden() || !control->isEnabled()) continue;
      Reveal(control);
      if (!control->isVisible() || !control->isEnabled()) continue;  // hidden by what the page shows
      SCOPED_TRACE(control->objectName().toStdString());
      pages->setFocus();
      ++tried;
      ExpectPageScrollsControlKeeps(control);
    }
  EXPECT_GT(tried, 20);
}

// The wheel still works a control the operator gave the focus.
TEST_F(SettingsWheelTest, AFocusedChoiceTakesTheWheel) {
  TMainForm form;
  Shown(form);
  auto* length = form.findChild<QAbstractSpinBox*>("SNLengthSpinEdit");
  ASSERT_TRUE(length);
  Reveal(length);
  length->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(length->hasFocus()) << "the offscreen platform gives no focus";
  const QString before = length->text();
  WheelOver(length, -1);
  EXPECT_NE(length->text(), before);
}

}  // namespace
