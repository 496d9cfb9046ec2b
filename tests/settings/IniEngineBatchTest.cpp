// The indexed lookups and the one-pass set batch against plain line-by-line
// versions of the same rules (a lookup scans its section; a set rebuilds the
// whole text), on the settings fixtures and on texts with the odd lines the
// rules have to keep: CR bytes inside lines, no LF at the end, repeated
// sections and keys, blanks before "=", empty lines inside a section.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IniEngineTestFixture.h"

namespace {

// --- the plain versions --------------------------------------------------

std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t pos = 0; pos < text.size();) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

std::string WithoutCr(std::string_view line) {
  std::string out;
  for (char c : line)
    if (c != '\r') out += c;
  return out;
}

bool IsHeaderOf(std::string_view line, std::string_view section) {
  return WithoutCr(line) == "[" + std::string(section) + "]";
}
bool OpensAnySection(std::string_view line) { return WithoutCr(line).starts_with('['); }

// The value after "key", blanks and "=", CR bytes dropped.
std::optional<std::string> ValueOf(std::string_view line, std::string_view key) {
  const std::string plain = WithoutCr(line);
  if (!plain.starts_with(key)) return std::nullopt;
  size_t i = key.size();
  while (i < plain.size() && (plain[i] == ' ' || plain[i] == '\t')) ++i;
  if (i == plain.size() || plain[i] != '=') return std::nullopt;
  return plain.substr(i + 1);
}

// `plainLines`: the text's lines with their CR bytes dropped.
std::optional<std::string> PlainLookup(const std::vector<std::string>& plainLines, std::string_view section,
                                       std::string_view key) {
  const std::string header = "[" + std::string(section) + "]";
  size_t i = 0;
  while (i < plainLines.size() && plainLines[i] != header) ++i;
  for (++i; i < plainLines.size() && !plainLines[i].starts_with('['); ++i)
    if (auto value = ValueOf(plainLines[i], key)) return value;
  return std::nullopt;
}

// One set, the whole text rebuilt line by line; false (text unchanged) when
// the result would not fit.
bool PlainSet(std::string& text, std::string_view section, std::string_view key, std::string_view value) {
  const std::string header = "[" + std::string(section) + "]\n";
  const std::string keyLine = std::string(key) + "=" + std::string(value) + "\n";
  std::string out;
  if (text.empty()) {
    out = header + keyLine;
  } else {
    const auto lines = LinesOf(text);
    auto restFrom = [&](size_t line) {
      return std::string(text.substr(static_cast<size_t>(lines[line].data() - text.data())));
    };
    size_t i = 0;
    for (; i < lines.size(); ++i) {
      out.append(lines[i]).append("\n");
      if (IsHeaderOf(lines[i], section)) break;
    }
    if (i == lines.size()) {
      out += "\n" + header + keyLine;
    } else {
      for (++i; i < lines.size(); ++i) {
        if (ValueOf(lines[i], key)) {
          out += keyLine + (i + 1 < lines.size() ? restFrom(i + 1) : "");
          break;
        }
        if (WithoutCr(lines[i]).empty() || OpensAnySection(lines[i])) {
          out += keyLine + restFrom(i);
          break;
        }
        out.append(lines[i]).append("\n");
      }
      if (i == lines.size()) out += keyLine;
    }
  }
  if (out.size() > kIniToolTextLimit) return false;
  text = out;
  return true;
}

// --- the cases -----------------------------------------------------------

struct Set {
  std::string section, key, value;
};

const char* const kOddTexts[] = {
    "",
    "\n",
    "junk",
    "; head\n[A]\nx=1\n x=2\nx =3\nx\t=4\n\n[B]\ny=1\n[A]\nx=5\n",
    "[A]\r\nx\r=1\r\ny=2\n\r\nz=3\n[B]",
    "[A]\nx=1\nlast",
    "[A]\nx=1\n\n\n[A]\ny=2\n\n[C]\r",
    "[A]\n=empty\n  =blank\nx=a=b\nx=a=c\n[B]\nk=1\n\n",
    "[A]\nx=1\n\r",
    "[B]\n[A]\n[C]\nx=1",
};

// Keys that exist, near-misses of them, new keys, new sections, and the
// same key twice in one run.
std::vector<Set> SetsFor(std::string_view text) {
  std::vector<Set> sets;
  std::string section;
  for (std::string_view line : LinesOf(text)) {
    const std::string plain = WithoutCr(line);
    if (plain.starts_with('[') && plain.ends_with(']')) section = plain.substr(1, plain.size() - 2);
    const size_t equals = plain.find('=');
    if (section.empty() || equals == std::string::npos || plain.starts_with('[')) continue;
    const std::string key = plain.substr(0, equals);
    sets.push_back({section, key, "v" + std::to_string(sets.size())});
    sets.push_back({section, key + "2", "new"});
  }
  for (const char* section : {"A", "B", "C", "New"})
    for (const char* key : {"x", "x ", "y", "", "NewKey", "x"}) sets.push_back({section, key, section});
  return sets;
}

