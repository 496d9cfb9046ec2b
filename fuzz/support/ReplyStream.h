#pragma once
// Port 0 behind a fake device whose reads take their bytes one after the
// other from a stream the fuzz target sets: each read takes a two-byte
// length, then that many bytes, repeated over the whole read (zeros once the
// stream is spent), so a status poll and the page read after it get bytes of
// their own. A length of FFxxh is a failure instead: every command looks
// whether the stream's next length is one (a write or a command without
// data too) and takes it, and then the xxh-th command from there (0: that
// one) fails with the sense a drive gives for an aborted ATA command; so any
// command can be failed, a read's data phase after its command sector too. IDENTIFY is answered apart, with
// the model the target chose, so the mode tests see the firmware the target
// wants to reach; the stream fails it as it fails any other command. The device keeps what each vendor command asked and how it
// ended, for the targets' own account of what the drive was asked. The
// clock runs a million times faster and the log lines go nowhere.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QVLib/channel/LbaAccess.h"
#include "fuzz/support/ReplyDevice.h"
#include "platform/PassThrough.h"
#include "sim/SatCommand.h"

namespace fuzzsupport {

inline constexpr uint16_t kFailMark = 0xFF00;  // a length of FFxxh fails the command

// One vendor command as the device saw it: its command sector's first bytes
// (opcode at 2, then the parameters), whether it failed (its command sector
// or its data phase), and for a read the reply's bytes before they repeat.
struct StreamCall {
  std::array<uint8_t, 24> block{};
  bool failed = false;
  bool read = false;
  std::vector<uint8_t> reply;

