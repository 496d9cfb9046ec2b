// The windows as an operator meets them. Every page of the main window and
// every other window of the program, in both editions, at the default size
// 1000 x 700 and at 1920 x 1080: each control shown lies inside its page or
// inside a scroll area's content, covers no sibling, takes a click at its
// centre and shows its whole text; at 1920 x 1080 no page needs to scroll.
// The main window with 1, 16 and 128 drives, in the normal and the recovery
// mode (the panel's Recovery button moves left, beside the SN caption), open
// on the Flash Setting page that carries the port area: every tool button
// shows a picture or a text, and panel text stays readable on the panel's
// colour, also while the run has the panels disabled.
#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MainFormFixture.h"
#include "ScopedEdition.h"
#include "WindowWalk.h"
#include "forms/dialogs/AboutWindow.h"
#include "forms/dialogs/BarcodeWindow.h"
#include "forms/dialogs/NandIndexWindow.h"
#include "forms/dialogs/OptionsWindow.h"
#include "forms/dialogs/PartitionMessageWindow.h"
#include "forms/dialogs/ProgramTimeWindow.h"
#include "forms/engineering/AccessFlashForm.h"
#include "forms/engineering/DeviceInfoForm.h"
#include "forms/engineering/DramTestWindow.h"
#include "forms/engineering/ErrorMessageWindow.h"
#include "forms/engineering/NandSweepWindow.h"
#include "forms/engineering/RecoveryWindow.h"
#include "forms/engineering/SetCurrentThresholdWindow.h"
#include "forms/main/PanelBinding.h"
#include "forms/settings/FlashDetectInfoWindow.h"
#include "forms/settings/IniSettingWindow.h"
#include "forms/settings/SettingsPages.h"
#include "forms/sorting/RDTDetailForm.h"
#include "forms/widgets/LabeledEdit.h"
#include "run/settings/SettingPageIndex.h"

