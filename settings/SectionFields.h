#pragma once
// Fields of the settings records reached by name, as the key tables name
// them: the settings record through its field table, the companion records
// through tables of their own, and the switch bytes. Values move by width as
// little-endian bytes, so packed fields are never referenced directly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/ZaroduKeys.h"

namespace settings {

struct FieldBytes {
  uint8_t* data = nullptr;
  size_t size = 0;         // all elements
  size_t elementSize = 0;  // one element (1 for texts)
  explicit operator bool() const { return data != nullptr; }
};

// The whole field, or nothing when the record has no field of that name.
// Switch bytes have no bytes to hand out: use LoadValue/StoreValue.
FieldBytes FindFieldBytes(Rec rec, std::string_view field);

// The bytes a destination names: `count` elements of dest.width bytes from
// dest.index on; nothing when they would not lie inside the field.
FieldBytes DestBytes(const Dest& dest, size_t count = 1);

uint64_t LoadUnsigned(const uint8_t* p, size_t width);
int64_t LoadSigned(const uint8_t* p, size_t width);
void StoreUnsigned(uint8_t* p, size_t width, uint64_t value);  // keeps the low bytes

// A numeric destination, zero-extended; storing keeps the low bits.
uint64_t LoadValue(const Dest& dest);
void StoreValue(const Dest& dest, uint64_t value);
// A text destination up to its terminator (or its whole width when full).
std::string LoadText(const Dest& dest);
// Stores at most width - 1 characters and clears the rest of the field.
void StoreText(const Dest& dest, std::string_view text);

}  // namespace settings
