/*
 * Turns raw sense bytes into a SenseInfo, then words it or judges it. DecodeSense picks the layout
 * from the response code and passes the rest to DecodeDescriptors or DecodeFixed, which add the
 * ATA registers when they find them. DescribeSense and CheckConditionStillSucceeded read only that
 * result, so a field the bytes were too short for reaches them as its default zero.
 */
#include "platform/ScsiSense.h"

#include <cstdio>

namespace platform {
namespace {

constexpr uint8_t kAtaStatusReturnDescriptor = 0x09;
constexpr size_t kAtaStatusReturnLength = 14;  // code, length 0Ch and 12 bytes

const char* KeyName(uint8_t key) {
  static const char* const names[16] = {
      "NO SENSE",       "RECOVERED ERROR", "NOT READY",       "MEDIUM ERROR",  "HARDWARE ERROR",  "ILLEGAL REQUEST",
      "UNIT ATTENTION", "DATA PROTECT",    "BLANK CHECK",     "VENDOR SPECIFIC", "COPY ABORTED", "ABORTED COMMAND",
      "RESERVED",       "VOLUME OVERFLOW", "MISCOMPARE",      "COMPLETED"};
  return names[key & 0x0F];
}

void DecodeDescriptors(const uint8_t* data, size_t length, SenseInfo& sense) {
  // Byte 7 counts the descriptor bytes that follow; trust it only within what arrived.
  size_t end = length < 8 ? length : 8 + size_t{data[7]};
  if (end > length) end = length;
  // Each descriptor is a type byte, a length byte and that many more, so 0Ch makes 14 and a length
  // of zero still moves on by two. One that runs past the end stops the walk: 14 bytes at offset 8
  // need 22, and with 18 received nothing is taken.
  for (size_t at = 8; at + 2 <= end;) {
    const size_t size = 2 + size_t{data[at + 1]};
    if (at + size > end) break;
    if (data[at] == kAtaStatusReturnDescriptor && size >= kAtaStatusReturnLength) {
      sense.hasAtaStatus = true;
      sense.ataError = data[at + 3];
      sense.ataStatus = data[at + 13];
    }
    at += size;
  }
}

bool AnyNonZero(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (data[i]) return true;
  return false;
}

void DecodeFixed(const uint8_t* data, size_t length, bool ataPassThrough, SenseInfo& sense) {
  if (length >= 13) sense.asc = data[12];
  if (length >= 14) sense.ascq = data[13];
  // ASC/ASCQ 00h/1Dh: ATA pass-through information available.
  if (!ataPassThrough && !(sense.asc == 0x00 && sense.ascq == 0x1D)) return;
  // The INFORMATION field (bytes 3-6) holds ERROR, STATUS, DEVICE and COUNT;
  // older Linux kernels put the four at bytes 8-11 and leave 3-6 zero.
  if (length >= 7 && AnyNonZero(data + 3, 4)) {
    sense.hasAtaStatus = true;
    sense.ataError = data[3];
    sense.ataStatus = data[4];
  } else if (ataPassThrough && length >= 12 && AnyNonZero(data + 8, 4)) {
    // Reached only when the caller named the command a pass-through; ASC/ASCQ alone does not open
    // these bytes.
    sense.hasAtaStatus = true;
    sense.ataError = data[8];
    sense.ataStatus = data[9];
  }
}

}  // namespace

SenseInfo DecodeSense(const uint8_t* data, size_t length, bool ataPassThrough) {
  SenseInfo sense;
  if (!data || length < 2) return sense;
  // Bit 7 is not part of the response code: F0h is read as 70h.
  const uint8_t code = data[0] & 0x7F;
  if (code == 0x72 || code == 0x73) {
    sense.valid = true;
    sense.descriptorFormat = true;
    sense.key = data[1] & 0x0F;
    if (length >= 4) {
      sense.asc = data[2];
      sense.ascq = data[3];
    }
    DecodeDescriptors(data, length, sense);
  } else if ((code == 0x70 || code == 0x71) && length >= 3) {
    sense.valid = true;
    sense.key = data[2] & 0x0F;
    DecodeFixed(data, length, ataPassThrough, sense);
  }
  return sense;
}

std::string DescribeSense(const SenseInfo& sense) {
  if (!sense.valid) return "unreadable sense data";
  char text[128];
  std::snprintf(text, sizeof text, "sense key %Xh (%s) ASC %02Xh ASCQ %02Xh", sense.key, KeyName(sense.key),
                sense.asc, sense.ascq);
  std::string out = text;
  if (sense.hasAtaStatus) {
    std::snprintf(text, sizeof text, ", ATA status %02Xh error %02Xh", sense.ataStatus, sense.ataError);
    out += text;
  }
  return out;
}

bool CheckConditionStillSucceeded(const SenseInfo& sense) {
  if (!sense.valid) return false;
  // Tested before the key, so RECOVERED ERROR cannot hide a failed command: status 51h masked with
  // 21h leaves 01h and fails, while 50h leaves zero and goes on to the key.
  if (sense.hasAtaStatus && (sense.ataStatus & (kAtaStatusErr | kAtaStatusDf))) return false;
  return sense.key == kSenseRecoveredError || (sense.key == kSenseNoSense && sense.hasAtaStatus);
}

}  // namespace platform