namespace {

DriveQueries QuietQueries() {
  DriveQueries q = DefaultDriveQueries();
  q.capacityMB = [](int) { return 512; };
  q.isLoader = q.isGdp = q.isRdt = [](int) { return false; };
  q.mustRemovePartition = q.isPartitioned = [](int) { return false; };
  q.testItem = [](int) { return TestItemText{"C00", "Preformat"}; };
  q.passWait = nullptr;
  return q;
}

std::string Name(const QWidget* w) {
  return w->objectName().isEmpty() ? std::string(w->metaObject()->className()) : w->objectName().toStdString();
}

// A control that paints nothing cannot hide another.
bool DrawsSomething(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return !label->text().isEmpty() || !label->pixmap().isNull();
  return true;
}

// Qt's own parts of a scroll area or tool bar are laid out by Qt.
bool IsQtInternal(const QWidget* w) { return w->objectName().startsWith("qt_"); }

void CollectOverlaps(const QWidget* parent, std::vector<std::string>& found) {
  std::vector<const QWidget*> shown;
  for (const QObject* o : parent->children()) {
    auto* w = qobject_cast<const QWidget*>(o);
    if (!w || w->isWindow() || !w->isVisible()) continue;
    shown.push_back(w);
  }
  for (size_t i = 0; i < shown.size(); ++i) {
    for (size_t j = i + 1; j < shown.size(); ++j) {
      const QWidget *a = shown[i], *b = shown[j];
      if (IsQtInternal(a) || IsQtInternal(b) || !DrawsSomething(a) || !DrawsSomething(b)) continue;
      if (a->geometry().intersects(b->geometry())) found.push_back(Name(a) + " overlaps " + Name(b) + " in " + Name(parent));
    }
    CollectOverlaps(shown[i], found);
  }
}

// Visible captions that do not fit their control, tool buttons that show
// nothing, or controls that stick out of a parent that does not scroll them.
void CollectCutText(const QWidget* root, std::vector<std::string>& found) {
  for (const QWidget* w : root->findChildren<const QWidget*>()) {
    if (!w->isVisible() || w->isWindow()) continue;
    const QFontMetrics metrics(w->font());
    if (auto* label = qobject_cast<const QLabel*>(w); label && !label->text().isEmpty() && !label->wordWrap()) {
      const int indent = label->indent() > 0 ? label->indent() : 0;
      const int need = metrics.horizontalAdvance(label->text()) + indent;
      const int room = label->contentsRect().width() - 2 * label->margin();
      if (need > room || metrics.height() > label->contentsRect().height())
        found.push_back(Name(label) + " cuts \"" + label->text().toStdString() + "\" (" + std::to_string(need) + " px wide, " +
                        std::to_string(room) + " px room)");
    }
    if (auto* tool = qobject_cast<const QToolButton*>(w); tool && !IsQtInternal(tool) && tool->text().isEmpty() &&
                                                          tool->icon().isNull() && tool->arrowType() == Qt::NoArrow)
      found.push_back(Name(tool) + " shows neither text nor a picture");
    if (auto* button = qobject_cast<const QAbstractButton*>(w); button && !button->text().isEmpty()) {
      if (metrics.horizontalAdvance(button->text()) + 4 > button->width())
        found.push_back(Name(button) + " cuts \"" + button->text().toStdString() + "\"");
    }
    const QWidget* parent = w->parentWidget();
    if (parent && !IsQtInternal(w) && !parent->objectName().startsWith("qt_") &&
        !parent->objectName().contains("ScrollBoxContents") && !parent->rect().contains(w->geometry()))
      found.push_back(Name(w) + " sticks out of " + Name(parent));
  }
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

struct LayoutCase {
  int drives;
  bool recovery;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.drives << " drives" << (c.recovery ? ", recovery" : ""); }

class WindowLayoutTest : public MainFormTest, public ::testing::WithParamInterface<LayoutCase> {
 protected:
  void TearDown() override {
    std::memset(PortDevInfo, 0, sizeof PortDevInfo);
    g_TotalPortCount = 0;
    AP_INIState.bEnRecovery = 0;
    MainFormTest::TearDown();
  }

  // Every optional control of a panel is shown: selection boxes, the tPro
  // button, the Sorting button after the state text.
  void DrawDrives(TMainForm& form, int drives) {
    AP_INIState.EnSelectDevice = 1;
    AP_INIState.TProgramTimeThreshold = 1;
    std::memset(PortDevInfo, 0, sizeof PortDevInfo);
    g_TotalPortCount = drives;
    for (int p = 0; p < drives; ++p) {
      PortDevInfo[p].bActive = 1;
      PortDevInfo[p].nExecuteStatus = p % 2 ? STATUS_FAIL : STATUS_PASS;
      PortDevInfo[p].nFailItem = 9;
      std::snprintf(PortDevInfo[p].sSN, sizeof PortDevInfo[p].sSN, "YJ%010d", p + 1);
      std::snprintf(PortDevInfo[p].sWWN, sizeof PortDevInfo[p].sWWN, "%09X", 0x10000 + p);
    }
    UpdateDrawPanel(form, false, QuietQueries());
    QApplication::processEvents();
  }
};

TEST_P(WindowLayoutTest, NothingOverlapsAndNothingIsCut) {
  const LayoutCase c = GetParam();
  WriteSettings("EnAutoAlignment=1\r\nEnListStylePanel=1\r\n",
                c.recovery ? "[RDSetting]\r\nEnRecoveryMode=1\r\n" : "");
  TMainForm form;
  ASSERT_EQ(AP_INIState.bEnRecovery, c.recovery ? 1 : 0);
  form.show();
  QApplication::processEvents();
  ASSERT_EQ(form.size(), QSize(1000, 700));
  DrawDrives(form, c.drives);

  std::vector<std::string> problems;
  CollectOverlaps(&form, problems);
  CollectCutText(&form, problems);
  EXPECT_TRUE(problems.empty()) << Lines(problems);

  // START stands clear of the port area, below it in the bottom row.
  const QWidget* start = form.findChild<QWidget*>("ExecuteButton");
  const QWidget* ports = form.findChild<QWidget*>("StyleScrollBox");
  ASSERT_TRUE(start && ports);
  EXPECT_TRUE(start->isVisible());
  EXPECT_GE(start->mapTo(&form, QPoint(0, 0)).y(), ports->mapTo(&form, QPoint(0, ports->height())).y());

  // The window opens on the Flash Setting page, which carries the port area
  // below its own rows, with room for ten rows of panels.
  const auto* pages = form.findChild<QTabWidget*>("SettingPageControl");
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->currentIndex(), 1);
  EXPECT_EQ(ports->parentWidget(), SettingsPage(const_cast<QTabWidget*>(pages), 1));
  EXPECT_TRUE(ports->isVisible());
  EXPECT_GE(ports->height(), 10 * 26) << "the port area's height";
  const QWidget* rows = form.findChild<QWidget*>("FlashSettingRows");
  ASSERT_TRUE(rows);
  EXPECT_LE(rows->geometry().bottom(), ports->y());

  // The panels stand one below the other and the area scrolls to the last.
  const auto last = static_cast<size_t>(c.drives - 1);
  EXPECT_EQ(form.PortPanel[last]->y(), 26 * (c.drives - 1));
  EXPECT_FALSE(form.PortPanel[last]->isHidden());
  EXPECT_EQ(form.PortSortResultBtn[last]->text(), c.recovery ? "Recovery" : "Sorting");
  EXPECT_TRUE(form.PortSortResultBtn[last]->isVisible());
  // Recovery stands at 290 wherever the port's SN caption leaves room.
  if (c.recovery) {
    EXPECT_EQ(form.PortSortResultBtn[0]->x(), 290);
  }
}

INSTANTIATE_TEST_SUITE_P(Drives, WindowLayoutTest,
                         ::testing::Values(LayoutCase{1, false}, LayoutCase{16, false}, LayoutCase{128, false},
                                           LayoutCase{1, true}, LayoutCase{128, true}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                           return std::to_string(info.param.drives) + (info.param.recovery ? "Recovery" : "");
                         });

TEST_F(MainFormTest, PanelTextIsReadableOnEveryPanelColourAndWhileDisabled) {
  WriteSettings("EnAutoAlignment=1\r\n");
  TMainForm form;
  form.show();
  std::memset(PortDevInfo, 0, sizeof PortDevInfo);
  const int states[] = {STATUS_NONE, STATUS_PASS, STATUS_FAIL, STATUS_RUNNING};
  g_TotalPortCount = 4;
  for (int p = 0; p < 4; ++p) {
    PortDevInfo[p].bActive = 1;
    PortDevInfo[p].nExecuteStatus = states[p];
  }
  DriveQueries queries = QuietQueries();
  queries.isPartitioned = [](int port) { return port == 0; };  // silver
  UpdateDrawPanel(form, false, queries);
  // As during a run: the port area is disabled.
  form.findChild<QWidget*>("StyleScrollBox")->setEnabled(false);
  for (int p = 0; p < 4; ++p) {
    const QPalette palette = form.PortPanel[static_cast<size_t>(p)]->palette();
    const QColor background = palette.color(QPalette::Window);
    for (auto group : {QPalette::Active, QPalette::Disabled})
      EXPECT_GE(ContrastRatio(palette.color(group, QPalette::WindowText), background), 4.5)
          << "port " << p + 1 << " on " << background.name().toStdString() << ", group " << group;
  }
  std::memset(PortDevInfo, 0, sizeof PortDevInfo);
  g_TotalPortCount = 0;
}

// ---- every page and every window ----

struct WalkCase {
  settings::Edition edition;
  QSize size;
  bool firmwareUi;  // [RDSetting] En_FWUI: the RD page and its groups shown
};
void PrintTo(const WalkCase& c, std::ostream* os) {
  *os << EditionName(c.edition) << " " << c.size.width() << "x" << c.size.height() << (c.firmwareUi ? " En_FWUI" : "");
}

class WindowWalkTest : public MainFormTest, public ::testing::WithParamInterface<WalkCase> {};

// The scroll area that carries the whole page, if any (the port area, which
// scrolls its 128 panels on purpose, carries only a part of its page).
const QScrollArea* PageScrollArea(QWidget* page) {
  if (auto* area = qobject_cast<QScrollArea*>(page)) return area;
  for (QScrollArea* area : page->findChildren<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly))
    if (area->geometry() == page->rect()) return area;
  return nullptr;
}

