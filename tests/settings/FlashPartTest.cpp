/*
 * Applies entries of the flash list and checks the records that result: AP_Flash, AP_FwSet,
 * AP_DevSet and the texts written back to AP_INIState. SelectFlashPartByName takes a part's name
 * and GetGlobalParameter its index; both combine the list entry with the settings in AP_INIState,
 * so those must be set before the call. The fixture clears the records before each test, but
 * within a test they carry over from one apply to the next, and several cases build on that.
 */
#include "settings/FlashPart.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FlashFolderFixture.h"
#include "settings/Switches.h"

namespace {

class FlashPartTest : public FlashFolderTest {};

// Takes the record as raw bytes, so a refused part that altered even one field would show.
std::vector<uint8_t> FlashBytes() {
  const auto* p = reinterpret_cast<const uint8_t*>(&AP_Flash);
  return {p, p + sizeof AP_Flash};
}

// A one-vendor flash list of the given part lines.
void LoadParts(const std::vector<std::string>& lines) {
  std::string text = "[Vendor]\nName00=V\n[V]\n";
  // The fixed Name00 prefix gives three-digit keys only for indexes 0 to 9, so pass at most ten
  // lines. No lines at all makes a valid list with one vendor and no parts.
  for (size_t i = 0; i < lines.size(); ++i) text += "Name00" + std::to_string(i) + "=" + lines[i] + "\n";
  int32_t vendors = 0, parts = 0;
  ASSERT_EQ(ReadFlashListText(text, vendors, parts), 1);
}

}  // namespace

