// Sets: where the key line lands, what else of the text survives, refusals
// and the set echo.
#include <array>
#include <cstring>

#include "IniEngineTestFixture.h"

namespace {

// Checks sets by comparing the whole text afterwards, so a lost or moved line fails as surely as a
// wrong value. The table holds one set per row, run as a test of its own: load `before`, set the
// key, compare with `after`, then check that the work copy matches and a lookup finds the value.
// The tests behind it cover number formatting, sets refused for size or content, the echo, and the
// bytes behind a text that shrank.
struct SetCase {
  const char* name;
  const char* before;  // tool text, LF line ends
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

const SetCase kSetCases[] = {
    {"EmptyTextGetsHeaderAndKeyWithNoEmptyLineInFront", "", "S", "K", "V", "[S]\nK=V\n"},
    {"MissingSectionIsAppendedAfterAnEmptyLine", "[A]\nx=1\n", "S", "K", "V", "[A]\nx=1\n\n[S]\nK=V\n"},
    {"MissingKeyGoesBeforeTheEmptyLineEndingItsSection", "[A]\nx=1\n\n[B]\ny=2\n", "A", "z", "3",
     "[A]\nx=1\nz=3\n\n[B]\ny=2\n"},
    {"MissingKeyGoesBeforeTheNextHeaderWhenNoEmptyLineComesFirst", "[A]\nx=1\n[B]\ny=2\n\n", "A", "z", "3",
     "[A]\nx=1\nz=3\n[B]\ny=2\n\n"},
    {"MissingKeyOfTheLastSectionGoesAtTheEnd", "[A]\nx=1\n\n[B]\ny=2\n", "B", "z", "3",
     "[A]\nx=1\n\n[B]\ny=2\nz=3\n"},
    {"ExistingKeyLineIsReplaced", "[A]\nx=1\ny=2\n", "A", "x", "9", "[A]\nx=9\ny=2\n"},
    {"KeyWithBlanksBeforeEqualsIsReplaced", "[A]\nx =1\ny=2\n", "A", "x", "9", "[A]\nx=9\ny=2\n"},
    {"LongerKeyWithTheSamePrefixIsKept", "[A]\nEnAutoAlignmentByPortMapping=1\nEnAutoAlignment=0\n", "A",
     "EnAutoAlignment", "1", "[A]\nEnAutoAlignmentByPortMapping=1\nEnAutoAlignment=1\n"},
    {"PrefixOfAnotherKeyIsInsertedNotReplacing", "[A]\nDevicePortNum_10=10\n\n", "A", "DevicePortNum_1", "1",
     "[A]\nDevicePortNum_10=10\nDevicePortNum_1=1\n\n"},
    {"SameKeyInAnotherSectionIsLeftAlone", "[B]\nx=1\n\n[A]\ny=2\n", "A", "x", "5",
     "[B]\nx=1\n\n[A]\ny=2\nx=5\n"},
    {"OnlyTheFirstHeaderOfASectionIsChanged", "[A]\nx=1\n\n[A]\nx=2\n", "A", "x", "3", "[A]\nx=3\n\n[A]\nx=2\n"},
    {"LastLineWithoutLineEndOrEqualsIsKept", "[A]\nx=1\njunk", "A", "y", "2", "[A]\nx=1\njunk\ny=2\n"},
    {"LastLineWithoutLineEndIsKeptWhenASectionIsAppended", "[A]\njunk", "S", "K", "V", "[A]\njunk\n\n[S]\nK=V\n"},
    {"LastHeaderWithoutLineEndIsKept", "[A]\nx=1\n[B]", "B", "k", "1", "[A]\nx=1\n[B]\nk=1\n"},
    {"LastHeaderWithoutLineEndIsKeptWhenASectionIsAppended", "[A]\nx=1\n[B]", "C", "k", "1",
     "[A]\nx=1\n[B]\n\n[C]\nk=1\n"},
    {"RestAfterAReplacedLineIsCopiedAsItIs", "[A]\nx=1\n; note\n\n[B]\r\ny=\xB0\xE9\nlast", "A", "x", "2",
     "[A]\nx=2\n; note\n\n[B]\r\ny=\xB0\xE9\nlast"},
    {"UnknownLinesBeforeTheKeyAreKept", "; head\n[A]\n# comment\n  indented=1\nx=1\n", "A", "x", "2",
     "; head\n[A]\n# comment\n  indented=1\nx=2\n"},
    {"EmptyValueIsWritten", "[A]\nx=1\n", "A", "x", "", "[A]\nx=\n"},
};

// GoogleTest finds this overload by argument type and prints the row's name in place of its raw
// bytes.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class IniSetTest : public IniEngineTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(IniSetTest, BuildsTheExpectedText) {
  const SetCase& c = GetParam();
  // An empty `before` skips the load, so that row sets into the text as it is at program start.
  // LoadTool puts a CR before each LF, so a row's own "\r\n" is CR CR LF on disk and one CR stays
  // in memory.
  if (*c.before) LoadTool(c.before);
  ASSERT_TRUE(IniSetString(c.section, c.key, c.value));
  EXPECT_EQ(Tool(), c.after);
  EXPECT_EQ(IniTextOf(IniText::Work), IniTextOf(IniText::Tool));
  EXPECT_EQ(GetString(c.section, c.key), c.value) << "a lookup must see the key just set";
}

// The row names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, IniSetTest, ::testing::ValuesIn(kSetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniEngineTest, NumberSettersWriteDecimalText) {
  ASSERT_TRUE(IniSetInt("S", "Neg", -7));
  ASSERT_TRUE(IniSetInt("S", "Min", INT32_MIN));
  ASSERT_TRUE(IniSetInt64("S", "Big", UINT64_MAX));
  EXPECT_EQ(Tool(), "[S]\nNeg=-7\nMin=-2147483648\nBig=18446744073709551615\n");
  EXPECT_EQ(IniGetInt("S", "Neg", 0), -7);
  EXPECT_EQ(IniGetInt("S", "Min", 0), INT32_MIN);
  EXPECT_EQ(IniGetInt64("S", "Big", 0), UINT64_MAX);
}

