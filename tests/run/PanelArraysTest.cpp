// The panel arrays: entries replaced whole while readers copy them.
#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "run/production/PanelArrays.h"

TEST(PanelArraysTest, ReaderSeesOnlyWholeTexts) {
  // The texts differ in letter and length, so a half-replaced copy would equal neither.
  const std::string a(200, 'a'), b(300, 'b');
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) SetPanelStateText(5, i % 2 ? a : b);
  });
  for (int i = 0; i < 2000; ++i) {
    const std::string seen = PanelSnapshotAll()[5].stateText;
    // Empty is allowed because the reader may get there before the writer's first text.
    ASSERT_TRUE(seen.empty() || seen == a || seen == b);
  }
  stop = true;
  writer.join();
  SetPanelEntry(5, {"Pass", 100, "SN", "WWN"});
  const PanelEntry e = PanelSnapshot(5);
  EXPECT_EQ(e.stateText, "Pass");
  EXPECT_EQ(e.percent, 100);
  SetPanelStateText(MAX_PORT_NUM, "ignored");  // no such port
  // An index outside the table reads as an empty entry, as a write outside it is dropped.
  EXPECT_TRUE(PanelSnapshot(-1).stateText.empty());
}

TEST(PanelArraysTest, FieldCopiesNeverPassTheField) {
  struct Case { std::string source; size_t size; std::string stored; bool fits; };
  // The size counts the terminator, so 18 bytes hold 17 characters and a source of 20 is cut and
  // reported. An embedded zero ends the text early, which still counts as fitting.
  const Case cases[] = {
      {"ABC", 18, "ABC", true},
      {std::string(17, 'x'), 18, std::string(17, 'x'), true},
      {std::string(20, 'x'), 18, std::string(17, 'x'), false},
      {std::string("AB\0CD", 5), 18, "AB", true},
      {"", 4, "", true},
  };
  for (const Case& c : cases) {
    char field[24];
    std::memset(field, '#', sizeof field);
    EXPECT_EQ(CopyTextField(field, c.size, c.source, "test"), c.fits);
    EXPECT_EQ(std::string(field), c.stored);
    for (size_t i = c.size; i < sizeof field; ++i) ASSERT_EQ(field[i], '#') << "written past the field";
  }
}
