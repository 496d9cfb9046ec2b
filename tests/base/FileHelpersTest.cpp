/*
 * Checks the bit reversal, CRC-32 and file-reading helpers against fixed values and against a
 * second, slow CRC worked out here. WriteFile puts exact bytes into a scratch folder, and
 * PatternBytes makes inputs long enough to show a lost or repeated piece. BitwiseCrc32 calls the
 * BitReverse under test, so a fault there also upsets the CRC comparison; the BitReverse table
 * tells the two apart.
 */
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Crc32.h"
#include "base/FileHelpers.h"
#include "TempFolder.h"

namespace {

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before a
  // test reads it. Binary mode keeps "\r\n" as it is.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes that differ from one 512-byte stretch to the next, so a reader that
// drops or repeats a piece changes the CRC.
std::string PatternBytes(size_t size) {
  std::string bytes(size, '\0');
  // The first term repeats every 256 bytes, so the stretch number is mixed in: byte 0 is 3, byte
  // 512 is 3 ^ 1 = 2.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(((i * 7 + 3) & 0xFF) ^ ((i >> 9) & 0xFF));
  return bytes;
}

// The CRC as the bitwise textbook form computes it: most significant bit
// first on bit-reversed input bytes, the register reversed at the end.
uint32_t BitwiseCrc32(const std::string& bytes) {
  uint32_t c = 0xFFFFFFFF;
  for (unsigned char b : bytes) {
    // The reversed byte enters at the top of the register: 0x01 becomes 0x80, then 0x80000000.
    c ^= BitReverse(b, 8) << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000) ? (c << 1) ^ 0x04C11DB7 : c << 1;
  }
  // With no bytes the register is still all ones, and inverting it gives 0, the CRC of empty
  // input.
  return ~BitReverse(c, 32);
}