TEST_P(WindowWalkTest, EveryPageShowsEveryControlWhole) {
  const WalkCase c = GetParam();
  const ScopedEdition edition(c.edition);
  WriteSettings("LogPath=log\r\n", c.firmwareUi ? "[RDSetting]\r\nEn_FWUI=1\r\n" : "");
  TMainForm form;
  form.show();
  form.resize(c.size);
  QApplication::processEvents();
  auto* pages = form.findChild<QTabWidget*>("SettingPageControl");
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->isTabVisible(kRdPage), c.firmwareUi) << "the RD page follows En_FWUI";
  // Every page, shown or not, scrolls inside a resizable scroll area of its own.
  for (int i = 0; i < pages->count(); ++i) {
    auto* area = qobject_cast<QScrollArea*>(pages->widget(i));
    ASSERT_TRUE(area && area->widgetResizable()) << pages->tabText(i).toStdString() << " sits in no resizable scroll area";
    EXPECT_EQ(area->widget(), SettingsPage(pages, i));
  }
  std::vector<std::string> findings;
  for (int i = 0; i < pages->count(); ++i) {
    if (!pages->isTabVisible(i)) continue;
    pages->setCurrentIndex(i);
    QApplication::processEvents();
    const std::string where = "page \"" + pages->tabText(i).toStdString() + "\"";
    for (std::string& f : window_walk::Check(&form, where)) findings.push_back(std::move(f));
    if (c.size.width() < 1920) continue;
    if (const QScrollArea* area = PageScrollArea(pages->widget(i)); area && area->widget()) {
      const QSize content = area->widget()->size(), shown = area->viewport()->size();
      if (content.width() > shown.width() || content.height() > shown.height())
        findings.push_back(where + " scrolls at 1920 x 1080: " + std::to_string(content.width()) + "x" +
                           std::to_string(content.height()) + " in " + std::to_string(shown.width()) + "x" +
                           std::to_string(shown.height()));
    }
  }
  EXPECT_TRUE(findings.empty()) << Lines(findings);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowWalkTest,
                         ::testing::Values(WalkCase{settings::Edition::Current, {1000, 700}, false},
                                           WalkCase{settings::Edition::Current, {1920, 1080}, false},
                                           WalkCase{settings::Edition::Current, {1000, 700}, true},
                                           WalkCase{settings::Edition::Current, {1920, 1080}, true},
                                           WalkCase{settings::Edition::Earlier, {1000, 700}, false},
                                           WalkCase{settings::Edition::Earlier, {1920, 1080}, false},
                                           WalkCase{settings::Edition::Earlier, {1000, 700}, true}),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                           return std::string(EditionName(info.param.edition)) + "_" +
                                  std::to_string(info.param.size.width()) + "x" + std::to_string(info.param.size.height()) +
                                  (info.param.firmwareUi ? "_FWUI" : "");
                         });

