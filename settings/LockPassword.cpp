/*
 * Makes, parses and checks the salted PBKDF2 text that stands for the settings-lock password.
 * Making and parsing share one layout, scheme:iterations:salt:hash, with salt and hash in hex. A
 * check takes salt and iteration count from the stored text, derives a hash from the typed
 * password and compares the two.
 */
#include "settings/LockPassword.h"

#include <charconv>

#include "base/Sha256.h"
#include "settings/ProfileIni.h"

namespace settings {

const char* const kDefaultLockPasswordHash =
    "pbkdf2-sha256:20000:3f9c61a2d47e08b5c1e93a7f2460db8e:"
    "da8caeb28d61be6061613cf27682214b1c698e7ec6f1f50a4a69a6852bd0aa9f";

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr uint32_t kMaxIterations = 10000000;  // a typo must not hang the window

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::optional<std::vector<uint8_t>> FromHex(std::string_view text) {
  if (text.empty() || text.size() % 2) return std::nullopt;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size(); i += 2) {
    uint8_t b = 0;
    // Both digits must be consumed: "0x" stops after the 0 and is refused, while upper-case digits
    // pass.
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, b, 16);
    if (ec != std::errc() || end != text.data() + i + 2) return std::nullopt;
    out.push_back(b);
  }
  return out;
}

struct StoredHash {
  uint32_t iterations = 0;
  std::vector<uint8_t> salt, hash;
};

std::optional<StoredHash> Parse(std::string_view stored) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t colon = stored.find(':', start);
    // Empty fields are kept, so a trailing colon gives a fifth part and the text is refused.
    parts.push_back(stored.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() != 4 || parts[0] != kScheme) return std::nullopt;
  StoredHash h;
  const auto [end, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), h.iterations);
  if (ec != std::errc() || end != parts[1].data() + parts[1].size() || h.iterations == 0 || h.iterations > kMaxIterations)
    return std::nullopt;
  auto salt = FromHex(parts[2]);
  auto hash = FromHex(parts[3]);
  // FromHex refuses empty text, so a salt is required; 32 bytes is the length MakeLockPasswordHash
  // derives.
  if (!salt || !hash || hash->size() != 32) return std::nullopt;
  h.salt = std::move(*salt);
  h.hash = std::move(*hash);
  return h;
}

}  // namespace

// Nothing is checked here: an empty salt, or an iteration count of 0 or above kMaxIterations,
// gives text that Parse refuses.
std::string MakeLockPasswordHash(std::string_view password, const std::vector<uint8_t>& salt, uint32_t iterations) {
  return std::string(kScheme) + ":" + std::to_string(iterations) + ":" + Hex(salt) + ":" +
         Hex(Pbkdf2HmacSha256(password, salt, iterations, 32));
}

bool IsWellFormedLockPasswordHash(std::string_view stored) { return Parse(stored).has_value(); }

bool CheckLockPassword(std::string_view typed, std::string_view stored) {
  const auto h = Parse(stored);
  // Malformed stored text matches no password; the default hash is not tried instead.
  if (!h) return false;
  const std::vector<uint8_t> derived = Pbkdf2HmacSha256(typed, h->salt, h->iterations, h->hash.size());
  uint8_t diff = 0;  // the whole hash compared, whatever the first difference
  // Differing bits accumulate by OR, so a later matching byte cannot clear them.
  for (size_t i = 0; i < derived.size(); ++i) diff |= static_cast<uint8_t>(derived[i] ^ h->hash[i]);
  return diff == 0;
}

std::string ReadLockPasswordHash(const std::filesystem::path& toolIni) {
  const TIniFile ini(toolIni);
  return ini.ReadString(kLockPasswordSection, kLockPasswordKey, kDefaultLockPasswordHash);
}

}  // namespace settings
