/*
 * Reads checksums, sizes and byte ranges of files, opening the file anew for each read. Failures
 * come back as 0 or false, never as an exception from the file system.
 */
#include "base/FileHelpers.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/types.h>
#include <system_error>

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

FileHandle OpenForReading(const std::filesystem::path& path) {
  return FileHandle(std::fopen(path.c_str(), "rb"));
}

}  // namespace

uint32_t GetFileCRC32(const std::filesystem::path& path) {
  FileHandle file = OpenForReading(path);
  if (!file) return 0;
  uint8_t chunk[16384];
  uint32_t crc = 0;
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) crc = CRC32Append(crc, chunk, got);
  // A read error also ends the loop, so the partial CRC is dropped. An empty file gives 0 as well.
  return std::ferror(file.get()) ? 0 : crc;
}

uint64_t GetFileLength(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

uint64_t GetFileSizeKB(const std::filesystem::path& path) {
  const uint64_t size = GetFileLength(path);
  return size / 1024 + (size % 1024 != 0 ? 1 : 0);
}

bool ReadFileAt(const std::filesystem::path& path, uint64_t offset, size_t length, uint8_t* buffer) {
  FileHandle file = OpenForReading(path);
  if (!file) return false;
  size_t got = 0;
  // The offset must fit the signed off_t. If the seek is not made, got stays 0 and the whole
  // buffer becomes 0xFF.
  if (offset <= static_cast<uint64_t>(INT64_MAX) && fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) == 0)
    got = std::fread(buffer, 1, length, file.get());
  if (std::ferror(file.get())) return false;  // a folder, a failing disk: not "past the end"
  // Reading 16 bytes at offset 10 of a 20-byte file gives 10 file bytes, then six 0xFF.
  std::memset(buffer + got, 0xFF, length - got);
  buffer[length] = '\0';
  return true;
}