// Every window of the program but the main window, with its name.
std::vector<std::pair<const char*, std::function<QWidget*()>>> OtherWindowMakers() {
  return {
    {"About", [] { return new TAboutForm; }},
    {"Options", [] { return new TOptionsForm; }},
    {"Barcode Input Box", [] { return new TBarcodeInputBoxForm; }},
    {"Set Current Thr", [] { return new TSetCurrentThresholdForm; }},
    {"RDT detail", [] { return new TRDTDetailForm; }},
    {"Error Message", [] { return new TErrorMessageForm; }},
    {"Flash Auto Detect Result", [] { return new TFlashDetectInfoForm; }},
    {"INI Setting", [] { return new TINISettingForm(IniFilePath); }},
    {"DRAM test", [] { return new TDRAMTestForm; }},
    {"Access Flash", [] { return new TAccessFlashForm; }},
    {"Device Info", [] { return new TDeviceInfoForm; }},
    {"Recovery", [] { return new TRDT_INISettingForm; }},
    {"NAND index", [] { return new TPatternForm; }},
    {"Program time", [] { return new TTPgTimeForm; }},
    {"Partition message", [] { return new TPartitionMessageForm; }},
    {"Nand Sweep Result", [] { return new TNandSweepResultForm; }},
  };
}

class OtherWindowsTest : public MainFormTest, public ::testing::WithParamInterface<settings::Edition> {};

// The other windows are shown off the screen and closed again before the
// event loop runs, so none gets to the drive work or script its show starts.
TEST_P(OtherWindowsTest, EveryWindowShowsEveryControlWhole) {
  const ScopedEdition edition(GetParam());
  WriteSettings("LogPath=log\r\n");
  TMainForm form;
  const auto makers = OtherWindowMakers();
  std::vector<std::string> findings;
  for (const auto& [name, make] : makers) {
    std::unique_ptr<QWidget> window(make());
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    for (std::string& f : window_walk::Check(window.get(), std::string("window \"") + name + "\""))
      findings.push_back(std::move(f));
    window->close();
  }
  EXPECT_TRUE(findings.empty()) << Lines(findings);
}

// A window drawn without being shown (the gallery's pictures) has the
// captions of its labelled edits as the shown window has them; an edit
// hidden on purpose hides its caption.
TEST_F(MainFormTest, WindowsDrawnWithoutBeingShownKeepTheirCaptions) {
  WriteSettings("LogPath=log\r\n");
  TMainForm form;
  std::vector<std::string> findings;
  int captions = 0;
  for (const auto& [name, make] : OtherWindowMakers()) {
    std::unique_ptr<QWidget> window(make());
    for (TLabeledEdit* edit : window->findChildren<TLabeledEdit*>()) {
      if (edit->EditLabel()->text().trimmed().isEmpty()) continue;
      const bool shown = edit->isVisibleTo(window.get());
      captions += shown;
      if (edit->EditLabel()->isVisibleTo(window.get()) != shown)
        findings.push_back(std::string(name) + ": " + edit->objectName().toStdString() + (shown ? " shows" : " hides") +
                           " its caption \"" + edit->EditLabel()->text().toStdString() + "\" not");
    }
  }
  EXPECT_GT(captions, 20);
  EXPECT_TRUE(findings.empty()) << Lines(findings);
  TLabeledEdit hidden(&form);
  hidden.SetLabelText("Hidden");
  hidden.hide();
  EXPECT_FALSE(hidden.EditLabel()->isVisibleTo(&form));
  hidden.show();
  EXPECT_TRUE(hidden.EditLabel()->isVisibleTo(&form));
}

INSTANTIATE_TEST_SUITE_P(Editions, OtherWindowsTest,
                         ::testing::Values(settings::Edition::Current, settings::Edition::Earlier),
                         [](const ::testing::TestParamInfo<settings::Edition>& info) {
                           return std::string(EditionName(info.param));
                         });

}  // namespace
