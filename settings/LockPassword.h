#pragma once
// The settings-lock password as the tool settings file keeps it: never the
// text itself, only a salted PBKDF2-HMAC-SHA-256 hash in [Setting]
// LockPassword, written as
//   pbkdf2-sha256:<iterations>:<salt, hex>:<hash, hex>
// Without the key the lock takes the line's long-standing password, by its
// hash (kDefaultLockPasswordHash). Nothing here logs a password or a hash.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

inline constexpr const char* kLockPasswordSection = "Setting";
inline constexpr const char* kLockPasswordKey = "LockPassword";
inline constexpr uint32_t kLockPasswordIterations = 20000;
extern const char* const kDefaultLockPasswordHash;

// The stored form of `password` with `salt` (16 random bytes for a new one).
std::string MakeLockPasswordHash(std::string_view password, const std::vector<uint8_t>& salt,
                                 uint32_t iterations = kLockPasswordIterations);

// True when `typed` is the password `stored` describes: the whole text, case
// significant, nothing trimmed. False for a malformed `stored`.
bool CheckLockPassword(std::string_view typed, std::string_view stored);
bool IsWellFormedLockPasswordHash(std::string_view stored);

// The lock rule of every settings load: a load never unlocks, and with
// MPVersion not 0 it locks.
inline bool UnlockedAfterLoad(bool unlockedBefore, uint8_t mpVersion) { return unlockedBefore && mpVersion == 0; }

// The stored hash from the tool settings file at `toolIni`; the default when
// the file or the key is missing.
std::string ReadLockPasswordHash(const std::filesystem::path& toolIni);

}  // namespace settings