std::vector<std::string> Fixtures() {
  std::vector<std::string> texts(std::begin(kOddTexts), std::end(kOddTexts));
  for (const char* file : {"/ini/ZARODU.ini", "/ini/SaveIniGolden.ini", "/ini/Para_FwView.ini",
                           "/sections/defaults.ini"}) {
    std::ifstream in(std::string(PELTRIX_TEST_DATA) + file, std::ios::binary);
    std::string text;
    for (char c : std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()})
      if (c != '\r') text += c;
    EXPECT_FALSE(text.empty()) << file;
    texts.push_back(text);
  }
  return texts;
}

class IniBatchTest : public IniEngineTest {
 protected:
  void Load(const std::string& text) {
    IniResetAll();
    if (!text.empty()) LoadTool(text);
  }
};

TEST_F(IniBatchTest, LookupsFindWhatAScanOfTheSectionFinds) {
  for (const std::string& text : Fixtures()) {
    Load(text);
    const std::string loaded = Tool();  // the texts with CR bytes inside lines keep them
    std::vector<std::string> plainLines;
    for (std::string_view line : LinesOf(loaded)) plainLines.push_back(WithoutCr(line));
    for (const Set& set : SetsFor(loaded))
      for (const std::string& key : {set.key, set.key + " ", set.key + "=a", set.key + "\r", std::string("x\r")})
        EXPECT_EQ(IniGetValueText(set.section, key), PlainLookup(plainLines, set.section, key))
            << "[" << set.section << "] '" << key << "' in:\n" << loaded;
  }
}

TEST_F(IniBatchTest, BatchAndSingleSetsBuildTheTextALineByLineRebuildBuilds) {
  for (const std::string& text : Fixtures()) {
    Load(text);
    std::string expected = Tool();
    const std::vector<Set> sets = SetsFor(expected);
    for (const Set& set : sets) ASSERT_TRUE(PlainSet(expected, set.section, set.key, set.value));

    {
      IniSetBatch batch;
      for (const Set& set : sets) ASSERT_TRUE(batch.Set(set.section, set.key, set.value));
    }
    EXPECT_EQ(Tool(), expected) << "batch, from:\n" << text;
    EXPECT_EQ(IniTextOf(IniText::Work), expected);

    if (text.size() > 1000) continue;  // single sets read the whole text each: the small texts show them
    Load(text);
    for (const Set& set : sets) ASSERT_TRUE(IniSetString(set.section, set.key, set.value));
    EXPECT_EQ(Tool(), expected) << "single sets, from:\n" << text;
  }
}

TEST_F(IniBatchTest, ABatchRefusesWhatASingleSetWouldOverfillAndGoesOnFromTheTextBefore) {
  // "A" fills the text to its limit, "B" would overfill it, the shrunk "K"
  // makes room, and then "B" fits.
  const std::string text = "[S]\nK=" + std::string(kIniToolTextLimit - 11, 'v') + "\n";
  const std::vector<std::pair<Set, bool>> sets = {
      {{"S", "A", "1"}, true}, {{"S", "B", "bb"}, false}, {{"S", "K", ""}, true}, {{"S", "B", "bb"}, true}};
  Load(text);
  std::string expected = Tool();
  IniSetBatch batch;
  for (const auto& [set, fits] : sets) {
    ASSERT_EQ(PlainSet(expected, set.section, set.key, set.value), fits) << set.key;
    notices.clear();
    EXPECT_EQ(batch.Set(set.section, set.key, set.value), fits) << set.key;
    EXPECT_EQ(notices.size(), fits ? 0u : 1u);
  }
  EXPECT_EQ(Tool(), text) << "nothing changes before the commit";
  batch.Commit();
  EXPECT_EQ(Tool(), expected);
  EXPECT_EQ(IniTextOf(IniText::Work), expected);
}

TEST_F(IniBatchTest, ABatchWithNothingSetLeavesAPlacedWorkCopyAlone) {
  LoadTool("[S]\nK=1\n");
  ASSERT_TRUE(IniSetWorkText(std::string_view("[W]\n")));
  {
    IniSetBatch batch;
    EXPECT_FALSE(batch.Set("S", "K=", "1"));
  }
  EXPECT_EQ(IniTextOf(IniText::Work), "[W]\n");
}

}  // namespace
