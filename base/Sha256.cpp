/*
 * Hashes bytes with SHA-256 and builds the keyed hash and the password derivation on top of it.
 * Sha256State collects input in a 64-byte block and folds each full block into h_; Finish pads the
 * last one and reads h_ out. HmacSha256 runs two such states, one over the other's digest, and
 * Pbkdf2HmacSha256 calls it once per round. Nothing is shared between calls.
 */
#include "base/Sha256.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01,
    0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc,
    0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
    0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08,
    0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined.
uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// One object hashes one message: any number of Add calls, then a single Finish, which leaves the
// padding in the state.
class Sha256State {
 public:
  void Add(const void* data, size_t len) {
    const auto* p = static_cast<const uint8_t*>(data);
    total_ += len;
    while (len > 0) {
      // Takes what still fits: with used_ 60 and len 10, 4 bytes complete the block and 6 start
      // the next.
      const size_t take = std::min(len, sizeof block_ - used_);
      std::memcpy(block_ + used_, p, take);
      used_ += take;
      p += take;
      len -= take;
      if (used_ == sizeof block_) {
        Compress();
        used_ = 0;
      }
    }
  }
  Sha256Digest Finish() {
    // Taken before the padding, because Add counts padding bytes in total_ too.
    const uint64_t bits = total_ * 8;
    const uint8_t one = 0x80, zero = 0;
    // A 3-byte message gets the marker, 52 zeros and the 8 length bytes. From 56 bytes on in the
    // last block, the zeros run over into another block.
    Add(&one, 1);
    while (used_ != 56) Add(&zero, 1);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    // Fills the block to exactly 64, so Add compresses it and h_ is final.
    Add(length, 8);
    Sha256Digest out;
    for (int i = 0; i < 8; ++i)
      for (int b = 0; b < 4; ++b) out[static_cast<size_t>(4 * i + b)] = static_cast<uint8_t>(h_[i] >> (24 - 8 * b));
    return out;
  }

 private:
  void Compress() {
    uint32_t w[64];
    // Words are read high byte first, whatever the host's byte order.
    for (int i = 0; i < 16; ++i)
      w[i] = static_cast<uint32_t>(block_[4 * i]) << 24 | static_cast<uint32_t>(block_[4 * i + 1]) << 16 |
             static_cast<uint32_t>(block_[4 * i + 2]) << 8 | block_[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    const uint32_t add[8] = {a, b, c, d, e, f, g, h};
    // Adding to the old h_ chains each block to those before it.
    for (int i = 0; i < 8; ++i) h_[i] += add[i];
  }

  uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  uint8_t block_[64] = {};
  size_t used_ = 0;
  uint64_t total_ = 0;
};

}  // namespace

Sha256Digest Sha256(const void* data, size_t len) {
  Sha256State state;
  state.Add(data, len);
  return state.Finish();
}

Sha256Digest HmacSha256(std::string_view key, const void* data, size_t len) {
  // The zeros pad a shorter key. A 64-byte key is used as it is, a 65-byte one is replaced by its
  // 32-byte digest.
  uint8_t block[64] = {};
  if (key.size() > sizeof block) {
    const Sha256Digest shortKey = Sha256(key.data(), key.size());
    std::memcpy(block, shortKey.data(), shortKey.size());
  } else {
    std::memcpy(block, key.data(), key.size());
  }
  uint8_t inner[64], outer[64];
  for (size_t i = 0; i < sizeof block; ++i) {
    inner[i] = static_cast<uint8_t>(block[i] ^ 0x36);
    outer[i] = static_cast<uint8_t>(block[i] ^ 0x5c);
  }
  Sha256State in;
  in.Add(inner, sizeof inner);
  in.Add(data, len);
  const Sha256Digest innerDigest = in.Finish();
  Sha256State out;
  out.Add(outer, sizeof outer);
  out.Add(innerDigest.data(), innerDigest.size());
  return out.Finish();
}

std::vector<uint8_t> Pbkdf2HmacSha256(std::string_view password, const std::vector<uint8_t>& salt, uint32_t iterations,
                                      size_t length) {
  std::vector<uint8_t> out;
  // Block numbers start at 1. A length of 40 takes two blocks, 32 bytes and then 8; a length of 0
  // gives an empty result.
  for (uint32_t blockIndex = 1; out.size() < length; ++blockIndex) {
    std::vector<uint8_t> first = salt;
    for (int i = 0; i < 4; ++i) first.push_back(static_cast<uint8_t>(blockIndex >> (24 - 8 * i)));
    Sha256Digest u = HmacSha256(password, first.data(), first.size());
    Sha256Digest t = u;
    // Starts at 1 because u already holds the first round, so 0 iterations give the same bytes as
    // 1.
    for (uint32_t round = 1; round < iterations; ++round) {
      u = HmacSha256(password, u.data(), u.size());
      for (size_t i = 0; i < t.size(); ++i) t[i] ^= u[i];
    }
    out.insert(out.end(), t.begin(), t.begin() + static_cast<long>(std::min(t.size(), length - out.size())));
  }
  return out;
}