TEST_F(FlashPartTest, AppliesTheChosenEntry) {
  AP_INIState.MPChannel = 4;
  AP_INIState.MPBank = 2;
  AP_INIState.enExtendBlock = 1;
  AP_INIState.DefRatio = 30;
  AP_INIState.bEnOPAL = 1;
  AP_INIState.enKeepEraseCount = 1;
  AP_INIState.EnDisableLBA48 = 1;
  AP_INIState.bEnThermalThrottle = 1;
  // The banks are filled in reverse, 7 down to 0, so a copied first byte is 7 and differs from a
  // cleared record.
  for (int i = 0; i < 8; ++i) AP_INIState.FwBankSet[i] = static_cast<uint8_t>(7 - i);
  SetText(AP_INIState.FirmwareVer, "FW1.0");
  bSataBusMode = 1;
  Choose("N18A4T");

  EXPECT_STREQ(AP_INIState.FlashUniName, "N18A4T");
  EXPECT_STREQ(AP_INIState.FlashFullName, "N18A256GQLC");
  EXPECT_EQ(+AP_Flash.wICBlock, 2048);
  EXPECT_EQ(+AP_Flash.wPlaneBlocks, 512);  // 2048 / 2 planes / 2 dies
  EXPECT_EQ(+AP_Flash.wBlockPages, 1536);
  EXPECT_EQ(+AP_Flash.bDieNum, 2);
  EXPECT_EQ(+AP_Flash.bPageSectors, 32);
  EXPECT_EQ(+AP_Flash.abFwBankSet[0], 7);
  // The entry's 16 arrives only because enExtendBlock is 1; with the switch off the field becomes
  // 0, as the next test shows.
  EXPECT_EQ(+AP_Flash.wExtendBlock, 16);
  EXPECT_EQ(+AP_Flash.wDieOffset, 1);
  EXPECT_EQ(+AP_Flash.bPageLayout, 1);
  EXPECT_EQ(+AP_Flash.bNandmem, 5);
  EXPECT_EQ(+AP_Flash.bOPCmdType, 5);
  EXPECT_STREQ(AP_Flash.GPIO, "GP02");
  EXPECT_EQ(+AP_Flash.bMPChannel, 4);
  EXPECT_EQ(+AP_Flash.bMPBank, 2);
  EXPECT_EQ(+AP_Flash.bCENum, 2);
  EXPECT_EQ(+AP_Flash.ucPlanes, 2);
  EXPECT_STREQ(AP_Flash.sFullName, "N18A256GQLC");
  EXPECT_EQ(+AP_Flash.bFlashCnfg, 0x25);  // 1024 + 1*2 blocks per die rounds up; 1536 pages round up on vendor 4
  EXPECT_EQ(PageNoOf(AP_Flash, 3), 6);
  EXPECT_STREQ(AP_Flash.sLdbkBlocksSig, "LDBK BLOCKS V00");
  EXPECT_STREQ(AP_Flash.sLdbkConfigSig, "LDBK CONFIG V00");
  EXPECT_EQ(std::vector<uint8_t>(AP_Flash.abFlashFlags, AP_Flash.abFlashFlags + 3), (std::vector<uint8_t>{1, 0, 0}));
  EXPECT_EQ(+AP_Flash.abFeatureSet[0], 1);
  EXPECT_EQ(+AP_Flash.abFeatureSet[32], 1);
  EXPECT_EQ(+AP_Flash.abFeatureSet[42], 1);
  EXPECT_EQ(+AP_Flash.abFeatureSet[55], 1);

  EXPECT_EQ(AP_FwSet.bIfClass, 3);  // NAND type 7
  EXPECT_EQ(AP_FwSet.wDefRatio, 30);
  EXPECT_EQ(AP_FwSet.bEnOPAL, 1);
  EXPECT_EQ(AP_FwSet.bFlashIDNum, 1);
  const uint8_t id[6] = {0x2C, 0xB4, 0x78, 0x32, 0xAA, 0x01};
  EXPECT_EQ(std::memcmp(AP_FwSet.FlashIDList[0], id, 6), 0);
  // The ID is stored twice in AP_FwSet, as the first row of FlashIDList and on its own in
  // abFlashID.
  EXPECT_EQ(std::memcmp(AP_FwSet.abFlashID, id, 6), 0);
  EXPECT_STREQ(AP_DevSet.FirmwareVer, "FW1.0");
  EXPECT_EQ(bSATACmdMode, 1);
  EXPECT_STREQ(AP_FwSet.TMCNote, "Legacy SDR") << "TMC.ini is read again with the part";
  EXPECT_NE(log().find("ID(0) 0x2c,0xb4,0x78,0x32,0xaa,0x01  \n"), std::string::npos);
  EXPECT_NE(log().find("AP_FlashInfo[1].GPIO GP02  \n"), std::string::npos);
  // SetUp does not reset this global, so it is put back here for the tests that follow.
  bSataBusMode = 0;
}

TEST_F(FlashPartTest, PatchesAndSwitchesOverrideTheEntry) {
  LoadParts({"P258 Planes258 1 2 1 1024 256 16 1 0 1 2 3 4 5 6 9 0 0 11 258 3000 3 0 G",
             "PIF8 IfClass8 1 2 1 1024 256 16 1 0 1 2 3 4 5 6 9 0 0 8 2 3000 3 0 G"});
  // Part 1 goes first to leave class 8 in AP_FwSet. Part 0 has NAND type 11, which sets no class,
  // and the 8 seen after it can only come from this call.
  ASSERT_TRUE(GetGlobalParameter(1, AP_INIState));
  EXPECT_EQ(AP_FwSet.bIfClass, 8);

  ASSERT_TRUE(GetGlobalParameter(0, AP_INIState));
  EXPECT_EQ(+AP_Flash.ucPlanes, 2) << "258 keeps its low byte";
  EXPECT_EQ(+AP_Flash.wExtendBlock, 0) << "extend blocks are off";
  EXPECT_EQ(AP_FwSet.bIfClass, 8) << "NAND type 11 keeps the class of the part before";

  // A patch value of 0 leaves the entry's number in place, as in the calls above, and another
  // value replaces it. bPatchNandmem reaches two fields, bNandmem and bOPCmdType.
  AP_INIState.bPatchPlane = 4;
  AP_INIState.bPatchNandmem = 9;
  ASSERT_TRUE(GetGlobalParameter(0, AP_INIState));
  EXPECT_EQ(+AP_Flash.ucPlanes, 4);
  EXPECT_EQ(+AP_Flash.bNandmem, 9);
  EXPECT_EQ(+AP_Flash.bOPCmdType, 9);
  EXPECT_NE(log().find("===========PATCH PLANE = 4\n"), std::string::npos);
}

