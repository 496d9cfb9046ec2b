// SHA-256, HMAC-SHA-256 and PBKDF2 against the published test vectors.
#include <gtest/gtest.h>

#include <string>

#include "base/Sha256.h"

namespace {

// Writes each byte as two lowercase hex digits, in order, so a result compares as text with a
// published vector: a 32-byte digest gives 64 characters.
template <class Bytes>
std::string Hex(const Bytes& bytes) {
  std::string out;
  // Two digits and the terminating NUL that snprintf adds; a uint8_t never needs more than two.
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

TEST(Sha256, PublishedVectors) {
  EXPECT_EQ(Hex(Sha256("", 0)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Hex(Sha256("abc", 3)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks: the padding spills into a second one.
  const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  // The text is 56 bytes; the 0x80 marker and 8-byte length bring it to 65, one past a 64-byte
  // block.
  EXPECT_EQ(Hex(Sha256(twoBlocks.data(), twoBlocks.size())),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // Exactly 15625 blocks of 64 bytes, so the padding fills a block of its own.
  const std::string million(1000000, 'a');
  EXPECT_EQ(Hex(Sha256(million.data(), million.size())),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, HmacAndPbkdf2Vectors) {
  const std::string data = "what do ya want for nothing?";
  EXPECT_EQ(Hex(HmacSha256("Jefe", data.data(), data.size())),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  const std::string longKey(131, '\xaa');  // longer than a block: hashed first
  const std::string text = "Test Using Larger Than Block-Size Key - Hash Key First";
  EXPECT_EQ(Hex(HmacSha256(longKey, text.data(), text.size())),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  const std::vector<uint8_t> salt{'s', 'a', 'l', 't'};
  // 64 bytes take two 32-byte HMAC outputs, one per literal below, so the block counter is tested
  // too.
  EXPECT_EQ(Hex(Pbkdf2HmacSha256("passwd", salt, 1, 64)),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  // One output block, but 4096 chained rounds, which the single-round case above does not reach.
  EXPECT_EQ(Hex(Pbkdf2HmacSha256("password", salt, 4096, 32)),
            "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
}

}  // namespace
