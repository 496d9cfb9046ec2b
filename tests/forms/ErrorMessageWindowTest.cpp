// The error window through its show functions: the warning list as the
// caller gave it, a port's report once per showing, and the memo emptied by
// every close.
#include <QPlainTextEdit>
#include <QTimer>
#include <cstring>
#include <functional>

#include "MainFormFixture.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/ports/PortScan.h"
#include "forms/engineering/ErrorMessageWindow.h"

namespace {

class ErrorMessageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    form_ = std::make_unique<TErrorMessageForm>();
  }
  // Runs `show`, looks at the window while it is up, closes it with the
  // title bar's close box.
  void WhileShown(const std::function<void()>& show, const std::function<void()>& look) {
    QTimer::singleShot(0, [&] {
      look();
      form_->close();
    });
    show();
  }
  QString Memo() const { return form_->ErrorMessageMemo->toPlainText(); }

  std::unique_ptr<TErrorMessageForm> form_;
};

TEST_F(ErrorMessageWindowTest, WarningListAsTheCallerGaveItThenEmptiedByTheClose) {
  form_->ErrorMessageMemo->setPlainText("left from before");
  QString caption, memo;
  WhileShown([] { ShowWarningMessages({"Check A", "Check B"}); },
             [&] {
               caption = form_->windowTitle();
               memo = Memo();
             });
  EXPECT_EQ(caption, "Warning Message");
  EXPECT_EQ(memo, "Check A\nCheck B");
  EXPECT_TRUE(Memo().isEmpty());
}

TEST_F(ErrorMessageWindowTest, PortReportShownOnceEachTime) {
  constexpr int kPort = 6;
  PortDevInfo_t saved = PortDevInfo[kPort];
  PortDevInfo[kPort].nErrorCode = 47;
  QString caption, first, second;
  WhileShown([] { ShowPortErrorReport(kPort + 1); },
             [&] {
               caption = form_->windowTitle();
               first = Memo();
             });
  WhileShown([] { ShowPortErrorReport(kPort + 1); }, [&] { second = Memo(); });
  EXPECT_EQ(caption, "Error Message");
  EXPECT_EQ(first, "Timeout");
  EXPECT_EQ(second, first);
  EXPECT_TRUE(Memo().isEmpty());
  PortDevInfo[kPort] = saved;
}

}  // namespace
