#pragma once
// The interpreter an ELF program names: the path in its PT_INTERP program
// header (the dynamic loader), which the system starts in the program's
// place, as it does a script's #! interpreter. 32- and 64-bit files of
// either byte order are read; a file that starts as ELF but whose header
// or program header table does not hold together is said to be malformed,
// so that what it would make the system start is never guessed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct ElfInterpreter {
  bool elf = false;         // the file starts with the ELF magic
  std::string interpreter;  // the path named, up to its NUL; empty when none (a static program)
  std::string malformed;    // why the file cannot be read as ELF; empty when it can
  bool Malformed() const { return !malformed.empty(); }
};

// Puts the `size` bytes at `offset` of the file in `into`; false when they
// cannot all be read.
using ReadFileAt = std::function<bool(uint64_t offset, size_t size, unsigned char* into)>;

// One program header, as far as the readers of this system need it.
struct ElfSegment {
  uint32_t type = 0;
  uint64_t offset = 0;    // where its bytes lie in the file
  uint64_t address = 0;   // where they are loaded
  uint64_t fileSize = 0;  // how many of them the file holds
};

// The program header table of a file: `elf` and `malformed` as above.
struct ElfHeaders {
  bool elf = false;
  bool bigEndian = false;
  bool is64 = false;
  std::vector<ElfSegment> segments;
  std::string malformed;
  bool Malformed() const { return !malformed.empty(); }
};
ElfHeaders ReadElfHeaders(uint64_t fileSize, const ReadFileAt& read);

// Whether `size` bytes at `offset` lie inside a file of `fileSize` bytes,
// without an addition that could wrap.
inline bool WithinFile(uint64_t offset, uint64_t size, uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

// The file open for reading as `fd`, read with pread (its position is left
// as it is), and its size.
struct FileReader {
  uint64_t size;
  ReadFileAt read;
};
FileReader ReaderOf(int fd);

// The interpreter of a file of `fileSize` bytes, read through `read`.
ElfInterpreter ReadElfInterpreter(uint64_t fileSize, const ReadFileAt& read);

// The same for the file open for reading as `fd`, read with pread (its
// position is left as it is).
ElfInterpreter ReadElfInterpreter(int fd);

}  // namespace platform
