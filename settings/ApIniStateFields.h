#pragma once
// The field table of AP_INIState_t: one row per field of either edition, in
// record order. The record itself, the compile-time layout checks and VOV.txt
// all come from it. Fields are read and written by name
// (AP_INIState.wDisableMptLog); the table serves code that needs a field's
// place and width as data: key tables, listings, record images.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "settings/ApIniState.h"
#include "settings/Edition.h"

enum class ApIniKind : uint8_t {
  Unsigned,     // little-endian unsigned integers (uint8/16/32/64 and arrays of them)
  Signed,       // int64
  Float,        // IEEE single
  Text,         // NUL-terminated, at most bytes - 1 characters
  Chars,        // fixed characters, no terminator when full (PackageID)
  Bytes,        // bytes nothing interprets
  PaddedFloat,  // two unused bytes, then a float (CheckIDEMACapacityValue)
};

inline constexpr uint32_t kNoOffset = UINT32_MAX;

struct ApIniField {
  std::string_view name;   // as the code names the member; "reserved_<offset>" for unnamed bytes
  uint32_t offset;         // in the current edition's record; kNoOffset when it has no such field
  uint32_t earlierOffset;  // in the earlier edition's record; kNoOffset likewise
  uint32_t bytes;          // whole width, all array elements included
  uint32_t elementBytes;   // width of one element (1 for texts)
  ApIniKind kind;
  bool listed;             // has a line in VOV.txt
  std::string_view type;   // e.g. "uint16[128][4][16][4]", dimensions outermost first

  constexpr uint32_t OffsetIn(settings::Edition edition) const {
    return edition == settings::Edition::Current ? offset : earlierOffset;
  }
  constexpr bool In(settings::Edition edition) const { return OffsetIn(edition) != kNoOffset; }
};

#include "settings/ApIniStateFieldRows.h"

// Every row of both editions in record order. A field whose width or place
// differs between the editions (FWDPD, enTestItemIndex, bEnKeepFWDPD) has one
// row per edition.
inline constexpr std::span<const ApIniField> kApIniStateFields{kApIniStateFieldRows};

inline constexpr size_t kNoField = SIZE_MAX;

// Index of the row of the field called `name` in that edition's record, or kNoField.
constexpr size_t ApIniFieldIndex(std::string_view name, settings::Edition edition = settings::Edition::Current) {
  for (size_t i = 0; i < kApIniStateFields.size(); ++i)
    if (kApIniStateFields[i].name == name && kApIniStateFields[i].In(edition)) return i;
  return kNoField;
}

// The row of the field called `name` in that edition's record, or nullptr.
inline const ApIniField* FindApIniField(std::string_view name,
                                        settings::Edition edition = settings::Edition::Current) {
  const size_t index = ApIniFieldIndex(name, edition);
  return index == kNoField ? nullptr : &kApIniStateFields[index];
}

// For tables built at compile time: a name that is not a field of the
// current record stops the build.
consteval ApIniField ApIniFieldNamed(std::string_view name) {
  const size_t index = ApIniFieldIndex(name);
  if (index == kNoField) throw "AP_INIState_t has no field of that name";
  return kApIniStateFields[index];
}

// Record size of an edition: 211,389 bytes now, 11,702 in the earlier edition.
constexpr size_t ApIniStateSize(settings::Edition edition) {
  return edition == settings::Edition::Current ? kApIniStateSize : kEarlierApIniStateSize;
}
