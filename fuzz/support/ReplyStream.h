#pragma once
// Port 0 behind a fake device whose reads take their bytes one after the
// other from a stream the fuzz target sets: each read takes a two-byte
// length, then that many bytes, repeated over the whole read (zeros once the
// stream is spent), so a status poll and the page read after it get bytes of
// their own. IDENTIFY is answered apart, with the model the target chose, so
// the mode tests see the firmware the target wants to reach. The clock runs
// a million times faster and the log lines go nowhere.
#include <algorithm>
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

struct ReplyStreamState {
  std::vector<uint8_t> bytes;
  size_t at = 0;
  std::string model;  // the IDENTIFY model; empty: IDENTIFY reads the stream too
  size_t commands = 0;  // the commands the drive was sent since the stream was set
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
  s.commands = 0;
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

class StreamDevice final : public platform::PassThrough {
 public:
  platform::PassThroughResult execute(const platform::ScsiCommand& c, std::stop_token) override {
    ++StreamReplies().commands;
    if (c.dir != platform::Direction::FromDevice || !c.data) return {};
    constexpr uint8_t kIdentifyDevice = 0xEC;
    const auto ata = sim::DecodeAtaPassThrough(c.cdb, static_cast<size_t>(c.cdbLen));
    if (ata && ata->command == kIdentifyDevice && !StreamReplies().model.empty())
      FillIdentify(StreamReplies().model, c.data, c.len);
    else
      Cycle(NextReply(), c.data, c.len);
    return {};
  }
};

// Once per process, before the first input.
inline void AttachReplyStream() { AttachFakeDevice<StreamDevice>("sim:reply-stream"); }

}  // namespace fuzzsupport
