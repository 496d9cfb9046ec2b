// The INI editor: the tree and its red rule as data, and the window on the
// main window's settings file: Apply, Add and Delete write exactly the
// file the tree shows, each followed by the main window's reload.
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <algorithm>
#include <tuple>

#include "MainFormFixture.h"
#include "forms/dialogs/QtDialogService.h"
#include "forms/main/PanelBinding.h"
#include "forms/settings/IniSettingWindow.h"
#include "forms/settings/IniTree.h"
#include "forms/widgets/LabeledEdit.h"
#include "settings/ProfileIni.h"

namespace {

TEST(IniTreeTest, SectionsInFileOrderKeysSortedIgnoringCase) {
  TIniFile ini("unused.ini");
  ini.SetText("[Zeta]\r\nb=1\r\nAb=2\r\naa=3\r\nB=4\r\n[alpha]\r\nk=1\r\n[Empty]\r\n");
  const std::vector<IniTreeSection> tree = IniTreeOf(ini);
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree[0].name, "Zeta");
  EXPECT_EQ(tree[0].keys, (std::vector<std::string>{"aa", "Ab", "b"})) << "the class lists b and B once";
  EXPECT_EQ(tree[1].name, "alpha");
  EXPECT_TRUE(tree[2].keys.empty());
}

TEST(IniTreeTest, RedWhereANodeEqualsTheOneBeforeItCaseCounting) {
  const struct {
    std::string section;
    std::vector<std::string> keys;
    std::vector<bool> red;
  } keyCases[] = {
      {"S", {"a", "A", "b", "b"}, {false, false, false, true}},
      {"Key", {"Key", "Key"}, {true, true}},
      {"Key", {"key"}, {false}},
      {"S", {}, {}},
  };
  for (const auto& c : keyCases) EXPECT_EQ(RedKeys(c.section, c.keys), c.red) << c.section;
  EXPECT_EQ(RedSections({"A", "A", "a", "B", "B"}), (std::vector<bool>{false, true, false, false, true}));
  std::vector<std::string> keys = {"b", "B", "a", "A"};
  SortIniKeys(keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "A", "b", "B"})) << "equal ignoring case: the file's order";
}

class IniSettingWindowTest : public MainFormTest {
 protected:
  static constexpr const char* kSettings = "[Setting]\r\nEnCheckToolOnRemoteDisk=1\r\nCustomTitle=Line\r\n";
  static constexpr const char* kExtra = "[Extra]\r\nB=2\r\na=1\r\n";

  QTreeWidgetItem* Node(TINISettingForm& editor, const char* section, const char* key = nullptr) {
    for (QTreeWidgetItem* s : editor.INISettingTreeView->findItems(section, Qt::MatchExactly)) {
      if (!key) return s;
      for (int k = 0; k < s->childCount(); ++k)
        if (s->child(k)->text(0) == key) return s->child(k);
    }
    return nullptr;
  }
  // `text` with its one `from` replaced by `to`.
  static std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }
  void Select(TINISettingForm& editor, QTreeWidgetItem* node) {
    ASSERT_NE(node, nullptr);
    editor.INISettingTreeView->setCurrentItem(node);
    emit editor.INISettingTreeView->itemClicked(node, 0);
  }
};

