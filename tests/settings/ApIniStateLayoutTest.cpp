/*
 * Byte positions in the settings record are pinned, both in memory and in the flat image built
 * from it for each edition. A test writes a distinct value to a named field and looks for it at a
 * literal offset, so adding, moving or resizing a field ahead of it fails. The in-memory checks go
 * through BytesOf, the image checks through ApIniStateImage, and FindApIniField is checked for the
 * offset and size it reports by name. The last test works on the global record and the running
 * edition, so it has to put the record back.
 */
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "settings/ApIniStateFields.h"
#include "settings/ApIniStateImage.h"

using namespace settings;

namespace {

// make_unique value-initialises the record, so the bytes start at zero and a nonzero one comes
// from the test. The heap is used because the record takes more than 200,000 bytes.
std::unique_ptr<AP_INIState_t> ZeroedRecord() { return std::make_unique<AP_INIState_t>(); }

const uint8_t* BytesOf(const AP_INIState_t& record) { return reinterpret_cast<const uint8_t*>(&record); }

// Puts the lowest byte first: bytes 02 01 read as 0x0102. The result has 32 bits, so width must
// not exceed 4.
uint32_t LittleEndianAt(const uint8_t* bytes, size_t offset, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= uint32_t(bytes[offset + i]) << (8 * i);
  return value;
}

}  // namespace

TEST(ApIniStateLayout, IdemaCheckValueIsAFloatTwoBytesIn) {
  auto record = ZeroedRecord();
  record->CheckIDEMACapacityValue.fValue = 240.5f;

  float stored = 0;
  // The float starts at the odd offset 6423, so its bytes are copied out; reading through a cast
  // float pointer would be misaligned.
  std::memcpy(&stored, BytesOf(*record) + 6421 + 2, sizeof stored);
  EXPECT_EQ(stored, 240.5f);
  EXPECT_EQ(BytesOf(*record)[6421], 0);
  EXPECT_EQ(BytesOf(*record)[6422], 0);
}

// BadInfo[p][c][b][k] sits at 145825 + 512p + 128c + 8b + 2k, little-endian.
TEST(ApIniStateLayout, BadInfoFollowsItsAddressFormula) {
  struct Case { int port, channel, bank, plane; uint16_t count; };
  // Worked for {5, 3, 7, 1}: 145825 + 2560 + 384 + 56 + 2 = 148827. The last case is the final
  // element, at 211359, and its two bytes end exactly where bEnKeepFWDPD begins, at 211361.
  const Case cases[] = {{0, 0, 0, 0, 0x0102}, {0, 0, 0, 3, 0x0304}, {0, 1, 15, 2, 0x0506},
                        {5, 3, 7, 1, 0x0708}, {127, 3, 15, 3, 0xFFFE}};
  for (const Case& c : cases) {
    auto record = ZeroedRecord();
    record->BadInfo[c.port][c.channel][c.bank][c.plane] = c.count;
    const size_t at = 145825 + 512 * c.port + 128 * c.channel + 8 * c.bank + 2 * c.plane;
    EXPECT_EQ(LittleEndianAt(BytesOf(*record), at, 2), c.count) << "port " << c.port << " ch " << c.channel;
  }
}

TEST(ApIniStateLayout, PackageIdHoldsEightCharactersWithoutTerminator) {
  auto record = ZeroedRecord();
  // Set before the copy, so a copy running past the eight characters would overwrite it. The
  // literal's terminator is a ninth byte, which sizeof the field leaves out.
  record->EnK1K2K3 = 0x5A;
  std::memcpy(record->PackageID, "ABCDEFGH", sizeof record->PackageID);

  EXPECT_EQ(std::memcmp(BytesOf(*record) + 143203, "ABCDEFGH", 8), 0);
  EXPECT_EQ(BytesOf(*record)[143211], 0x5A) << "the field after PackageID is untouched";
}

TEST(ApIniStateLayout, LastFieldEndsTheRecord) {
  auto record = ZeroedRecord();
  record->wMptCusFunBitMap = 0xBEEF;
  const auto image = ApIniStateImage(*record, 0, Edition::Current);
  ASSERT_EQ(image.size(), 211389u);
  // The field's two bytes at 211387 end at 211389, the image size, so no padding follows.
  EXPECT_EQ(LittleEndianAt(image.data(), 211387, 2), 0xBEEFu);
}

