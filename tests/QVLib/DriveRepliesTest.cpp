// The decoders of what a drive or the power board answers, each against
// replies laid out by hand from the command's documented layout: the IDENTIFY
// sector's model and capacity words, READ CAPACITY's last LBA, the LBA
// test's failure record, the thermal sensor's record, the power board's
// reply and the flash ID reply against the expected rows.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/channel/LbaAccess.h"
#include "QVLib/procedures/Diagnostics.h"
#include "QVLib/procedures/PowerCheck.h"
#include "QVLib/procedures/Thermal.h"

namespace drive_replies {

using Sector = std::array<uint8_t, 512>;

// IDENTIFY word `word` (little-endian), as a drive sends it.
void PutWord(Sector& sector, int word, uint16_t value) {
  sector[2 * word] = static_cast<uint8_t>(value);
  sector[2 * word + 1] = static_cast<uint8_t>(value >> 8);
}

// An IDENTIFY sector whose model (words 27-46) is `model`: two characters a
// word, the first in the word's high byte, padded with NULs.
Sector IdentifyWithModel(const std::string& model) {
  Sector sector{};
  for (int word = 0; word < 20; ++word) {
    const auto at = [&](size_t i) { return i < model.size() ? static_cast<uint8_t>(model[i]) : uint8_t{0}; };
    PutWord(sector, 27 + word, static_cast<uint16_t>(at(2 * word) << 8 | at(2 * word + 1)));
  }
  return sector;
}

TEST(DriveReplies, TheIdentifyModelIsReadInCharacterOrderAndTellsTheMode) {
  const struct {
    std::string model;
    DriveMode mode;
  } cases[] = {
      {LOADER_MODEL, DriveMode::Loader},
      {A3_LOADER_MODEL, DriveMode::Loader},
      {GDP_MODEL, DriveMode::Gdp},
      {std::string(RDT_MODEL) + " 1.2", DriveMode::Rdt},
      {"Quarn RQ47V0x SSD", DriveMode::System},
      {"x", DriveMode::System},
      {"", DriveMode::System},
      {"0123456789012345678901234567890123456789", DriveMode::System},  // all 40 characters
      {"Corvenal GD", DriveMode::System},                              // one short of GDP's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const Sector sector = IdentifyWithModel(c.model);
    const std::string model = IdentifyModelText(sector.data());
    EXPECT_EQ(model, c.model);
    EXPECT_TRUE(IsModelText(model));
    EXPECT_EQ(ModeOfModel(model), c.mode);
  }
  // Nothing past the 40 characters is read.
  Sector full = IdentifyWithModel(std::string(40, 'M'));
  PutWord(full, 47, 0x4142);
  EXPECT_EQ(IdentifyModelText(full.data()), std::string(40, 'M'));
  // Noise in place of a model is no text: a byte outside ' '..'~'.
  for (const char noise : {'\x01', '\x1F', '\x7F', '\x80', '\xFF'}) {
    SCOPED_TRACE(static_cast<int>(static_cast<uint8_t>(noise)));
    EXPECT_FALSE(IsModelText(IdentifyModelText(IdentifyWithModel(std::string("AB") + noise + "D").data())));
  }
  for (const char edge : {' ', '~'}) EXPECT_TRUE(IsModelText(std::string("AB") + edge));
}

TEST(DriveReplies, TheCapacityIsTheLba28WordsOrPastTheirMarkerTheLba48Words) {
  const struct {
    uint16_t w60, w61, w100, w101, w102, w103;
    uint64_t sectors;
  } cases[] = {
      {0x7C2F, 0x00EE, 0, 0, 0, 0, 15629359u},
      {0xFFFE, 0x0FFF, 0x1111, 0x2222, 0x3333, 0x4444, 0x0FFFFFFEu},  // just under the marker: itself
      {0xFFFF, 0x0FFF, 0x6030, 0x3A38, 0x0000, 0xFFFF, 976773168u},   // word 103 is not read
      {0xFFFF, 0x0FFF, 0x0001, 0x0002, 0x0003, 0x0000, 0x000300020001u},
      {0, 0, 0x1234, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sectors);
    Sector sector{};
    PutWord(sector, 60, c.w60), PutWord(sector, 61, c.w61), PutWord(sector, 100, c.w100);
    PutWord(sector, 101, c.w101), PutWord(sector, 102, c.w102), PutWord(sector, 103, c.w103);
    EXPECT_EQ(CapacityFromIdentify(sector.data()), c.sectors);
  }
  const struct {
    std::array<uint8_t, 8> reply;  // last LBA big-endian, then the block length
    uint32_t sectors;
  } readCapacity[] = {
      {{0x00, 0x03, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00}, 262144u},
      {{0x12, 0x34, 0x56, 0x77, 0xFF, 0xFF, 0xFF, 0xFF}, 0x12345678u},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}, 1u},
  };
  for (const auto& c : readCapacity) EXPECT_EQ(CapacityFromReadCapacity(c.reply.data()), c.sectors);
}

