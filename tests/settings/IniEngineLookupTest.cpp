// Lookups: which line a key matches and how each value kind is read.
#include <cstring>

#include "IniEngineTestFixture.h"

namespace {

constexpr const char* kSettings =
    "[Setting]\n"
    "DevicePortNum_10=10\n"
    "DevicePortNum_1=1\n"
    "EnAutoAlignmentByPortMapping=1\n"
    "EnAutoAlignment=0\n"
    "Spaced =5\n"
    "Tabbed\t=6\n"
    "  Indented=7\n"
    "NoEquals 8\n"
    "TwoBlanks=  30\n"
    "Empty=\n"
    "Neg=-7\n"
    "Minus=-\n"
    "AllOnes=4294967295\n"
    "Wrapped=4294967296\n"
    "LongRun=00000000000000000042\n"
    "DigitsThenLetters=12ab\n"
    "Hex=0x1E\n"
    "HexLower=0xffffffff\n"
    "HexUpperX=0X1E\n"
    "HexPlain=1E\n"
    "HexNoDigits=0xZZ\n"
    "HexThenJunk=0x1Ezz\n"
    "Big=18446744073709551615\n"
    "Path=C:\\a=b\n"
    "case=lower\n"
    "\n"
    "[Other]\n"
    "Key=other\n"
    "[Setting]\n"
    "Later=1\n";

struct IntCase {
  const char* key;
  int32_t expected;
};

class IniLookupTest : public IniEngineTest {
 protected:
  void SetUp() override {
    IniEngineTest::SetUp();
    LoadTool(kSettings);
  }
};

TEST_F(IniLookupTest, GetIntReadsOnlyTheExactKeyAndItsLeadingDigits) {
  const IntCase cases[] = {
      {"DevicePortNum_1", 1},     // not the DevicePortNum_10 line before it
      {"DevicePortNum_10", 10},
      {"EnAutoAlignment", 0},     // not EnAutoAlignmentByPortMapping
      {"Spaced", 5},              // blanks between key and "=" are allowed
      {"Tabbed", 6},
      {"Indented", -99},          // a line with leading blanks never matches
      {"NoEquals", -99},          // a line without "=" is not the key
      {"TwoBlanks", 0},           // a value that starts with a blank reads as 0
      {"Empty", -99},             // an empty value gives the default
      {"Neg", -7},
      {"Minus", 0},
      {"AllOnes", -1},            // low 32 bits, no overflow check
      {"Wrapped", 0},
      {"LongRun", 42},            // a run longer than 11 digits is read whole
      {"DigitsThenLetters", 12},
      {"Hex", 0},                 // "0x" is not decimal
      {"Case", -99},              // keys are case-sensitive
      {"Later", -99},             // only the first [Setting] is searched
      {"Key", -99},               // a key of the next section
      {"Missing", -99},
  };
  for (const auto& c : cases) EXPECT_EQ(IniGetInt("Setting", c.key, -99), c.expected) << c.key;
}

TEST_F(IniLookupTest, GetHexNeedsTheLowerCasePrefix) {
  const struct {
    const char* key;
    uint32_t expected;
  } cases[] = {
      {"Hex", 30},       {"HexLower", 0xFFFFFFFFu}, {"HexUpperX", 0}, {"HexPlain", 0},
      {"HexNoDigits", 0}, {"HexThenJunk", 30},      {"Empty", 0},     {"Missing", 0xABCDu},
  };
  for (const auto& c : cases) EXPECT_EQ(IniGetHex("Setting", c.key, 0xABCD), c.expected) << c.key;
}

TEST_F(IniLookupTest, GetInt64ReadsUnsignedDigitsOfAnyLength) {
  const struct {
    const char* key;
    uint64_t expected;
  } cases[] = {
      {"Big", UINT64_MAX}, {"Neg", 0}, {"TwoBlanks", 0}, {"LongRun", 42}, {"Empty", 77}, {"Missing", 77},
  };
  for (const auto& c : cases) EXPECT_EQ(IniGetInt64("Setting", c.key, 77), c.expected) << c.key;
}

TEST_F(IniLookupTest, GetStringTakesTheWholeValueAfterTheFirstEquals) {
  EXPECT_EQ(GetString("Setting", "Path"), "C:\\a=b");
  EXPECT_EQ(GetString("Setting", "Spaced"), "5");
  EXPECT_EQ(GetString("Setting", "TwoBlanks"), "  30");
  EXPECT_EQ(GetString("Other", "Key"), "other");
  EXPECT_EQ(GetString("Setting", "Key"), "<default>");
  EXPECT_EQ(GetString("Nowhere", "Key"), "<default>");
}

TEST_F(IniLookupTest, GetStringFillsAFixedWidthField) {
  const struct {
    const char* key;
    const char* def;
    size_t size;
    size_t result;
    const char* field;  // `size` bytes
  } cases[] = {
      {"Empty", "dflt", 6, 0, "\0\0\0\0\0\0"},           // empty value: empty text, not the default
      {"Path", "dflt", 4, 3, "C:\\\0"},                  // value cut to size - 1, always terminated
      {"Missing", "ab", 6, 2, "ab\0\0\0\0"},             // short default: zero-filled
      {"Missing", "ABCDEFGHIJ", 8, 8, "ABCDEFGH"},       // long default: the whole field, no terminator
  };
  for (const auto& c : cases) {
    char field[16];
    std::memset(field, '#', sizeof field);
    EXPECT_EQ(IniGetString("Setting", c.key, c.def, field, c.size), c.result) << c.key;
    EXPECT_EQ(std::string(field, c.size), std::string(c.field, c.size)) << c.key;
    EXPECT_EQ(field[c.size], '#') << c.key << ": written past the field";
  }
  EXPECT_EQ(IniGetString("Setting", "Path", "d", nullptr, 0), 0u);
}

TEST_F(IniLookupTest, SectionExistsMatchesTheWholeHeaderLine) {
  const struct {
    const char* section;
    bool exists;
  } cases[] = {{"Setting", true}, {"Other", true}, {"setting", false}, {"Othe", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(IniSectionExists(c.section), c.exists) << c.section;
}

TEST_F(IniEngineTest, EveryLookupReadsTheTextItNames) {
  // A folder named "mem" and a file named "Para..." no longer redirect
  // lookups: each caller names its text.
  const std::string body[] = {"[X]\nK=1\n", "[X]\nK=2\n", "[X]\nK=3\n", "[X]\nK=4\n", "[X]\nK=5\n"};
  ASSERT_EQ(IniLoadFile(WriteFile("mem/Para_ZARODU.ini", body[0])), IniLoadResult::Loaded);
  ASSERT_TRUE(IniLoadTMCFile(WriteFile("TMC.ini", body[1])));
  ASSERT_TRUE(IniLoadMemFile(WriteFile("DAT/mem.ini", body[2])));
  ASSERT_TRUE(IniLoadParaFile(WriteFile("PARA/Para_NULL.ini", body[3])));
  ASSERT_TRUE(IniLoadDramFile(WriteFile("Dram.ini", body[4])));

  const IniText texts[] = {IniText::Tool, IniText::Tmc, IniText::Mem, IniText::Para, IniText::Dram};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(IniGetInt("X", "K", 0, texts[i]), i + 1);
    EXPECT_EQ(IniGetHex("X", "K", 0x77, texts[i]), 0u);
    EXPECT_EQ(GetString("X", "K", texts[i]), std::to_string(i + 1));
    EXPECT_TRUE(IniSectionExists("X", texts[i]));
  }
  EXPECT_EQ(IniGetInt("X", "K", 0), 1);
  EXPECT_EQ(IniGetInt64("X", "K", 0), 1u);
}

TEST_F(IniEngineTest, LookupsInAnEmptyTextGiveTheirDefaults) {
  EXPECT_FALSE(IniSectionExists("Setting"));
  EXPECT_EQ(IniGetInt("Setting", "K", 5), 5);
  EXPECT_EQ(IniGetHex("Setting", "K", 6, IniText::Para), 6u);
  EXPECT_EQ(IniGetInt64("Setting", "K", 7), 7u);
  EXPECT_EQ(GetString("Setting", "K", IniText::Dram), "<default>");
}

TEST_F(IniEngineTest, CrBytesLeftInALineDoNotCount) {
  // CR CR LF line ends leave one CR at each line end; a lone CR may stand
  // anywhere.
  ASSERT_EQ(IniLoadFile(WriteFile("cr.ini", "[A]\r\r\nN=12\r\r\nS=x\ry\r\n")), IniLoadResult::Loaded);
  EXPECT_TRUE(IniSectionExists("A"));
  EXPECT_EQ(IniGetInt("A", "N", 0), 12);
  EXPECT_EQ(GetString("A", "S"), "xy");
}

TEST_F(IniEngineTest, ALastLineWithoutLineEndIsRead) {
  LoadTool("[A]\nK=5\n[B]\nJ=0x10");
  EXPECT_EQ(IniGetInt("A", "K", 0), 5);
  EXPECT_EQ(IniGetHex("B", "J", 0), 16u);
  LoadTool("[A]\nK=5\n[Last]");
  EXPECT_TRUE(IniSectionExists("Last"));
}

TEST_F(IniEngineTest, LongLinesAndSectionNamesAreReadWhole) {
  const std::string section(300, 'S');
  const std::string value(1000, 'v');
  LoadTool("[" + section + "]\nK=" + value + "\nN=" + std::string(500, '0') + "9\n");
  EXPECT_TRUE(IniSectionExists(section));
  EXPECT_FALSE(IniSectionExists(section.substr(0, 77)));
  EXPECT_EQ(IniGetInt(section, "N", 0), 9);
  std::vector<char> field(2000, '#');
  EXPECT_EQ(IniGetString(section, "K", "", field.data(), field.size()), value.size());
  EXPECT_EQ(std::string(field.data()), value);
  char small[8];
  EXPECT_EQ(IniGetString(section, "K", "", small, sizeof small), 7u);
  EXPECT_EQ(std::string(small), std::string(7, 'v'));
}

}  // namespace
