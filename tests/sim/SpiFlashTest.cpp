// The simulated SPI flash holds no bytes until written, and answers as
// erased flash whether or not it holds them.
#include <gtest/gtest.h>

#include "sim/SpiFlash.h"

namespace {

TEST(SpiFlashTest, BytesAreHeldOnlyBetweenTheFirstWriteAndAnErase) {
  sim::SpiFlash spi(64);
  EXPECT_EQ(spi.BytesHeld(), 0u);
  EXPECT_EQ(spi.Bytes(60, 8), std::vector<uint8_t>(8, 0xFF)) << "past the end reads erased too";

  const uint8_t first[] = {0x0F, 0xF0}, second[] = {0x3C, 0xFF};
  ASSERT_TRUE(spi.Write(10, first, 2));
  EXPECT_GE(spi.BytesHeld(), 64u);
  ASSERT_TRUE(spi.Write(10, second, 2));
  EXPECT_EQ(spi.Bytes(9, 4), (std::vector<uint8_t>{0xFF, 0x0C, 0xF0, 0xFF})) << "a write only clears bits";

  EXPECT_FALSE(spi.Write(63, first, 2));
  uint8_t out[2];
  EXPECT_FALSE(spi.Read(63, out, 2));

  spi.Erase();
  EXPECT_EQ(spi.BytesHeld(), 0u);
  EXPECT_EQ(spi.Bytes(10, 2), std::vector<uint8_t>(2, 0xFF));
  EXPECT_EQ(spi.Erases(), 1u);
  EXPECT_EQ(spi.Writes(), 2u);
}

}  // namespace