TEST(BitReverse, ReversesTheLowBitsOnly) {
  struct Case { uint32_t value; unsigned n; uint32_t expected; };
  // A width above 32 counts as 32, and a width of 0 gives 0. Bits above the width are dropped:
  // 0x1FF in 8 bits gives 0xFF.
  const Case cases[] = {
      {0x01, 8, 0x80},         {0xF0, 8, 0x0F},           {0x1FF, 8, 0xFF},
      {0x06, 3, 0x03},         {0x01, 32, 0x80000000},    {0x12345678, 32, 0x1E6A2C48},
      {0xFFFFFFFF, 4, 0x0F},   {0x12345678, 0, 0},        {0x01, 40, 0x80000000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BitReverse(c.value, c.n), c.expected) << std::hex << c.value << " n=" << std::dec << c.n;
}

TEST(Crc32, KnownValues) {
  struct Case { std::string bytes; uint32_t expected; };
  const Case cases[] = {
      {"", 0x00000000},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
      {std::string(1, '\0'), 0xD202EF8D},
  };
  for (const Case& c : cases) EXPECT_EQ(CRC32(c.bytes.data(), c.bytes.size()), c.expected) << c.bytes;
}

TEST(Crc32, AgreesWithTheBitwiseForm) {
  for (size_t size : {1u, 3u, 255u, 4096u, 70000u}) {
    const std::string bytes = PatternBytes(size);
    EXPECT_EQ(CRC32(bytes.data(), bytes.size()), BitwiseCrc32(bytes)) << size;
  }
}

TEST(Crc32, AppendingPiecesGivesTheWholeCrc) {
  const std::string bytes = "123456789";
  // Both ends matter: at split 0 the head is 0 and the append does all the work, at split 9 it
  // adds nothing and must keep the head.
  for (size_t split = 0; split <= bytes.size(); ++split) {
    const uint32_t head = CRC32(bytes.data(), split);
    EXPECT_EQ(CRC32Append(head, bytes.data() + split, bytes.size() - split), 0xCBF43926u) << split;
  }
}

TEST(GetFileCRC32, CoversEveryByteOfFilesOfAnyLength) {
  TempFolder folder;
  struct Case { std::string name; std::string bytes; uint32_t expected; };
  const Case cases[] = {
      {"empty.bin", "", 0},
      {"digits.txt", "123456789", 0xCBF43926},
      {"crlf.ini", "a\r\nb\r\n", CRC32("a\r\nb\r\n", 6)},  // no text conversion
      {"big.bin", PatternBytes(200000), 0x189CFD8E},         // past any fixed buffer
  };
  for (const Case& c : cases) {
    WriteFile(folder / c.name, c.bytes);
    EXPECT_EQ(GetFileCRC32(folder / c.name), c.expected) << c.name;
  }
}

// Zero is also the CRC of an empty file, so the result alone doesn't tell the two apart.
TEST(GetFileCRC32, UnreadableGivesZero) {
  TempFolder folder;
  EXPECT_EQ(GetFileCRC32(folder / "missing.ini"), 0u);
  EXPECT_EQ(GetFileCRC32(folder.path()), 0u);  // a folder opens but doesn't read
}

TEST(FileSize, BytesAndKilobytesRoundedUp) {
  TempFolder folder;
  struct Case { size_t bytes; uint64_t kb; };
  // A started kilobyte counts as a whole one: 1024 bytes give 1, 1025 give 2.
  const Case cases[] = {{0, 0}, {1, 1}, {1023, 1}, {1024, 1}, {1025, 2}, {2048, 2}, {3000, 3}};
  for (const Case& c : cases) {
    const auto path = folder / ("f" + std::to_string(c.bytes));
    WriteFile(path, std::string(c.bytes, 'x'));
    EXPECT_EQ(GetFileLength(path), c.bytes);
    EXPECT_EQ(GetFileSizeKB(path), c.kb) << c.bytes;
  }
  EXPECT_EQ(GetFileLength(folder / "missing"), 0u);
  EXPECT_EQ(GetFileSizeKB(folder / "missing"), 0u);
}

TEST(ReadFileAt, PadsPastTheEndWithFFAndTerminates) {
  TempFolder folder;
  const auto path = folder / "twelve.bin";
  WriteFile(path, "ABCDEFGHIJKL");
  struct Case { uint64_t offset; size_t length; std::vector<uint8_t> expected; };
  // From offset 10 of 12 bytes only K and L are left, so two 0xFF follow, then the terminator. At
  // the largest offset, adding the length would wrap to 1, yet the result must be padding only.
  const Case cases[] = {
      {10, 4, {'K', 'L', 0xFF, 0xFF, 0}},
      {0, 3, {'A', 'B', 'C', 0}},
      {12, 2, {0xFF, 0xFF, 0}},
      {1000, 1, {0xFF, 0}},
      {0xFFFFFFFFFFFFFFFF, 2, {0xFF, 0xFF, 0}},
      {5, 0, {0}},
  };
  for (const Case& c : cases) {
    // One byte more than the length, for the terminator. No expected value holds 0x55, so a byte
    // left unwritten shows.
    std::vector<uint8_t> buffer(c.length + 1, 0x55);
    ASSERT_TRUE(ReadFileAt(path, c.offset, c.length, buffer.data()));
    EXPECT_EQ(buffer, c.expected) << "offset " << c.offset << " length " << c.length;
  }
}

TEST(ReadFileAt, UnreadableFileLeavesTheBufferUntouched) {
  TempFolder folder;
  for (const auto& path : {folder / "missing.bin", folder.path()}) {
    std::vector<uint8_t> buffer(5, 0x55);
    // On failure not even the terminator is written, so a caller must look at the result before
    // using the buffer.
    EXPECT_FALSE(ReadFileAt(path, 0, 4, buffer.data())) << path;
    EXPECT_EQ(buffer, std::vector<uint8_t>(5, 0x55)) << path;
  }
}

}  // namespace
