// The grids of the windows: Tab and Shift+Tab go on to the next control,
// the arrow keys move within the grid.
#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <functional>
#include <memory>

#include "MainFormFixture.h"
#include "RevealPage.h"
#include "forms/engineering/AccessFlashForm.h"
#include "forms/sorting/RDTDetailForm.h"
#include "settings/RDTParam.h"

namespace {

// Walks the keyboard through the grids of two windows, checking that arrow keys stay inside a grid
// while Tab and Shift+Tab leave it. SetUp turns on a global setting before a window is built, and
// TearDown puts the saved value back so later tests don't inherit it. FocusIn is called again
// before each Tab key, since the key before it may have moved the focus.
class GridTabTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    eccInfo_ = AP_RDT_Param.EnECCInfo;
    AP_RDT_Param.EnECCInfo = 1;  // the ECC Info pages and their grids
  }
  void TearDown() override {
    AP_RDT_Param.EnECCInfo = eccInfo_;
    MainFormTest::TearDown();
  }

  static bool FocusIn(QWidget* grid) {
    // A grid on a back page can't take the focus, so its pages come forward first.
    BringPagesToFront(grid);
    grid->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    return QApplication::focusWidget() == grid;
  }

 private:
  uint8_t eccInfo_ = 0;
};

struct GridWindow {
  const char* name;
  // A factory, so the window is built in the test body, after SetUp has set EnECCInfo.
  std::function<std::unique_ptr<QWidget>()> make;
  int grids;  // at least this many
};

TEST_F(GridTabTest, TabAndShiftTabLeaveEveryGridArrowsMoveWithin) {
  const GridWindow windows[] = {
      {"RDT detail", [] { return std::make_unique<TRDTDetailForm>(); }, 2 * 16 + 2},
      {"Access Flash", [] { return std::make_unique<TAccessFlashForm>(); }, 6},
  };
  for (const GridWindow& w : windows) {
    SCOPED_TRACE(w.name);
    std::unique_ptr<QWidget> window = w.make();
    window->show();  // the windows make some grids at their first show
    QApplication::setActiveWindow(window.get());
    int tried = 0;
    for (QAbstractItemView* grid : window->findChildren<QAbstractItemView*>()) {
      // True only for a grid hidden itself; one on a back page is still tried.
      if (grid->isHidden()) continue;
      // With fewer than two rows, Down from row 0 has nowhere to go.
      if (grid->focusPolicy() == Qt::NoFocus || grid->model()->rowCount() < 2) continue;
      SCOPED_TRACE(grid->objectName().toStdString());
      ++tried;
      ASSERT_TRUE(FocusIn(grid)) << "the offscreen platform gives no focus";
      grid->setCurrentIndex(grid->model()->index(0, 0));
      QTest::keyClick(grid, Qt::Key_Down);
      EXPECT_EQ(QApplication::focusWidget(), grid) << "an arrow key moves within the grid";
      EXPECT_EQ(grid->currentIndex().row(), 1);
      QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier);
      EXPECT_EQ(grid->currentIndex(), grid->model()->index(1, 0)) << "Ctrl+Tab walked the cells";
      ASSERT_TRUE(FocusIn(grid));
      QTest::keyClick(grid, Qt::Key_Tab);
      EXPECT_NE(QApplication::focusWidget(), grid) << "Tab stayed in the grid";
      ASSERT_TRUE(FocusIn(grid));
      QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
      EXPECT_NE(QApplication::focusWidget(), grid) << "Shift+Tab stayed in the grid";
      EXPECT_EQ(grid->currentIndex(), grid->model()->index(1, 0));
    }
    // Keeps the test from passing when the skips above leave too few grids: RDT detail needs 2 *
    // 16 + 2 = 34.
    EXPECT_GE(tried, w.grids);
  }
}

}  // namespace
