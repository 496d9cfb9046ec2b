#pragma once
// The records kept with a check line (the lock file's note, a station's own
// record) must read as none, and say why, whichever one byte of them
// changed. Every place is changed once to its other case (or the byte 32
// away) and once to a value that moves with the place and the record, so
// that different records try different values at each place.
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzzsupport {

// Whether `refused` holds for every such change of `record`.
template <typename Refused>
bool EveryOneByteChangeIsRefused(std::string_view record, Refused refused) {
  uint8_t spread = 0;
  for (char c : record) spread = static_cast<uint8_t>(spread * 31 + static_cast<uint8_t>(c));
  std::string changed(record);
  for (size_t at = 0; at < changed.size(); ++at) {
    const char kept = changed[at];
    const uint8_t moved = static_cast<uint8_t>(spread + at * 7);
    for (const uint8_t flip : {uint8_t{0x20}, static_cast<uint8_t>(moved == 0 ? 1 : moved)}) {
      changed[at] = static_cast<char>(static_cast<uint8_t>(kept) ^ flip);
      if (!refused(std::string_view(changed))) return false;
    }
    changed[at] = kept;
  }
  return true;
}

}  // namespace fuzzsupport
