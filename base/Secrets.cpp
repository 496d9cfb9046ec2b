/*
 * Keeps one process-wide list of secrets and overwrites their occurrences in text buffers.
 * RegisterSecret fills the list and raises gAny; MaskSecretsIn tests that flag first, so text
 * passes without locking while nothing is registered. The list itself is touched only under gLock.
 */
#include "base/Secrets.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

// Must stay at least kShown, or MaskedSecret would copy from before the text. Eight hides at least
// half: "ABCD1234" becomes "****1234".
constexpr size_t kShortest = 8;
constexpr size_t kShown = 4;
// A run keeps at most one PSID per port; older ones have left the line.
constexpr size_t kKept = 256;

std::mutex gLock;
std::deque<std::string>& Secrets() {
  static auto* secrets = new std::deque<std::string>;  // logging may outlive static destruction
  return *secrets;
}
std::atomic<bool> gAny{false};

}  // namespace

std::string MaskedSecret(std::string_view secret) {
  std::string masked(secret.size(), '*');
  if (secret.size() >= kShortest)
    std::copy(secret.end() - kShown, secret.end(), masked.end() - kShown);
  return masked;
}

void RegisterSecret(std::string_view secret) {
  if (secret.size() < kShortest) return;
  std::lock_guard lock(gLock);
  auto& secrets = Secrets();
  if (std::find(secrets.begin(), secrets.end(), secret) != secrets.end()) return;
  // The oldest entry is dropped and no longer masked; registering a duplicate does not renew its
  // place.
  if (secrets.size() == kKept) secrets.pop_front();
  secrets.emplace_back(secret);
  gAny = true;
}

void MaskSecretsIn(char* text, size_t len) {
  if (!gAny.load() || !text) return;
  std::lock_guard lock(gLock);
  for (const std::string& secret : Secrets()) {
    const std::string masked = MaskedSecret(secret);
    size_t pos = 0;
    while (pos + secret.size() <= len) {
      const void* found = ::memmem(text + pos, len - pos, secret.data(), secret.size());
      if (!found) break;
      const size_t at = static_cast<size_t>(static_cast<const char*>(found) - text);
      std::memcpy(text + at, masked.data(), masked.size());
      // The mask has the secret's length, so the search resumes just behind it.
      pos = at + masked.size();
    }
  }
}

bool AnySecretRegistered() { return gAny.load(); }

void ForgetSecrets() {
  std::lock_guard lock(gLock);
  Secrets().clear();
  gAny = false;
}