TEST(ApIniStateFields, LookupByNamePerEdition) {
  struct Case { const char* name; Edition edition; uint32_t offset, bytes; };
  // FWDPD differs in size as well as place: 69120 bytes are 128 blocks of 540, while the earlier
  // edition has a single block.
  const Case cases[] = {
      {"wDisableMptLog", Edition::Current, 142123, 2},
      {"EnSmartDisplayRawDataEnable", Edition::Current, 6032, 1},
      {"FWDPD", Edition::Current, 7455, 69120},
      {"FWDPD", Edition::Earlier, 7453, 540},
      {"enTestItemIndex", Edition::Earlier, 4855, 44},
      {"enSupport2T", Edition::Earlier, 8009, 1},
      {"bEnKeepFWDPD", Edition::Current, 211361, 1},
      {"bEnKeepFWDPD", Edition::Earlier, 10880, 1},
      {"wVN_ECCTh", Edition::Current, 145813, 2},
  };
  for (const Case& c : cases) {
    const ApIniField* row = FindApIniField(c.name, c.edition);
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_EQ(row->OffsetIn(c.edition), c.offset) << c.name;
    EXPECT_EQ(row->bytes, c.bytes) << c.name;
  }
  // Each of these two names exists in one edition only, so asking for it in the other gives null.
  EXPECT_EQ(FindApIniField("enSupport2T", Edition::Current), nullptr);
  EXPECT_EQ(FindApIniField("BadInfo", Edition::Earlier), nullptr);
  EXPECT_EQ(FindApIniField("wdisablemptlog"), nullptr) << "names match exactly";
  EXPECT_EQ(FindApIniField(""), nullptr);
}

// The earlier edition's image puts each field at that edition's offset; the
// offsets below are the ones its MP-setting page and test-item rows rely on.
TEST(ApIniStateImage, EarlierEditionCopiesFieldsByName) {
  auto record = ZeroedRecord();
  std::memcpy(record->ProductModel, "TZ-7", 5);
  record->enTestItemIndex[9] = 0x11;
  record->enTestItemIndex[43] = 0x12;
  record->enTestItemIndex[44] = 0x13;  // the earlier edition has rows 0 to 43 only
  record->enKeepSmartInfo = 0x21;
  record->bToolMode = 0x22;
  record->bBank_Ch_Remap[3][7] = 0x23;
  record->EnSaveMPSetting = 0x24;
  record->En_CodeCompare = 0x25;
  record->FWDPD[0][0] = 0x31;
  record->FWDPD[0][539] = 0x32;
  record->FWDPD[1][0] = 0x33;  // later ports' blocks have no place there
  record->wMptFunBitMap = 0x4142;
  record->wdelaySec = 0x4344;
  record->bEnPartialGood = 0x51;
  record->bEnRaidByDie = 0x52;
  record->bEnKeepFWDPD = 0x53;
  std::memcpy(record->ToolPath, "/opt/peltrix/", 14);
  record->EnKeepRDTWWN = 0x61;
  record->wVN_FBBTh = 0x6263;

  // enSupport2T is not a member of the record, so its value is passed separately and is expected
  // at 8009.
  const auto image = ApIniStateImage(*record, 0x77, Edition::Earlier);

  ASSERT_EQ(image.size(), 11702u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&image[4726]), "TZ-7");
  EXPECT_EQ(image[4855 + 9], 0x11);
  EXPECT_EQ(image[4855 + 43], 0x12);
  EXPECT_EQ(image[4855 + 44], 0) << "enReadRDTLog follows the 44 test-item bytes";
  EXPECT_EQ(image[6044], 0x21);
  EXPECT_EQ(image[6115], 0x22);
  EXPECT_EQ(image[6117 + 3 * 8 + 7], 0x23);
  EXPECT_EQ(image[6414], 0x24);
  EXPECT_EQ(image[6775], 0x25);
  EXPECT_EQ(image[7453], 0x31);
  EXPECT_EQ(image[7453 + 539], 0x32);
  EXPECT_EQ(image[7453 + 540], 0) << "wParaDieCapacity follows the single FWDPD block";
  EXPECT_EQ(LittleEndianAt(image.data(), 8007, 2), 0x4142u);
  EXPECT_EQ(image[8009], 0x77) << "enSupport2T between wMptFunBitMap and wdelaySec";
  EXPECT_EQ(LittleEndianAt(image.data(), 8010, 2), 0x4344u);
  EXPECT_EQ(image[10660], 0x51);
  EXPECT_EQ(image[10832], 0x52);
  EXPECT_EQ(image[10880], 0x53);
  EXPECT_STREQ(reinterpret_cast<const char*>(&image[10881]), "/opt/peltrix/");
  EXPECT_EQ(image[11684], 0x61);
  EXPECT_EQ(LittleEndianAt(image.data(), 11694, 2), 0x6263u);
}

TEST(ApIniStateImage, GlobalRecordImageFollowsTheRunningEdition) {
  const AP_INIState_t saved = AP_INIState;
  const uint8_t savedSupport = enSupport2T;
  AP_INIState.bToolMode = 1;
  enSupport2T = 1;

  SetEdition(Edition::Earlier);
  const auto earlier = ApIniStateImage();
  SetEdition(Edition::Current);
  const auto current = ApIniStateImage();
  // Put back before the checks, since a failing ASSERT would leave the test with the globals still
  // changed.
  AP_INIState = saved;
  enSupport2T = savedSupport;

  ASSERT_EQ(earlier.size(), 11702u);
  EXPECT_EQ(earlier[6115], 1);
  EXPECT_EQ(earlier[8009], 1);
  ASSERT_EQ(current.size(), 211389u);
  EXPECT_EQ(current[6117], 1);
}
