#pragma once
// Table settings from the first eight input bytes: up to four channels,
// banks and planes, one or two LUNs, small pages, every die mapped. Shared
// by the fuzz targets of the table code so they walk the same shapes.
#include <cstdint>

#include "tables/TableSettings.h"

namespace fuzzsupport {

inline constexpr size_t kTableGeometryBytes = 8;

inline tables::TableSettings TableGeometry(const uint8_t* head) {
  tables::TableSettings s;
  s.channels = uint8_t(1 + head[0] % 4);
  s.banks = uint8_t(1 + head[1] % 4);
  s.luns = uint8_t(1 + head[2] % 2);
  s.planes = uint8_t(1u << (head[3] % 3));
  s.blocksPerBank = uint16_t(s.planes * s.luns * (16 + head[4]));
  s.pageSize = 64u << (head[5] % 4);  // 64 to 512 bytes
  s.enSuperDie = head[6] & 1;
  s.enPartialGood = head[6] >> 1 & 1;
  s.lun1Offset = uint16_t(head[7] << 4);
  tables::MapAllDies(s);
  return s;
}

}  // namespace fuzzsupport