TEST_F(IniSettingWindowTest, SelectionShowsTheValueAndSetsThePopup) {
  WriteSettings("CustomTitle=Line\r\n", kExtra);
  TMainForm form;
  TINISettingForm editor(folder_.path() / "ZARODU.ini");
  editor.show();
  const int sections = static_cast<int>(TIniFile(folder_.path() / "ZARODU.ini").ReadSections().size());
  EXPECT_EQ(editor.INISettingTreeView->topLevelItemCount(), sections);
  Select(editor, Node(editor, "Extra"));
  EXPECT_EQ(editor.ItemLabel->text(), "Extra");
  EXPECT_FALSE(editor.INIValueLabeledEdit->isVisible());
  EXPECT_FALSE(editor.INISettingAdd->isEnabled());
  EXPECT_FALSE(editor.INISettingDelete->isEnabled());

  // The right button selects the key under it and opens the popup there.
  QTreeWidgetItem* b = Node(editor, "Extra", "B");
  editor.INISettingTreeView->expandAll();
  editor.INISettingTreeViewMouseDown(Qt::RightButton, editor.INISettingTreeView->visualItemRect(b).center());
  EXPECT_EQ(editor.INISettingTreeView->currentItem(), b);
  EXPECT_TRUE(editor.INISettingTreeViewPopupMenu->isVisible());
  editor.INISettingTreeViewPopupMenu->hide();
  EXPECT_EQ(editor.ItemLabel->text(), "Extra - B");
  EXPECT_EQ(editor.INIValueLabeledEdit->text(), "2");
  EXPECT_TRUE(editor.INISettingAdd->isEnabled() && editor.INISettingDelete->isEnabled());
  EXPECT_FALSE(editor.ApplyButton->isEnabled());
  // Keys on the window: Apply only while the value differs from the file's.
  QApplication::setActiveWindow(&editor);
  editor.INIValueLabeledEdit->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  for (const auto& [key, value, apply] : {std::tuple{Qt::Key_Shift, "2", false}, {Qt::Key_Tab, "2", false},
                                          {Qt::Key_3, "23", true}, {Qt::Key_Backspace, "2", false}}) {
    SCOPED_TRACE(value);
    if (key == Qt::Key_Tab) {
      QTest::keyClick(editor.INIValueLabeledEdit, key);  // leaves the edit, as it was
      editor.INIValueLabeledEdit->setFocus(Qt::TabFocusReason);
      QTest::keyClick(editor.INIValueLabeledEdit, Qt::Key_End);  // the text was selected as Tab came back
    } else {
      QTest::keyClick(editor.INIValueLabeledEdit, key);
    }
    EXPECT_EQ(editor.INIValueLabeledEdit->text(), value);
    EXPECT_EQ(editor.ApplyButton->isEnabled(), apply);
  }

  // A key the file no longer holds.
  WriteSettings("CustomTitle=Line\r\n", "[Extra]\r\na=1\r\n");
  Select(editor, b);
  EXPECT_EQ(editor.INIValueLabeledEdit->text(), "N/A");
}

// Cancel is the window's default button: the keyboard on it is seen, its
// mark standing out (3:1) from the default frame it has at rest.
// Section and key names are the file's: one that reads as markup, as the
// selection's heading or as a tooltip over it, is shown as written.
TEST_F(IniSettingWindowTest, NamesThatReadAsMarkupAreShownAsWritten) {
  WriteSettings("", "[<h1>PASS</h1>]\r\n<b>k</b>=1\r\n");
  TMainForm form;
  TINISettingForm editor(folder_.path() / "ZARODU.ini");
  editor.show();
  Select(editor, Node(editor, "<h1>PASS</h1>", "<b>k</b>"));
  EXPECT_EQ(editor.ItemLabel->text(), "<h1>PASS</h1> - <b>k</b>");
  EXPECT_EQ(editor.ItemLabel->textFormat(), Qt::PlainText);
  QToolTip::showText(editor.ItemLabel->mapToGlobal(QPoint(4, 4)), editor.ItemLabel->text(), editor.ItemLabel);
  const QWidgetList windows = QApplication::topLevelWidgets();
  const auto tip = std::find_if(windows.begin(), windows.end(), [](QWidget* w) { return w->inherits("QTipLabel"); });
  ASSERT_NE(tip, windows.end());
  EXPECT_EQ(static_cast<QLabel*>(*tip)->textFormat(), Qt::PlainText);
  QToolTip::hideText();
}

TEST_F(IniSettingWindowTest, TheKeyboardOnTheDefaultButtonIsSeen) {
  WriteSettings("CustomTitle=Line\r\n", kExtra);
  TMainForm form;
  TINISettingForm editor(folder_.path() / "ZARODU.ini");
  editor.show();
  QApplication::setActiveWindow(&editor);
  editor.INISettingTreeView->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  ASSERT_TRUE(editor.CancelButton->isDefault());
  const QImage atRest = editor.CancelButton->grab().toImage();
  editor.CancelButton->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  ASSERT_TRUE(editor.CancelButton->hasFocus());
  const QImage focused = editor.CancelButton->grab().toImage();
  ASSERT_EQ(focused.size(), atRest.size());
  double most = 1;
  for (int y = 0; y < focused.height(); ++y)
    for (int x = 0; x < focused.width(); ++x)
      most = std::max(most, ContrastRatio(focused.pixelColor(x, y), atRest.pixelColor(x, y)));
  EXPECT_GE(most, 3.0);
}