TEST_F(FlashPartTest, EncryptionAndKeyModeOptionBytes) {
  struct Case {
    uint8_t aes, aesMode, keyMode;
    // These are bytes 38 to 41 of abFeatureSet. AES mode 1 sets byte 38 and mode 2 byte 39; mode
    // 3, or AES off, clears both. Key mode 1 sets byte 40, mode 2 byte 41, and mode 0 clears both.
    // Key mode 3 touches neither, so the third row still shows the 1 that the second row put in
    // byte 41.
    uint8_t b38, b39, b40, b41;
  };
  // Each row starts from the bytes the row before left.
  const Case cases[] = {
      {1, 1, 1, 1, 0, 1, 0}, {1, 2, 2, 0, 1, 0, 1}, {0, 2, 3, 0, 0, 0, 1}, {1, 3, 0, 0, 0, 0, 0}, {0, 0, 9, 0, 0, 0, 0},
  };
  LoadFlashList();
  for (const auto& c : cases) {
    AP_INIState.bEnAES = c.aes;
    AP_INIState.bEnAESMode = c.aesMode;
    AP_INIState.bEnKEYMode = c.keyMode;
    ASSERT_TRUE(GetGlobalParameter(0, AP_INIState));
    EXPECT_EQ(std::vector<uint8_t>(AP_Flash.abFeatureSet + 38, AP_Flash.abFeatureSet + 42),
              (std::vector<uint8_t>{c.b38, c.b39, c.b40, c.b41}))
        << int(c.aes) << "/" << int(c.aesMode) << "/" << int(c.keyMode);
    // The key mode itself is stored as given, even a value such as 9 that sets no option byte.
    EXPECT_EQ(AP_FwSet.bEnKEYMode, c.keyMode);
  }
}

TEST_F(FlashPartTest, SerialNumberAndUidTakeTheirStoredLengths) {
  struct Case {
    const char* pattern;
    uint8_t snLength;
    const char* serial;
    const char* expected;
  };
  // The counter gets the serial length less the fixed characters and the time characters of the
  // pattern. YJ####%% at length 12 leaves 12 - 2 - 2 = 8 digits, and YJ_ leaves 12 - 3 = 9. A
  // shorter number is padded with zeros on the left, and a longer one keeps its last digits.
  const Case cases[] = {
      {"YJ####%%", 12, "123", "00000123"},
      {"YJ####%%", 12, "1234567890", "34567890"},
      {"YJ_", 12, "42", "000000042"},
      {"YJ####%%", 4, "77", "77"},  // no counter digits would remain: kept
      {"", 40, "5", "000000000000000000005"},  // counter longer than the field: 21 digits
  };
  LoadFlashList();
  for (const auto& c : cases) {
    SetText(AP_INIState.SerialNum_String, c.pattern);
    AP_INIState.iSNLength = c.snLength;
    // The apply call rewrites SerialNum in place, so each row has to set it again.
    SetText(AP_INIState.SerialNum, c.serial);
    ASSERT_TRUE(GetGlobalParameter(0, AP_INIState));
    EXPECT_STREQ(AP_INIState.SerialNum, c.expected) << c.pattern << " " << c.serial;
  }
  // The UID is brought to nine digits by the same padding and cutting, and an empty one becomes
  // nine zeros.
  const std::pair<const char*, const char*> uids[] = {{"12345", "000012345"}, {"12345678901", "345678901"}, {"", "000000000"}};
  for (const auto& [uid, expected] : uids) {
    SetText(AP_INIState.UID, uid);
    ASSERT_TRUE(GetGlobalParameter(0, AP_INIState));
    EXPECT_STREQ(AP_INIState.UID, expected);
  }
}

