#pragma once
// SHA-256, HMAC-SHA-256 and PBKDF2-HMAC-SHA-256 (FIPS 180-4, RFC 2104,
// RFC 8018): the salted password hash of the settings lock.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(const void* data, size_t len);
Sha256Digest HmacSha256(std::string_view key, const void* data, size_t len);
// `length` bytes derived from `password` and `salt` with `iterations` rounds.
std::vector<uint8_t> Pbkdf2HmacSha256(std::string_view password, const std::vector<uint8_t>& salt, uint32_t iterations,
                                      size_t length);