TEST_F(IniSettingWindowTest, ApplyAddAndDeleteWriteTheTreesFile) {
  // A part of the flash list, so the reload's part change has nothing to tell.
  const std::string part = "[FlashSetting]\r\nFlashUniName=B27A8T\r\n";
  const std::string device = "[DeviceSetting]\r\nSNLength=12\r\n";
  WriteSettings("CustomTitle=Line\r\n", part + device + kExtra);
  TMainForm form;
  TINISettingForm editor(folder_.path() / "ZARODU.ini");
  editor.show();
  const std::string written = ReadFile("ZARODU.ini");

  // Apply: the value into the file, and the main window reloads it.
  {
    ScriptedDialogs dialogs;  // no box
    Select(editor, Node(editor, "DeviceSetting", "SNLength"));
    editor.INIValueLabeledEdit->selectAll();
    QTest::keyClicks(editor.INIValueLabeledEdit, "14");
    editor.ApplyButton->click();
  }
  EXPECT_FALSE(editor.ApplyButton->isEnabled());
  EXPECT_EQ(editor.INIValueLabeledEdit->text(), "14");
  EXPECT_EQ(ReadFile("ZARODU.ini"), Replaced(written, "SNLength=12\r\n", "SNLength=14\r\n"));
  EXPECT_EQ(AP_INIState.iSNLength, 14);

  // Add: cancelled writes nothing; a name goes after its section's last key.
  const std::string afterApply = ReadFile("ZARODU.ini");
  Select(editor, Node(editor, "Extra", "a"));
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectInput("Parameter", std::nullopt);
    editor.INISettingAdd->trigger();
  }
  EXPECT_EQ(ReadFile("ZARODU.ini"), afterApply);
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectInput("Parameter", "Zed");
    editor.INISettingAdd->trigger();
  }
  const std::string afterAdd = Replaced(afterApply, kExtra, std::string(kExtra) + "Zed=\r\n");
  EXPECT_EQ(ReadFile("ZARODU.ini"), afterAdd);
  QTreeWidgetItem* extra = Node(editor, "Extra");
  ASSERT_EQ(extra->childCount(), 3);
  EXPECT_EQ(extra->child(2)->text(0), "Zed");
  // A name the section holds already keeps its value.
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectInput("Parameter", "b");
    dialogs.ExpectError("The parameter b exists in [Extra] already.");
    editor.INISettingAdd->trigger();
  }

  // Delete asks first; No keeps the key.
  Select(editor, Node(editor, "Extra", "B"));
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectQuestion("B", false);
    editor.INISettingDelete->trigger();
  }
  EXPECT_NE(ReadFile("ZARODU.ini").find("B=2\r\n"), std::string::npos);
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectQuestion("B", true);
    editor.INISettingDelete->trigger();
  }
  EXPECT_EQ(ReadFile("ZARODU.ini"), Replaced(afterAdd, "[Extra]\r\nB=2\r\n", "[Extra]\r\n"));
  EXPECT_EQ(Node(editor, "Extra", "B"), nullptr);
  EXPECT_FALSE(editor.INISettingDelete->isEnabled()) << "nothing is selected after the delete";
}

// The title the window system shows for a window: Qt adds the
// application's display name, where one was set, after the window's own.
QString ShownTitle(const QWidget& window) {
  const QString own = window.windowTitle();
  const QString name = QGuiApplication::applicationDisplayName();
  if (name == QCoreApplication::applicationName() || own.endsWith(name)) return own;  // none set
  return own + QString::fromUtf8(" \u2014 ") + name;
}