TEST(DriveReplies, RecordsAreReadLittleEndianAtTheirOffsets) {
  uint8_t failure[LBA_FAIL_REC_SIZE];
  for (size_t i = 0; i < sizeof failure; ++i) failure[i] = static_cast<uint8_t>(0x10 + i);
  const LbaTestFailRec rec = ReadLbaTestFailRec(failure);
  EXPECT_EQ(rec.type, 0x13121110u);
  EXPECT_EQ(rec.lba, 0x17161514u);
  EXPECT_EQ(rec.expected, 0x1B1A1918u);
  EXPECT_EQ(rec.actual, 0x1F1E1D1Cu);
  EXPECT_EQ(rec.wordIndex, 0x23222120u);

  const uint8_t thermal[8] = {0x34, 0x12, 7, 8, 9, 0xEE, 0xEE, 0xEE};
  const ThermalRecord t = ThermalRecordFrom(thermal);
  EXPECT_EQ(t.tsad, 0x1234);
  EXPECT_EQ(t.op, 7);
  EXPECT_EQ(t.bg, 8);
  EXPECT_EQ(t.bgr, 9);
}

// The power board's reply: "PWRM", then three 12-bit ADC counts
// (little-endian at bytes 4, 8 and 12) of 3.3 V full scale.
TEST(DriveReplies, ThePowerBoardsReplyCountsOnlyWithItsSignature) {
  const auto reply = [](uint16_t a, uint16_t b, uint16_t c) {
    std::array<uint8_t, 64> r{'P', 'W', 'R', 'M'};
    for (const auto& [at, v] : {std::pair{4, a}, std::pair{8, b}, std::pair{12, c}}) {
      r[at] = static_cast<uint8_t>(v);
      r[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    return r;
  };
  // 2048 counts are 1650 mV, 1024 are 825 mV, 0 are 0.
  auto high = reply(2048, 0, 1024);  // channel A at or above 500 mV: 1.2 x (A - C)
  EXPECT_EQ(PowerValueOfReply(high.data(), high.size()), (1650u - 825u) * 12 / 10);
  auto low = reply(0, 1024, 256);  // below: 727 - 1.2 x C - 0.085 x B (C 206 mV)
  EXPECT_EQ(PowerValueOfReply(low.data(), low.size()), 727u - 206u * 12 / 10 - 825u * 85 / 1000);
  EXPECT_EQ(PowerValueOfReply(high.data(), 14), (1650u - 825u) * 12 / 10);  // 14 bytes hold it all
  EXPECT_EQ(PowerValueOfReply(high.data(), 13), 0u);
  EXPECT_EQ(PowerValueOfReply(nullptr, 64), 0u);
  for (const size_t at : {0, 3}) {
    auto unsigned_ = high;
    unsigned_[at] ^= 0x20;
    EXPECT_EQ(PowerValueOfReply(unsigned_.data(), unsigned_.size()), 0u) << at;
  }
}

// A flash ID reply matches a row when each of its first six bytes whose
// mask bit is set equals the row's; bytes 6 and 7 and unmasked bytes never
// count. Replies drawn from a seed, each compared with a row that differs
// in a few chosen bytes.
TEST(DriveReplies, AFlashIdMatchesARowOnTheMaskedBytesAlone) {
  std::mt19937 rng(118);
  for (int round = 0; round < 2000; ++round) {
    uint8_t id[8], row[8];
    for (uint8_t& b : id) b = static_cast<uint8_t>(rng());
    std::copy(std::begin(id), std::end(id), row);
    const unsigned differing = rng() & 0xFF;  // the bytes 0-7 the row differs in
    for (int i = 0; i < 8; ++i)
      if (differing >> i & 1) row[i] = static_cast<uint8_t>(id[i] ^ (1u << (rng() % 8)));
    const auto mask = static_cast<uint8_t>(rng());
    const bool expected = (differing & mask & 0x3F) == 0;
    EXPECT_EQ(FlashIdMatchesRow(id, row, mask), expected)
        << "round " << round << ", differing bytes 0x" << std::hex << differing << ", mask 0x" << int(mask);
  }
}

}  // namespace drive_replies
