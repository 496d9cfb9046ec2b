// Profile bytes from the outside controller: what is applied, and what is
// refused whole.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/production/ScriptProfile.h"
#include "settings/ApIniState.h"

namespace {

// A profile whose every field holds its keep value.
std::vector<uint8_t> KeepAll(const std::string& dieMap = "N/A") {
  // 24 bytes of fixed fields, then the die map text and its NUL: 28 bytes for "N/A". 255 is the
  // keep value of the one-byte fields.
  std::vector<uint8_t> bytes(24 + dieMap.size() + 1, 255);
  std::memset(bytes.data() + 12, 0xFF, 8);  // both ratios -1
  std::memcpy(bytes.data() + 24, dieMap.data(), dieMap.size());
  bytes.back() = 0;
  return bytes;
}

// Stores four bytes, low byte first: 65541 becomes 05 00 01 00. The caller must leave room up to
// at + 3.
void PutInt(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// ApplyScriptProfile writes into the global settings record, so the fixture saves it, gives each
// test a known start and puts it back afterwards.
class ScriptProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::make_unique<AP_INIState_t>();
    // Copied as raw bytes because Unchanged compares raw bytes, any padding included.
    std::memcpy(saved_.get(), &AP_INIState, sizeof AP_INIState);
    Prepare();
  }
  // Sets a start the tests can reason from: bank place j names CE box j, die entries hold 3, only
  // CE box 0 is ticked. The snapshot must come last, or Unchanged would see these settings as
  // changes.
  void Prepare() {
    for (int j = 0; j < 8; ++j) AP_INIState.FwBankSet[j] = static_cast<uint8_t>(j);
    std::memset(AP_INIState.bDieMapLocation, 3, sizeof AP_INIState.bDieMapLocation);
    std::memset(AP_INIState.bCEMP_CB, 0, sizeof AP_INIState.bCEMP_CB);
    AP_INIState.bCEMP_CB[0] = 1;
    AP_INIState.ResRatio = 68;
    AP_INIState.DefRatio = 30;
    before_ = std::make_unique<AP_INIState_t>();
    std::memcpy(before_.get(), &AP_INIState, sizeof AP_INIState);
  }
  void TearDown() override { std::memcpy(&AP_INIState, saved_.get(), sizeof AP_INIState); }
  bool Unchanged() const { return std::memcmp(before_.get(), &AP_INIState, sizeof AP_INIState) == 0; }
  // Reads the two-dimensional die map as one flat row, the order in which the tokens fill it.
  uint8_t Die(int k) const { return (&AP_INIState.bDieMapLocation[0][0])[k]; }

  std::unique_ptr<AP_INIState_t> saved_, before_;
  ProfileTarget ready_;
};

TEST_F(ScriptProfileTest, KeepValuesChangeNothing) {
  const auto bytes = KeepAll();
  EXPECT_TRUE(ApplyScriptProfile(bytes.data(), bytes.size(), ready_));
  EXPECT_TRUE(Unchanged());
}

