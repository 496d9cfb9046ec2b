#pragma once
// Small file helpers of the device library and the file checks. Paths are
// taken as they stand (callers map stored Windows paths first).
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "base/Crc32.h"

// CRC32 of every byte of the file, read as binary, whatever its length.
// 0 when the file can't be read (missing, unreadable, a read error).
uint32_t GetFileCRC32(const std::filesystem::path& path);

// The file's size in bytes; 0 when its status can't be read.
uint64_t GetFileLength(const std::filesystem::path& path);

// The size in KB rounded up (1 byte and 1,024 bytes give 1, 1,025 give 2).
uint64_t GetFileSizeKB(const std::filesystem::path& path);

// Reads `length` bytes from `offset` into `buffer` and puts a NUL behind
// them, so `buffer` must hold length + 1 bytes. Bytes past the end of the
// file read as 0xFF. False when the file doesn't open (buffer untouched)
// or can't be read.
bool ReadFileAt(const std::filesystem::path& path, uint64_t offset, size_t length, uint8_t* buffer);
