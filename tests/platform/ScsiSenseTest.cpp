/*
 * Runs a table of raw SCSI sense buffers through DecodeSense, then hands each decoded SenseInfo to
 * CheckConditionStillSucceeded and DescribeSense, so one row pins the fields, the verdict and the
 * wording together. The rows cover descriptor format, fixed format, and buffers that are cut short
 * or claim more bytes than they hold. No state passes between rows, so their order is free.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/ScsiSense.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Descriptor sense with an ATA status return, as libata builds it.
Bytes AtaDescriptorSense(uint8_t key, uint8_t asc, uint8_t ascq, uint8_t error, uint8_t status) {
  // Byte 7 counts the 14 bytes after the 8-byte header: descriptor type 09h, its own length 0Ch,
  // then 12 bytes of registers. Error sits at index 11 and status at index 21, the last byte.
  Bytes s = {0x72, key, asc, ascq, 0, 0, 0, 14, 0x09, 0x0C, 0, error, 0, 1, 0xFF, 0, 0x34, 0, 0x12, 0, 0xE0, status};
  return s;
}

TEST(ScsiSense, DecodesBothFormatsAndTheAtaStatusReturn) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool valid;
    uint8_t key, asc, ascq;
    bool hasAta;
    uint8_t status, error;
    // Key 1 passes with status 50h or with no registers at all; key 0 passes with 50h but not
    // without registers; key Bh fails even with 50h. Status 51h or 61h, both with error bit 01h
    // set, fails under key 1.
    bool stillSucceeded;
    const char* text;
    // Tells the decoder the command was an ATA pass-through. With it, fixed sense holding 04h 41h
    // at indexes 8 and 9 gives error 04h and status 41h; without it the same two bytes give no ATA
    // status.
    bool ataPassThrough = false;
  } cases[] = {
      {"failed ATA read (ABRT)", AtaDescriptorSense(0x0B, 0, 0, 0x04, 0x41), true, 0x0B, 0, 0, true, 0x41, 0x04, false,
       "sense key Bh (ABORTED COMMAND) ASC 00h ASCQ 00h, ATA status 41h error 04h"},
      {"CK_COND answer", AtaDescriptorSense(0x01, 0, 0x1D, 0, 0x50), true, 0x01, 0, 0x1D, true, 0x50, 0, true,
       "RECOVERED ERROR"},
      {"registers back, key not recovered", AtaDescriptorSense(0x00, 0, 0x1D, 0, 0x50), true, 0, 0, 0x1D, true, 0x50,
       0, true, "ATA status 50h"},
      {"recovered but device fault", AtaDescriptorSense(0x01, 0, 0x1D, 0, 0x61), true, 1, 0, 0x1D, true, 0x61, 0,
       false, "ATA status 61h"},
      {"USB bridge refusing pass-through", {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0}, true, 5,
       0x20, 0, false, 0, 0, false, "sense key 5h (ILLEGAL REQUEST) ASC 20h ASCQ 00h"},
      {"fixed, recovered", {0xF0, 0, 0x01, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x17, 0x01}, true, 1, 0x17, 1, false, 0, 0,
       true, "RECOVERED ERROR"},
      {"fixed with ATA registers", {0x70, 0, 0x01, 0x00, 0x51, 0xE0, 0, 10, 0, 0, 0, 0, 0x00, 0x1D}, true, 1, 0, 0x1D,
       true, 0x51, 0x00, false, "ATA status 51h error 00h"},
      {"fixed, key only", {0x71, 0, 0x03}, true, 3, 0, 0, false, 0, 0, false, "MEDIUM ERROR"},
      {"descriptor, cut before ASC", {0x72, 0x0B}, true, 0x0B, 0, 0, false, 0, 0, false, "ABORTED COMMAND"},
      {"descriptor longer than sent", {0x72, 0x0B, 0, 0, 0, 0, 0, 14, 0x09, 0x0C, 0, 0x04, 0}, true, 0x0B, 0, 0,
       false, 0, 0, false, "ASC 00h"},
      {"descriptor length past its end", {0x72, 0x01, 0, 0x1D, 0, 0, 0, 200, 0x09, 0xF0, 0, 4}, true, 1, 0, 0x1D,
       false, 0, 0, true, "RECOVERED"},
      {"short ATA descriptor", {0x72, 0x0B, 0, 0, 0, 0, 0, 4, 0x09, 0x02, 0, 4}, true, 0x0B, 0, 0, false, 0, 0, false,
       "ABORTED"},
      {"older kernels' fixed layout, pass-through",
       {0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, 0x04, 0x41, 0xE0, 0x08, 0, 0, 0, 0, 0, 0xFC}, true, 0x0B, 0, 0, true, 0x41,
       0x04, false, "ATA status 41h error 04h", true},
      {"the same bytes for another command", {0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, 0x04, 0x41, 0xE0, 0x08, 0, 0}, true,
       0x0B, 0, 0, false, 0, 0, false, "ABORTED COMMAND"},
      {"fixed information field, pass-through", {0xF0, 0, 0x0B, 0x10, 0x51, 0xE0, 1, 0x0A, 0, 0, 0, 0, 0, 0}, true,
       0x0B, 0, 0, true, 0x51, 0x10, false, "ATA status 51h error 10h", true},
      {"clean registers under an error key", AtaDescriptorSense(0x0B, 0, 0, 0, 0x50), true, 0x0B, 0, 0, true, 0x50, 0,
       false, "ABORTED COMMAND"},
      {"no sense and no registers", {0x70, 0, 0x00, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0}, true, 0, 0, 0, false, 0, 0,
       false, "NO SENSE"},
      {"unknown response code", {0x7F, 0x01, 0, 0}, false, 0, 0, 0, false, 0, 0, false, "unreadable sense data"},
      {"one byte", {0x72}, false, 0, 0, 0, false, 0, 0, false, "unreadable sense data"},
      {"empty", {}, false, 0, 0, 0, false, 0, 0, false, "unreadable sense data"},
  };
  for (const Case& c : cases) {
    // The size passed is what the row really holds, so a length byte of 200 in a 12-byte buffer
    // must not draw the decoder past the end.
    const platform::SenseInfo s = platform::DecodeSense(c.bytes.data(), c.bytes.size(), c.ataPassThrough);
    EXPECT_EQ(s.valid, c.valid) << c.name;
    EXPECT_EQ(s.key, c.key) << c.name;
    EXPECT_EQ(s.asc, c.asc) << c.name;
    EXPECT_EQ(s.ascq, c.ascq) << c.name;
    EXPECT_EQ(s.hasAtaStatus, c.hasAta) << c.name;
    EXPECT_EQ(s.ataStatus, c.status) << c.name;
    EXPECT_EQ(s.ataError, c.error) << c.name;
    EXPECT_EQ(platform::CheckConditionStillSucceeded(s), c.stillSucceeded) << c.name;
    EXPECT_NE(platform::DescribeSense(s).find(c.text), std::string::npos) << c.name << ": " << platform::DescribeSense(s);
  }
}

// The length of 18 is deliberately nonzero: the pointer itself has to be checked, not just the
// size.
TEST(ScsiSense, ANullBufferDecodesAsNothing) {
  EXPECT_FALSE(platform::DecodeSense(nullptr, 18).valid);
}

}  // namespace