TEST_F(ScriptProfileTest, FieldsReachTheRecord) {
  auto bytes = KeepAll("1F,2,,3");
  bytes[0] = 0;   // FlashModule
  bytes[4] = 7;   // Preformat: stored as it stands
  bytes[5] = 3;   // PreformatType: Inherit RDT BB
  bytes[9] = 2;   // Channel
  bytes[10] = 4;  // Bank
  PutInt(bytes, 12, 65541);  // ReservedRatio: low half 5
  // 65535 is 0x0000FFFF in four bytes, while keep is all four bytes 0xFF, so this one is stored.
  PutInt(bytes, 16, 65535);  // DefectRatio: a value, not the keep value
  bytes[20] = 1;
  // Set beforehand so that the 0 expected below shows that PreformatType 3 clears it while it sets
  // enInheritRDT.
  AP_INIState.enEarlyBad = 1;
  ASSERT_TRUE(ApplyScriptProfile(bytes.data(), bytes.size(), ready_));
  EXPECT_EQ(AP_INIState.enTestItemIndex[1], 0);
  EXPECT_EQ(AP_INIState.enTestItemIndex[9], 7);
  EXPECT_EQ(AP_INIState.enEarlyBad, 0);
  EXPECT_EQ(AP_INIState.enInheritRDT, 1);
  EXPECT_EQ(std::vector<int>(AP_INIState.bCHMP_CB, AP_INIState.bCHMP_CB + 4), (std::vector<int>{1, 1, 0, 0}));
  // Bank 4 takes the first four FwBankSet entries, here 0 to 3, and ticks the CE boxes they name.
  EXPECT_EQ(std::vector<int>(AP_INIState.bCEMP_CB, AP_INIState.bCEMP_CB + 8), (std::vector<int>{1, 1, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(AP_INIState.ResRatio, 5);
  EXPECT_EQ(AP_INIState.DefRatio, 65535);
  EXPECT_EQ(AP_INIState.Enassign_CB, 1);
  EXPECT_EQ(Die(0), 0x1F);
  EXPECT_EQ(Die(1), 0x02);
  EXPECT_EQ(Die(2), 0x03);
  EXPECT_EQ(Die(3), 3);  // entries after the last token keep their values
}

TEST_F(ScriptProfileTest, DieMapTokens) {
  struct Case { const char* text; std::vector<int> first; };
  // Tokens are hex and keep their low byte: 1FF gives 0xFF. Empty tokens use up no entry, so
  // ",,a," puts 0x0A in entry 0. Eight digits are still taken; nine are refused in the next test.
  for (const Case& c : {Case{"1FF", {0xFF, 3}}, Case{"", {3, 3}}, Case{",,a,", {0x0A, 3}}, Case{"ffffffff,0", {0xFF, 0}}}) {
    // A fresh start for each text, so a 3 in the second entry means untouched and not left over
    // from the case before.
    Prepare();
    const auto bytes = KeepAll(c.text);
    ASSERT_TRUE(ApplyScriptProfile(bytes.data(), bytes.size(), ready_)) << c.text;
    EXPECT_EQ((std::vector<int>{Die(0), Die(1)}), c.first) << c.text;
  }
}

// All checks must pass before the first write: several cases carry a good field or token ahead of
// the bad one, and the record must still match its snapshot byte for byte.
TEST_F(ScriptProfileTest, BadProfilesAreRefusedWhole) {
  std::string tooMany;
  for (int k = 0; k < 33; ++k) tooMany += "1,";
  auto withBank = [](uint8_t bank) {
    auto b = KeepAll("1,2");
    // A valid FlashModule next to the bank under test; were it applied before the bank is refused,
    // Unchanged would tell.
    b[0] = 0;
    b[10] = bank;
    return b;
  };
  auto unterminated = KeepAll("1,2");
  unterminated.pop_back();
  auto early = KeepAll("1,n/a");  // a valid first token before the bad one
  early[0] = 0;
  struct Case { const char* why; std::vector<uint8_t> bytes; };
  const Case cases[] = {
      {"short", std::vector<uint8_t>(24, 255)},
      {"no NUL", unterminated},
      {"lower-case n/a", KeepAll("n/a")},
      {"bad token after a good one", early},
      {"prefixed token", KeepAll("0x1F")},
      {"blank in token", KeepAll("1, 2")},
      {"33 tokens", KeepAll(tooMany)},
      {"too long a number", KeepAll("123456789")},
      {"bank above 8", withBank(9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(ApplyScriptProfile(c.bytes.data(), c.bytes.size(), ready_));
    EXPECT_TRUE(Unchanged());
  }
  // A FwBankSet entry that names no CE box, and a profile during a run.
  AP_INIState.FwBankSet[1] = 9;
  // The snapshot is taken again because the test itself has just changed FwBankSet. Bank 2 uses
  // entries 0 and 1, and entry 1 now holds 9, so a bank number that is in range is still refused.
  std::memcpy(before_.get(), &AP_INIState, sizeof AP_INIState);
  auto bank2 = withBank(2);
  EXPECT_FALSE(ApplyScriptProfile(bank2.data(), bank2.size(), ready_));
  EXPECT_TRUE(Unchanged());
  auto fine = KeepAll("1");
  fine[0] = 0;
  EXPECT_FALSE(ApplyScriptProfile(fine.data(), fine.size(), ProfileTarget{true, true, true}));
  EXPECT_TRUE(Unchanged());
  // The lock does not hold it back; before the window is ready the maps stay.
  fine[9] = 0;
  // The profile is accepted and FlashModule is stored, but Channel 0 must leave the channel boxes
  // as they were.
  EXPECT_TRUE(ApplyScriptProfile(fine.data(), fine.size(), ProfileTarget{false, false, false}));
  EXPECT_EQ(AP_INIState.enTestItemIndex[1], 0);
  EXPECT_EQ(std::memcmp(AP_INIState.bCHMP_CB, before_->bCHMP_CB, 4), 0);
}

}  // namespace
