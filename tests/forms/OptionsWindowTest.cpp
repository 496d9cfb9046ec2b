// The options window offscreen: the node selection's title, page and Apply,
// the reload from the tool settings file, Apply's three keys on the main
// window, a bad colour, Cancel, and Tools > Options saving first.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "MainFormFixture.h"
#include "RecordingDialogs.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/dialogs/OptionsWindow.h"
#include "settings/LoadPath.h"

namespace {

// Runs a real TOptionsForm beside a TMainForm over a ZARODU.ini that each test writes before
// either window is made. Select stands in for a click on the tree: it sets the current node and
// then calls the window's selection handler, which loads the page from the file. From there the
// tests change the edit or the colour lists and watch three things: whether Apply is enabled, what
// the file holds, and what the main window shows. Both windows have to exist before Apply is
// pressed, because one click has to reach the file and the main window's labels.
class OptionsWindowTest : public MainFormTest {
 protected:
  QTreeWidgetItem* Root(TOptionsForm& o) { return o.OptionsTreeView->topLevelItem(0); }
  QTreeWidgetItem* Background(TOptionsForm& o) { return Root(o)->child(0); }
  void Select(TOptionsForm& o, QTreeWidgetItem* node) {
    // Qt reports no change when the node is already current, so the handler is called directly.
    // The reload of the same node in the first test depends on this.
    o.OptionsTreeView->setCurrentItem(node);
    o.TreeViewItemSelected();
  }
  static QString Selected(QListWidget* list) {
    // A row can be current without being selected, so both are asked. An empty text means that no
    // colour is highlighted.
    return list->currentItem() && list->currentItem()->isSelected() ? list->currentItem()->text() : QString();
  }
  static void Choose(QListWidget* list, const char* name) {
    // The name has to be in the list exactly as written, since front() on an empty result is
    // undefined.
    list->setCurrentItem(list->findItems(name, Qt::MatchExactly).front());  // as by the keyboard
  }
};

TEST_F(OptionsWindowTest, NodeSelectionShowsThePageAndReloadsIt) {
  WriteSettings("BackGroundText=" + std::string(40, 'L') + "\r\n");
  TMainForm form;
  TOptionsForm options;
  auto* label = options.findChild<QLabel*>("OptionsLabel");
  auto* pages = options.findChild<QStackedWidget*>("OptionsPageControl");
  auto* apply = options.findChild<QPushButton*>("ApplyButton");
  auto* edit = options.findChild<TLabeledEdit*>("BackgroundTextLabeledEdit");
  auto* textColours = options.findChild<QListWidget*>("BackgroundTextColorColorListBox");
  auto* panelColours = options.findChild<QListWidget*>("BackgroundColorListBox");
  ASSERT_TRUE(label && pages && apply && edit && textColours && panelColours);

  options.show();  // the first showing: no node picked yet
  EXPECT_EQ(label->text(), "Ebvironment Options");
  EXPECT_EQ(pages->currentWidget(), options.NoPage);
  EXPECT_FALSE(apply->isEnabled());

  Select(options, Background(options));
  EXPECT_EQ(label->text(), "Environment Options - Background Text/Color");
  EXPECT_EQ(pages->currentWidget(), options.TabSheet1);
  EXPECT_EQ(edit->text(), QString(40, 'L')) << "a longer stored text shows whole";
  EXPECT_EQ(Selected(textColours), "clWindowText");
  EXPECT_EQ(Selected(panelColours), "clWindow");
  EXPECT_FALSE(apply->isEnabled());

  // 32 characters fill the edit exactly, so the single insert that follows is the first one over
  // the limit.
  edit->setText(QString(32, 'x'));
  edit->insert("x");  // as typed: through the edit's limit
  EXPECT_EQ(edit->text(), QString(32, 'x')) << "the 33rd character is refused";
  EXPECT_FALSE(apply->isEnabled()) << "no key was pressed";
  Select(options, Background(options));
  EXPECT_EQ(edit->text(), QString(40, 'L')) << "the same node again reloads the file";
  EXPECT_FALSE(apply->isEnabled());

  // A row set from code counts as a change here, unlike setText on the edit above, which left
  // Apply off.
  Choose(panelColours, "clRed");
  EXPECT_TRUE(apply->isEnabled());

  // The picked clRed was not applied, yet moving to the root node still has to turn Apply off.
  Select(options, Root(options));
  EXPECT_EQ(label->text(), "Environment Options");
  EXPECT_EQ(pages->currentWidget(), options.NoPage);
  EXPECT_FALSE(apply->isEnabled());
}

// Keys on the window: Apply turns on with a change the operator made and
// off again when the page is back to what was loaded; Tab through a field
// changes nothing. The edit's keys go to the window's LabeledEditKeyPress;
// a paste lights Apply too, as a change the window must be able to apply.
TEST_F(OptionsWindowTest, ApplyWaitsForARealChange) {
  // indexOfSlot gives -1 for an unknown name, and the lookup is by text: renaming the slot or
  // giving it a parameter still compiles and is noticed only here.
  EXPECT_GE(TOptionsForm::staticMetaObject.indexOfSlot("LabeledEditKeyPress()"), 0);
  WriteSettings("BackGroundText=Line\r\nBackGroundTextColor=clRed\r\nBackGroundColor=clWindow\r\n");
  TMainForm form;
  TOptionsForm options;
  options.show();
  // Without an active window there is no focus widget, and press() would have nothing to send its
  // keys to.
  QApplication::setActiveWindow(&options);
  Select(options, Background(options));
  TLabeledEdit* edit = options.BackgroundTextLabeledEdit;
  edit->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  auto press = [](Qt::Key key) {
    // The target is looked up for each key because Tab moves the focus; the edit has to be given
    // the focus again before more typing.
    QTest::keyClick(QApplication::focusWidget(), key);
    QApplication::processEvents();
  };
  press(Qt::Key_Tab);
  EXPECT_FALSE(options.ApplyButton->isEnabled()) << "Tab left the text as it was";
  edit->setFocus(Qt::TabFocusReason);
  // Focus that arrives by Tab selects the whole text. End drops that selection and puts the cursor
  // last, so Backspace takes one character and leaves "Lin"; without End it would empty the edit.
  press(Qt::Key_End);
  press(Qt::Key_Backspace);
  EXPECT_EQ(edit->text(), "Lin");
  EXPECT_TRUE(options.ApplyButton->isEnabled());
  press(Qt::Key_E);
  EXPECT_EQ(edit->text(), "Line");
  EXPECT_FALSE(options.ApplyButton->isEnabled()) << "typed back to what it was";
  QApplication::clipboard()->setText(" 3");
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), "Line 3");
  EXPECT_TRUE(options.ApplyButton->isEnabled()) << "pasted";
  QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), "Line");
  EXPECT_FALSE(options.ApplyButton->isEnabled()) << "the paste undone";
  options.BackgroundColorListBox->setFocus(Qt::TabFocusReason);
  // This needs a row below clWindow in the list: on the last row Down would move nothing and Apply
  // would stay off.
  press(Qt::Key_Down);
  EXPECT_TRUE(options.ApplyButton->isEnabled()) << "another colour";
  press(Qt::Key_Up);
  EXPECT_FALSE(options.ApplyButton->isEnabled()) << "the colour it had";
}