TEST_F(IniEngineTest, ASetThatWouldOverfillTheTextIsRefusedAndChangesNothing) {
  // "[S]\n" + "K=" + value + "\n" fills the text to exactly 16,383 characters.
  const std::string fits(kIniToolTextLimit - 4 - 3, 'v');
  ASSERT_TRUE(IniSetString("S", "K", fits));
  EXPECT_EQ(IniTextOf(IniText::Tool).size(), kIniToolTextLimit);

  const std::string full = Tool();
  const struct {
    const char* key;
    std::string value;
  } refused[] = {{"L", "1"}, {"K", fits + "w"}};
  // "L=1" would add a line of four characters, and the longer K goes over by a single one, so both
  // the insert and the replace path are refused.
  for (const auto& c : refused) {
    notices.clear();
    EXPECT_FALSE(IniSetString("S", c.key, c.value)) << c.key;
    EXPECT_EQ(Tool(), full);
    EXPECT_EQ(IniTextOf(IniText::Work), full);
    EXPECT_EQ(notices.size(), 1u);
  }
  // A refusal does not block later sets: this one shrinks the text and fits.
  EXPECT_TRUE(IniSetString("S", "K", "1"));
}

TEST_F(IniEngineTest, ASetThatCouldNotBeReadBackIsRefused) {
  LoadTool("[S]\nK=1\n");
  // Each row would change meaning when read back. "K=J" with "1" would read as key K with value
  // "J=1", a line end in the value would start a new line, a CR would be dropped, and a NUL would
  // end the text. The explicit lengths keep the NUL inside the string_view.
  const std::array<std::array<std::string_view, 3>, 8> refused = {{
      {"S", "K", "1\n[T]\nx=2"},
      {"S", "K", "1\r"},
      {"S", "K", std::string_view("1\0" "2", 3)},
      {"S\n", "K", "1"},
      {"S", "K\n", "1"},
      {"S", "K=J", "1"},
      {"S", "[K", "1"},
      {std::string_view("S\0", 2), "K", "1"},
  }};
  for (const auto& [section, key, value] : refused) {
    notices.clear();
    EXPECT_FALSE(IniSetString(section, key, value)) << key << "=" << value;
    EXPECT_EQ(notices.size(), 1u) << key << "=" << value;
  }
  EXPECT_EQ(Tool(), "[S]\nK=1\n");
}

TEST_F(IniEngineTest, EverySetEchoesSectionAndKeyUnlessMuted) {
  const struct {
    uint16_t disableMptLog;
    const char* echo;
  } cases[] = {{0x0000, "S K\n"}, {0x001B, "S K\n"}, {0x001E, ""}, {0x0004, ""}, {0xFF04, ""}};
  // Bit 2 (0x0004) alone decides: 0x001B has four other bits set and still echoes, while 0x001E
  // contains it and is silent. In 0xFF04 the high byte makes no difference.
  for (const auto& c : cases) {
    echoes.clear();
    SetIniEchoFromDisableMptLog(c.disableMptLog);
    IniSetString("S", "K", "1");
    EXPECT_EQ(echoes, c.echo) << c.disableMptLog;
  }
}

TEST_F(IniEngineTest, ShrinkingTheTextZeroesTheBytesBehindIt) {
  // The text shrinks from 5,007 characters to 8, so old 'x' bytes would remain behind the new end
  // if they were not zeroed.
  LoadTool("[S]\nK=" + std::string(5000, 'x') + "\n");
  ASSERT_TRUE(IniSetString("S", "K", "1"));
  std::array<uint8_t, kIniToolTextSize> tool;
  // Value-initialized to zeros; with the eight characters copied in below, it is the whole
  // expected buffer.
  std::array<uint8_t, kIniToolTextSize> expected{};
  IniCopyToolText(tool);
  std::memcpy(expected.data(), "[S]\nK=1\n", 8);
  EXPECT_EQ(tool, expected);
}

}  // namespace
