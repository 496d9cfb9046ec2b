// What the operator reads on the main window: the menus in desktop order,
// the DRAM profiles as they are named, the Device page's groups and legends.
// (Where every page's controls stand is tests/forms/WindowLayoutTest's walk.)
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <string>

#include "MainFormFixture.h"

namespace {

TEST_F(MainFormTest, MenusDramItemsAndDeviceGroupsReadAsNamed) {
  WriteSettings();
  TMainForm form;
  QStringList menus;
  // Removing '&' drops the mnemonic marks, so a menu written as "&File" compares equal to "File".
  for (const QAction* menu : form.menuBar()->actions()) menus << menu->text().remove('&');
  // front() and back() need a non-empty list, so an empty menu bar has to stop the test here.
  ASSERT_FALSE(menus.isEmpty());
  EXPECT_EQ(menus.front(), "File") << menus.join(", ").toStdString();
  EXPECT_EQ(menus.back(), "Help") << menus.join(", ").toStdString();

  auto* dram = form.findChild<QComboBox*>("DramTypeComboBox");
  ASSERT_TRUE(dram);
  // The exact count bounds the indexes below: 25 items run from 0 to 24, so itemText(24) reads the
  // last profile.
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
    // A control that is missing gives a null pointer, for which isAncestorOf() returns false, so
    // it fails here by name just like one in the wrong group.
    EXPECT_TRUE(group->isAncestorOf(form.findChild<QWidget*>(g.inside))) << g.inside;
  }
  QStringList legends;
  // CommonGroupBox can be dereferenced unchecked because the loop above has already asserted that
  // it exists.
  for (const QLabel* label : form.findChild<QGroupBox*>("CommonGroupBox")->findChildren<QLabel*>()) legends << label->text();
  EXPECT_TRUE(legends.contains("#: Count Number Mask") && legends.contains("%: Mount time Mask") && legends.contains("SN Mask"))
      << legends.join(" | ").toStdString();
}

}  // namespace