// The editor's Add and Delete, picked from the tree's right-click menu over
// the main window with its caption: each box stands over the editor (a box
// owned by the main window raised it over the editor) and carries its own
// title whole, nothing of the main window's caption added to it.
TEST_F(IniSettingWindowTest, ItsBoxesStandOverItWithTheirOwnTitles) {
  WriteSettings("CustomTitle=Line\r\n", kExtra);
  TMainForm form;
  form.show();
  TINISettingForm editor(folder_.path() / "ZARODU.ini");
  editor.show();
  QApplication::setActiveWindow(&editor);
  QApplication::processEvents();
  QtDialogService dialogs(&form);
  dialogs.ShowWithoutScreen();
  platform::SetDialogService(&dialogs);
  const struct {
    QAction* item;
    const char* title;
  } cases[] = {{editor.INISettingAdd, "Please Input the Parameter"}, {editor.INISettingDelete, "Delete"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    QTreeWidgetItem* section = Node(editor, "Extra");
    ASSERT_NE(section, nullptr);
    if (!section->isExpanded()) {  // the operator opens the section at its arrow
      editor.INISettingTreeView->scrollToItem(section);
      QApplication::processEvents();
      const QRect row = editor.INISettingTreeView->visualItemRect(section);
      const QPoint arrow(row.left() - editor.INISettingTreeView->indentation() / 2, row.center().y());
      QTest::mouseClick(editor.INISettingTreeView->viewport(), Qt::LeftButton, Qt::NoModifier, arrow);
    }
    QTreeWidgetItem* key = Node(editor, "Extra", "B");
    ASSERT_TRUE(key && section->isExpanded());
    editor.INISettingTreeView->scrollToItem(key);
    const QPoint at = editor.INISettingTreeView->visualItemRect(key).center();
    QTest::mouseClick(editor.INISettingTreeView->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QMenu* menu = editor.INISettingTreeViewPopupMenu;
    ASSERT_TRUE(menu->isVisible());
    const QWidget* over = nullptr;
    QString title;
    QTimer look;  // the operator reads the box, then answers No or Cancel at its button
    QObject::connect(&look, &QTimer::timeout, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (!box) return;
      look.stop();
      over = box->parentWidget();
      title = ShownTitle(*box);
      QAbstractButton* no = nullptr;
      if (auto* question = qobject_cast<QMessageBox*>(box)) no = question->button(QMessageBox::No);
      else if (auto* buttons = box->findChild<QDialogButtonBox*>()) no = buttons->button(QDialogButtonBox::Cancel);
      if (no) QTest::mouseClick(no, Qt::LeftButton, Qt::NoModifier, no->rect().center());
      else box->close();
    });
    look.start(5);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(c.item).center());
    EXPECT_EQ(over, &editor) << (over ? over->objectName().toStdString() : "no box");
    EXPECT_EQ(title.toStdString(), c.title);
  }
  platform::SetDialogService(nullptr);
  EXPECT_NE(ReadFile("ZARODU.ini").find("B=2\r\n"), std::string::npos) << "No kept the key";
}

// The line's keys are the file's own: the editor's change of them is
// refused and said, not put back by its own save without a word.
TEST_F(IniSettingWindowTest, TheLinesKeysAreNotChangedInTheEditor) {
  WriteSettings("CustomTitle=Line\r\n", "[DeviceSetting]\r\nSNLength=12\r\nLineId=3f0c9a1e5b7d42c8a6e01f9b2d4c7e53\r\n");
  TMainForm form;
  TINISettingForm editor(folder_.path() / "ZARODU.ini");
  editor.show();
  const std::string written = ReadFile("ZARODU.ini");
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectError(
        "LineId= and LineFile= in [DeviceSetting] are the line's identity, which every save writes as the file holds "
        "it: the change was not made. A copy of a line's file becomes a line of its own at its first START (answer "
        "Yes there).");
    Select(editor, Node(editor, "DeviceSetting", "LineId"));
    editor.INIValueLabeledEdit->selectAll();
    QTest::keyClicks(editor.INIValueLabeledEdit, "00000000000000000000000000000002");
    QTest::mouseClick(editor.ApplyButton, Qt::LeftButton);
  }
  EXPECT_EQ(ReadFile("ZARODU.ini"), written);
}

// Tools > INI Setting saves the settings first, then shows the editor.
TEST_F(IniSettingWindowTest, ToolsItemSavesThenShowsTheEditor) {
  WriteSettings("CustomTitle=Line\r\n");
  TMainForm form;
  TINISettingForm editor(folder_.path() / "ZARODU.ini");
  bool shown = false;
  QTimer::singleShot(0, [&] {
    shown = editor.isVisible();
    editor.CancelButton->click();
  });
  form.findChild<QAction*>("INISetting")->trigger();
  EXPECT_TRUE(shown);
  EXPECT_NE(ReadFile("ZARODU.ini").find("[FwSetting]"), std::string::npos) << "the record was saved";
}

}  // namespace
