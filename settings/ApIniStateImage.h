#pragma once
// Record images: the bytes of the settings record as an edition lays it out,
// for the places that store a copy of the record (on a drive, in a file).
// The record in memory always has the current layout; an earlier-edition
// image is built from it field by field, by name.
#include <cstdint>
#include <vector>

#include "settings/ApIniState.h"
#include "settings/Edition.h"

namespace settings {

// The image of `record` in that edition's layout. A field that is narrower in
// the earlier edition takes the leading bytes of the wider one (the first
// FWDPD block, the first 44 test-item bytes); `support2T` fills the one field
// only the earlier edition has.
std::vector<uint8_t> ApIniStateImage(const AP_INIState_t& record, uint8_t support2T, Edition edition);

// The image of the global record in the running edition's layout.
std::vector<uint8_t> ApIniStateImage();

}  // namespace settings