TEST_F(OptionsWindowTest, ApplyWritesTheThreeKeysAndTheMainWindowShowsThem) {
  // CustomTitle is a key the options page does not edit; it is here to show that Apply leaves
  // foreign lines in place.
  WriteSettings("BackGroundTextColor=\r\nBackGroundColor=\r\nCustomTitle=Line 3\r\n");
  TMainForm form;
  TOptionsForm options;
  options.show();
  Select(options, Background(options));
  EXPECT_EQ(Selected(options.BackgroundTextColorColorListBox), "clWindowText") << "an empty value is the default";
  EXPECT_EQ(Selected(options.BackgroundColorListBox), "clWindow");
  // Taken after the first selection, so the comparison covers the step to the root and back.
  const std::string before = ReadFile("ZARODU.ini");
  Select(options, Root(options));
  Select(options, Background(options));
  EXPECT_EQ(ReadFile("ZARODU.ini"), before) << "selecting never writes";

  options.BackgroundTextLabeledEdit->setText("Line A");
  // The colour choices are what turn Apply on, since setText alone does not. They have to come
  // before the click, because click() does nothing on a disabled button.
  Choose(options.BackgroundTextColorColorListBox, "clRed");
  Choose(options.BackgroundColorListBox, "clMoneyGreen");
  options.ApplyButton->click();
  const std::string after = ReadFile("ZARODU.ini");
  // The line end is part of each search, so a value with anything after it would not match.
  EXPECT_NE(after.find("BackGroundText=Line A\r\n"), std::string::npos) << after;
  EXPECT_NE(after.find("BackGroundTextColor=clRed\r\n"), std::string::npos);
  EXPECT_NE(after.find("BackGroundColor=clMoneyGreen\r\n"), std::string::npos);
  EXPECT_NE(after.find("CustomTitle=Line 3\r\n"), std::string::npos) << "other keys stay";
  EXPECT_FALSE(options.ApplyButton->isEnabled());
  EXPECT_TRUE(options.isVisible());
  // Nothing touches the main window between the click and these checks, so Apply itself must have
  // brought the new text and colours there.
  auto* shown = form.findChild<QLabel*>("BackGroundLabel1");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text(), "Line A");
  EXPECT_EQ(shown->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_EQ(form.findChild<QWidget*>("BackGroundPanel")->palette().color(QPalette::Window), QColor(0xC0, 0xDC, 0xC0));

  // Cancel after typing writes nothing; the next showing reads the file.
  options.BackgroundTextLabeledEdit->setText("not applied");
  options.CancelButton->click();
  EXPECT_EQ(ReadFile("ZARODU.ini"), after);
  // No node is selected again: the showing alone has to reload the page, or "not applied" would
  // still stand in the edit.
  options.show();
  EXPECT_EQ(options.BackgroundTextLabeledEdit->text(), "Line A");
}

