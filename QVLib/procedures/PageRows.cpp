/*
 * Logs bytes in rows of 16; a partial last row still reads 16 bytes, so callers pass a multiple of
 * 16.
 */
#include "QVLib/procedures/PageRows.h"

#include "base/Logger.h"

void LogPageRows(const uint8_t* bytes, size_t length) {
  for (size_t row = 0; row < length; row += 16) {
    const uint8_t* b = bytes + row;
    MptDbgPrint("%08X - %02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X \n",
                static_cast<unsigned>(row), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                b[12], b[13], b[14], b[15]);
  }
}
