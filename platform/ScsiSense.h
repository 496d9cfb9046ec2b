#pragma once
// Sense data as a drive or the kernel returns it after CHECK CONDITION:
// fixed (70h/71h) or descriptor (72h/73h) format, with the ATA status return
// that SAT ATA PASS-THROUGH carries. Outside bytes: every length is checked.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

inline constexpr uint8_t kSenseNoSense = 0x0;
inline constexpr uint8_t kSenseRecoveredError = 0x1;
inline constexpr uint8_t kSenseIllegalRequest = 0x5;
inline constexpr uint8_t kSenseAbortedCommand = 0xB;
inline constexpr uint8_t kAtaStatusErr = 0x01;
inline constexpr uint8_t kAtaStatusDf = 0x20;

struct SenseInfo {
  bool valid = false;  // a known response code and at least the key
  bool descriptorFormat = false;
  uint8_t key = 0, asc = 0, ascq = 0;
  // The ATA registers after the command, when the sense carries them.
  bool hasAtaStatus = false;
  uint8_t ataStatus = 0, ataError = 0;
};

// `ataPassThrough`: the sense answers an ATA PASS-THROUGH command, so a fixed
// format sense carries the ATA registers even without ASC/ASCQ 00h/1Dh.
SenseInfo DecodeSense(const uint8_t* data, size_t length, bool ataPassThrough = false);

// "sense key 5h (ILLEGAL REQUEST) ASC 20h ASCQ 00h", followed by
// ", ATA status 41h error 04h" when the registers came back; "no sense data"
// or "unreadable sense data" otherwise.
std::string DescribeSense(const SenseInfo& sense);

// Whether a command that ended in CHECK CONDITION still did its work: the
// sense says RECOVERED ERROR, or NO SENSE with an ATA status returned (a
// pass-through that asked for the registers back). An ATA status with ERR or
// DF set fails whatever the key says, and so does any other key.
bool CheckConditionStillSucceeded(const SenseInfo& sense);

}  // namespace platform