TEST_F(FlashPartTest, PartNumberAndIdCopiesWhenAsked) {
  LoadFlashList();
  AP_INIState.bEnFlashPNnID = 1;
  ASSERT_TRUE(SelectFlashPartByName("BIC4S", AP_INIState));
  // The seven bytes are the six ID bytes followed by 0x01, the first of the two bytes that the
  // sixth ID value spills into.
  const uint8_t id[7] = {69, 0x3C, 0x99, 0xB3, 0x7A, 0xF2, 0x01};
  EXPECT_EQ(std::memcmp(AP_INIState.STR_FlashID, id, 7), 0);
  EXPECT_STREQ(AP_INIState.FlashFullName, "BIC4SLC");
}

TEST_F(FlashPartTest, ALongShortNameIsCutToItsField) {
  LoadParts({"ABCDEFGHIJKLMNOP Long 1 2 1 1024 256 16 1 0 1 2 3 4 5 6 9 0 0 8 2 3000 3 0 G"});
  ASSERT_TRUE(GetGlobalParameter(0, AP_INIState));
  // Nine characters remain here, although the list entry itself can hold 31.
  EXPECT_STREQ(AP_INIState.FlashUniName, "ABCDEFGHI");
}

TEST_F(FlashPartTest, PartsThatCannotBeAppliedAreRefusedAndNothingChanges) {
  struct Case {
    const char* what;
    std::vector<std::string> parts;
    std::string name;
    const char* error;
  };
  // Holds the fields from the tenth on, so each case spells out only the names, blocks, pages and
  // dies it varies.
  const std::string tail = " 0 1 2 3 4 5 6 9 0 0 8 2 3000 3 0 G";
  // One block over two dies is 0 in whole numbers, so that part is refused just as one with zero
  // pages is.
  const std::vector<Case> cases = {
      {"empty flash list", {}, "P", "The flash list holds no flash part."},
      {"unknown name", {"P Full 1 2 1 1024 256 16 1" + tail}, "Q", "Flash part Q is not in the flash list."},
      {"name differs in case", {"P Full 1 2 1 1024 256 16 1" + tail}, "p", "Flash part p is not in the flash list."},
      {"zero dies per chip enable", {"P Full 1 2 1 1024 256 16 0" + tail}, "P", "Flash part P has 0 dies per chip enable."},
      {"fewer blocks than dies", {"P Full 1 2 1 1 256 16 2" + tail}, "P", "Flash part P has no blocks per die."},
      {"zero pages per block", {"P Full 1 2 1 1024 0 16 1" + tail}, "P", "Flash part P has no pages per block."},
  };
  for (const auto& c : cases) {
    // Applies a good part before the list is replaced, so there is a filled record that the
    // refusal must leave alone.
    Choose("B27A8T");
    const std::vector<uint8_t> before = FlashBytes();
    LoadParts(c.parts);
    const FlashPartResult result = SelectFlashPartByName(c.name, AP_INIState);
    EXPECT_FALSE(result) << c.what;
    EXPECT_EQ(result.error, c.error) << c.what;
    EXPECT_TRUE(FlashBytes() == before) << c.what;
    EXPECT_STREQ(AP_INIState.FlashUniName, "B27A8T") << c.what;
  }
  LoadParts({"P Full 1 2 1 1024 256 16 1" + tail});
  // An index equal to the number of parts is already out of range.
  const FlashPartResult past = GetGlobalParameter(1, AP_INIState);
  EXPECT_EQ(past.error, "Flash part 1 is not in the flash list of 1 parts.");
}
