// Every item of the main menu in both editions, with a setting edit that
// holds no number: the items that copy the setting pages show the
// conversion error in the error box, and no item lets an error out of its
// handler, so the program goes on.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QTimer>
#include <map>

#include "MainFormFixture.h"
#include "ScopedEdition.h"
#include "forms/dialogs/OptionsWindow.h"
#include "platform/Clock.h"
#include "platform/DesktopViewer.h"
#include "settings/InitDome.h"

namespace {

constexpr char kNoNumber[] = "'' is not a valid integer value";

// Records every box; says No to every question and cancels every chooser
// but the flash list's, which picks `flashList`.
class WalkDialogs final : public platform::DialogService {
 public:
  WalkDialogs() { platform::SetDialogService(this); }
  ~WalkDialogs() override { platform::SetDialogService(nullptr); }
  void ShowMessage(platform::MessageKind kind, const std::string& title, const std::string& text) override {
    if (kind == platform::MessageKind::Error && title == "Error" && text == kNoNumber) ++noNumberErrors;
  }
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&, bool) override {
    return std::nullopt;
  }
  std::optional<std::string> AskOpenFile(const std::string& title, const std::string&, const std::string&) override {
    if (title == "Load Flash.ini") return flashList;
    return std::nullopt;
  }
  std::optional<std::string> AskSaveFile(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<unsigned> AskColour(const std::string&, unsigned) override { return std::nullopt; }

  std::string flashList;
  int noNumberErrors = 0;
};

// Nothing is started: the viewer items only ask for it.
class NoStarter final : public platform::DetachedStarter {
 public:
  bool Start(const std::vector<std::string>&, std::string&) override { return true; }
};

void CollectItems(QMenu* menu, std::vector<QAction*>& items) {
  for (QAction* item : menu->actions()) {
    if (item->menu()) CollectItems(item->menu(), items);
    else if (!item->isSeparator()) items.push_back(item);
  }
}

std::vector<QAction*> MenuItems(TMainForm& form) {
  std::vector<QAction*> items;
  for (QAction* top : form.menuBar()->actions())
    if (top->menu()) CollectItems(top->menu(), items);
  return items;
}

class MenuWalkTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    WriteSettings();
    platform::SetStarter(&starter_);
    platform::SetClockSpeedup(100);  // the engineering items' waits for an answering drive
  }
  void TearDown() override {
    platform::SetStarter(nullptr);
    platform::SetClockSpeedup(1);
    g_InitDome = 0;
    MainFormTest::TearDown();
  }
  NoStarter starter_;
};

TEST_F(MenuWalkTest, EveryItemShowsTheErrorOfASettingThatIsNoNumberAndTheProgramGoesOn) {
  for (const settings::Edition edition : {settings::Edition::Current, settings::Edition::Earlier}) {
    SCOPED_TRACE(EditionName(edition));
    const ScopedEdition scoped(edition);
    TMainForm form;
    TOptionsForm options;  // Tools > Options copies the pages before it opens this
    g_InitDome = 1;
    form.show();
    auto* threshold = form.findChild<QLineEdit*>("AssignLDPCTH_LE");
    ASSERT_NE(threshold, nullptr);
    {
      const QSignalBlocker quiet(threshold);
      threshold->clear();
    }
    WalkDialogs dialogs;
    dialogs.flashList = form.sFlashIniPath.string();
    QTimer closer;  // a window an item opens modally is closed at once
    QObject::connect(&closer, &QTimer::timeout, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    closer.start(5);

    std::map<std::string, int> errors;
    const std::vector<QAction*> items = MenuItems(form);
    ASSERT_GT(items.size(), 10u);
    for (QAction* item : items) {
      if (!item->isEnabled()) continue;
      const int before = dialogs.noNumberErrors;
      item->trigger();  // an error let out of the handler would end the test here
      errors[item->objectName().toStdString()] = dialogs.noNumberErrors - before;
      form.show();  // after File > Exit
    }
    EXPECT_EQ(errors["Options"], 1);
    EXPECT_EQ(errors["LoadFlashini"], 1);
  }
}

}  // namespace