TEST_F(OptionsWindowTest, ColourThatIsNoColourEndsTheSelectionStep) {
  WriteSettings("BackGroundText=T\r\nBackGroundTextColor=clRed\r\nBackGroundColor=bluish\r\n");
  TMainForm form;
  TOptionsForm options;
  options.show();
  // Row 0 serves as a marker. If the selection step went on after the bad colour, the list would
  // no longer stand there.
  options.BackgroundColorListBox->setCurrentRow(0);
  ScriptedDialogs dialogs;
  // The expected box is registered before Select because the error comes up inside that call. The
  // page loads the text, then the text colour, then the panel colour, so only the last is missing
  // afterwards.
  dialogs.ExpectMessage(platform::MessageKind::Error, "Error", "'bluish' is not a valid integer value");
  Select(options, Background(options));
  EXPECT_EQ(options.BackgroundTextLabeledEdit->text(), "T");
  EXPECT_EQ(Selected(options.BackgroundTextColorColorListBox), "clRed");
  EXPECT_EQ(options.BackgroundColorListBox->currentRow(), 0) << "not reached";
  EXPECT_FALSE(options.ApplyButton->isEnabled());
}

TEST_F(OptionsWindowTest, ToolsOptionsSavesTheSettingsFirst) {
  WriteSettings();
  TMainForm form;
  TOptionsForm options;
  QAction* item = nullptr;
  for (QAction* a : form.menuBar()->findChild<QMenu*>("Tools")->actions())
    if (a->objectName() == "Options") item = a;
  ASSERT_NE(item, nullptr);
  const size_t before = ReadFile("ZARODU.ini").size();
  bool shown = false;
  // Queued before the trigger because trigger() returns only after the window has closed. The
  // timer fires in the window's own event loop, notes that it is visible and cancels it; queued
  // later, it would never get to run.
  QTimer::singleShot(0, &options, [&] {
    shown = options.isVisible();
    options.CancelButton->click();
  });
  item->trigger();
  EXPECT_TRUE(shown);
  EXPECT_GT(ReadFile("ZARODU.ini").size(), before) << "the whole record was written before the window showed";
}

// The Options window's Apply writes the settings file through the counters'
// door: a file with a second hard link is refused with a box naming the
// links, and both names keep the one file as it was.
TEST_F(OptionsWindowTest, ApplyRefusesAHardLinkedSettingsFile) {
  WriteSettings("BackGroundText=T\r\nBackGroundTextColor=clRed\r\nBackGroundColor=clWindow\r\n");
  const auto settings = folder_.path() / "ZARODU.ini";
  std::filesystem::create_directories(folder_.path() / "line2");
  // A hard link has to stay on one file system, so the second name goes into a subfolder of the
  // same test folder.
  std::filesystem::create_hard_link(settings, folder_.path() / "line2" / "ZARODU.ini");
  const std::string before = ReadFile("ZARODU.ini");
  TMainForm form;
  TOptionsForm options;
  options.show();
  Select(options, Background(options));
  options.BackgroundTextLabeledEdit->setText("Line A");
  options.ApplyButton->setEnabled(true);  // as the edit's change would
  {
    RecordingDialogs dialogs;
    QTest::mouseClick(options.ApplyButton, Qt::LeftButton, {}, options.ApplyButton->rect().center());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].find("\"" + settings.string() + "\" has 2 hard links"), std::string::npos) << dialogs.messages[0];
  }
  EXPECT_EQ(ReadFile("ZARODU.ini"), before);
  // Equal text alone would not prove this: a save that put a new file in place of the old one
  // would break the link and bring the count down to 1.
  EXPECT_EQ(std::filesystem::hard_link_count(settings), 2u);
}

}  // namespace
