#pragma once
// Bytes of a page or reply in the log, in rows of 16: "%08X - " with the
// row's offset, then its bytes.
#include <cstddef>
#include <cstdint>

void LogPageRows(const uint8_t* bytes, size_t length);