  uint8_t opcode() const { return block[2]; }
  uint8_t Param(size_t at) const { return block[at]; }
  uint16_t Param16BE(size_t at) const { return uint16_t(block[at] << 8 | block[at + 1]); }
  // Byte `at` of the whole reply as the read got it (the bytes repeated).
  uint8_t ReplyByte(size_t at) const { return reply.empty() ? 0 : reply[at % reply.size()]; }
};

struct ReplyStreamState {
  std::vector<uint8_t> bytes;
  size_t at = 0;
  std::string model;  // the IDENTIFY model; empty: IDENTIFY reads the stream too
  size_t commands = 0;  // the commands the drive was sent since the stream was set
  size_t failed = 0;    // of them, those the stream failed
  int failIn = -1;      // commands until the one the stream fails; -1: none pending
  std::vector<StreamCall> calls;  // the vendor commands, oldest first
  std::vector<bool> identifies;   // each IDENTIFY, oldest first: whether it was answered
};

inline ReplyStreamState& StreamReplies() {
  static ReplyStreamState state;
  return state;
}

inline void SetReplyStream(const uint8_t* data, size_t size, std::string model) {
  ReplyStreamState& s = StreamReplies();
  s.bytes.assign(data, data + size);
  s.at = 0;
  s.model = std::move(model);
  s.commands = s.failed = 0;
  s.failIn = -1;
  s.calls.clear();
  s.identifies.clear();
}

// Whether the stream fails the command at hand: a failure met before counts
// down to it, else the stream's next length may be one.
inline bool NextFails() {
  ReplyStreamState& s = StreamReplies();
  if (s.failIn < 0 && s.bytes.size() - s.at >= 2 && s.bytes[s.at + 1] == kFailMark >> 8) {
    s.failIn = s.bytes[s.at];
    s.at += 2;
  }
  if (s.failIn < 0 || s.failIn-- > 0) return false;
  ++s.failed;
  return true;
}

// The next read's bytes of the stream (empty once it is spent).
inline std::vector<uint8_t> NextReply() {
  ReplyStreamState& s = StreamReplies();
  if (s.bytes.size() - s.at < 2) {
    s.at = s.bytes.size();
    return {};
  }
  const size_t want = size_t(s.bytes[s.at] | s.bytes[s.at + 1] << 8);
  s.at += 2;
  const size_t n = std::min(want, s.bytes.size() - s.at);
  std::vector<uint8_t> chunk(s.bytes.begin() + static_cast<std::ptrdiff_t>(s.at),
                             s.bytes.begin() + static_cast<std::ptrdiff_t>(s.at + n));
  s.at += n;
  return chunk;
}

inline void FillIdentify(const std::string& model, uint8_t* out, size_t len) {
  std::memset(out, 0, len);
  std::string text = model;
  text.resize(IDENTIFY_MODEL_CHARS, ' ');
  uint8_t* at = out + 2 * IDENTIFY_MODEL_WORD;
  for (int i = 0; i < IDENTIFY_MODEL_CHARS && size_t(2 * IDENTIFY_MODEL_WORD + i) < len; ++i)
    at[i ^ 1] = static_cast<uint8_t>(text[static_cast<size_t>(i)]);
}

// An ATA command the drive ended with ERR, as the kernel's SAT layer reports
// it: CHECK CONDITION, descriptor sense with the ATA status, nothing moved.
inline platform::PassThroughResult AbortedCommand() {
  platform::PassThroughResult r;
  r.status = platform::kStatusCheckCondition;
  r.driverStatus = platform::kDriverSense;
  r.sense = {0x72, 0x0B, 0, 0, 0, 0, 0, 14, 0x09, 0x0C, 0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x51};
  return r;
}

class StreamDevice final : public platform::PassThrough {
 public:
  platform::PassThroughResult execute(const platform::ScsiCommand& c, std::stop_token) override {
    ReplyStreamState& s = StreamReplies();
    ++s.commands;
    constexpr uint8_t kIdentifyDevice = 0xEC;
    const auto ata = sim::DecodeAtaPassThrough(c.cdb, static_cast<size_t>(c.cdbLen));
    const bool identify = ata && ata->command == kIdentifyDevice;
    if (identify && !s.model.empty() && c.data) {
      s.identifies.push_back(!NextFails());
      if (!s.identifies.back()) return AbortedCommand();
      FillIdentify(s.model, c.data, c.len);
      return {};
    }
    const bool vendor = ata && !ata->extend && (ata->lba & ~uint64_t{0xFF}) == sim::kVendorLbaBase;
    const bool commandSector = vendor && uint8_t(ata->lba) == sim::kCommandSectorLow &&
                               c.dir == platform::Direction::ToDevice && c.data && c.len >= 24;
    if (commandSector) {
      s.calls.emplace_back();
      std::memcpy(s.calls.back().block.data(), c.data, 24);
    }
    // The data phase of the vendor command whose sector came last.
    StreamCall* call = vendor && !commandSector && !s.calls.empty() && s.calls.back().opcode() == uint8_t(ata->lba)
                           ? &s.calls.back()
                           : nullptr;
    const bool fails = NextFails();
    if (identify) s.identifies.push_back(!fails);
    if (fails) {
      if (call || commandSector) s.calls.back().failed = true;
      return AbortedCommand();
    }
    if (c.dir != platform::Direction::FromDevice || !c.data) return {};
    std::vector<uint8_t> reply = NextReply();
    Cycle(reply, c.data, c.len);
    if (call) {
      call->read = true;
      call->reply = std::move(reply);
    }
    return {};
  }
};

// Vendor opcodes the targets' accounts look for.
inline constexpr uint8_t kOpGetReturn = 0x00, kOpReadFlashId = 0x88, kOpReadPage = 0x89, kOpGetResultBlock = 0x48,
                         kOpSortStatus = 0x4D, kOpGetDefectTable = 0x31;

// A page command's address: channel, bank, block and page.
struct PageAddress {
  uint8_t ch = 0, bank = 0;
  uint16_t block = 0, page = 0;
  bool operator==(const PageAddress&) const = default;
};
inline PageAddress AddressOf(const StreamCall& c) { return {c.Param(3), c.Param(4), c.Param16BE(5), c.Param16BE(7)}; }

// The status read that came right after `call`, if one did.
inline const StreamCall* StatusAfter(const StreamCall& call) {
  const auto& calls = StreamReplies().calls;
  const size_t at = size_t(&call - calls.data()) + 1;
  return at < calls.size() && calls[at].opcode() == kOpGetReturn ? &calls[at] : nullptr;
}

// Whether a status read says the command is done and found data: the
// sector carrier's mark E5h first, then a status other than 0.
inline bool SaysGood(const StreamCall* status) {
  return status && !status->failed && status->ReplyByte(0) == 0xE5 && status->ReplyByte(1) != 0;
}

// The pages whose last read the drive refused, or whose status read after
// it the drive refused or answered without the sector carrier's mark E5h:
// pages a reader could only pass over. (A status of 0, the page holds
// nothing, is an answer.)
inline std::vector<PageAddress> RefusedPages() {
  std::vector<std::pair<PageAddress, bool>> last;
  for (const StreamCall& c : StreamReplies().calls) {
    if (c.opcode() != kOpReadPage) continue;
    const StreamCall* status = c.failed ? nullptr : StatusAfter(c);
    const bool refused = c.failed || !status || status->failed || status->ReplyByte(0) != 0xE5;
    const PageAddress at = AddressOf(c);
    auto it = std::find_if(last.begin(), last.end(), [&](const auto& p) { return p.first == at; });
    if (it == last.end()) last.emplace_back(at, refused);
    else it->second = refused;
  }
  std::vector<PageAddress> refused;
  for (const auto& [at, was] : last)
    if (was) refused.push_back(at);
  return refused;
}

// The vendor commands of `opcode` the device saw since the stream was set.
inline std::vector<const StreamCall*> CallsOf(uint8_t opcode) {
  std::vector<const StreamCall*> found;
  for (const StreamCall& c : StreamReplies().calls)
    if (c.opcode() == opcode) found.push_back(&c);
  return found;
}

// Once per process, before the first input.
inline void AttachReplyStream() { AttachFakeDevice<StreamDevice>("sim:reply-stream"); }

}  // namespace fuzzsupport
