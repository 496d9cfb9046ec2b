/*
 * Reads the program headers of an ELF file and, from them, the path of the interpreter it asks
 * for. ReadElfHeaders checks the header step by step, picks the layout of the file's class and
 * decodes the fields in the file's byte order. ReadElfInterpreter takes the first PT_INTERP
 * segment of that result and cuts its name at the NUL. File access goes through a read callback
 * and a file size, which ReaderOf makes from a descriptor. A file that is no ELF is told apart
 * from a malformed one, which carries a reason.
 */
#include "platform/ElfInterpreter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr unsigned char kMagic[] = {0x7F, 'E', 'L', 'F'};
constexpr size_t kIdentSize = 16;
constexpr uint32_t kInterpType = 3;  // PT_INTERP
// The system reads no more program headers than fit in 64 KiB, and no
// interpreter name longer than a path may be.
constexpr uint64_t kMostHeaderBytes = 65536;
constexpr uint64_t kMostNameBytes = 4096;

// Where the fields of each class lie: the ELF header's, then one program
// header's.
struct Layout {
  size_t headerSize;
  size_t phoffAt, phentsizeAt, phnumAt;
  size_t entrySize;
  size_t typeAt, offsetAt, addressAt, fileSizeAt;
  size_t wordSize;  // of an offset, an address or a size
};
constexpr Layout k32{52, 28, 42, 44, 32, 0, 4, 8, 16, 4};
// In a 64-bit entry the flags follow the type at 4, so the offset starts at 8; a 32-bit entry has
// its offset at 4.
constexpr Layout k64{64, 32, 54, 56, 56, 0, 8, 16, 32, 8};

class Fields {
 public:
  Fields(const unsigned char* bytes, bool bigEndian) : bytes_(bytes), big_(bigEndian) {}
  // Takes the most significant byte first in either order. Little endian bytes 38 00 with width 2:
  // i = 0 takes the 00, i = 1 the 38, giving 0x38. Nothing is bounds-checked, so the caller must
  // have `at + width` bytes in the buffer.
  uint64_t Read(size_t at, size_t width) const {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
      const unsigned char b = bytes_[at + (big_ ? i : width - 1 - i)];
      value = (value << 8) | b;
    }
    return value;
  }

 private:
  const unsigned char* bytes_;
  bool big_;
};

ElfHeaders MalformedHeaders(std::string why) {
  ElfHeaders found;
  found.elf = true;
  found.malformed = std::move(why);
  return found;
}

ElfInterpreter Malformed(std::string why) {
  ElfInterpreter found;
  found.elf = true;
  found.malformed = std::move(why);
  return found;
}

// The path up to the first NUL of the interpreter segment `name`.
ElfInterpreter NamedIn(const std::vector<unsigned char>& name) {
  const auto end = std::find(name.begin(), name.end(), 0);
  if (end == name.end()) return Malformed("its interpreter's name (PT_INTERP) has no NUL ending it");
  if (end == name.begin()) return Malformed("its interpreter's name (PT_INTERP) is empty");
  ElfInterpreter found;
  found.elf = true;
  found.interpreter.assign(name.begin(), end);
  return found;
}

}  // namespace

ElfHeaders ReadElfHeaders(uint64_t fileSize, const ReadFileAt& read) {
  // Holds the larger of the two headers, the 64 bytes of k64.
  unsigned char header[64] = {};
  // Up to here a failure means "no ELF file"; once the magic matches, every failure is reported as
  // malformed.
  if (fileSize < sizeof kMagic || !read(0, sizeof kMagic, header) || std::memcmp(header, kMagic, sizeof kMagic) != 0)
    return {};
  // The class and byte order in these first bytes decide how long the header is and how to read
  // the rest, so they are read on their own.
  if (fileSize < kIdentSize || !read(0, kIdentSize, header)) return MalformedHeaders("its ELF header is cut short");
  const unsigned elfClass = header[4], data = header[5];
  if (elfClass != 1 && elfClass != 2)
    return MalformedHeaders("its ELF class is " + std::to_string(elfClass) + ", neither 32-bit (1) nor 64-bit (2)");
  if (data != 1 && data != 2)
    return MalformedHeaders("its ELF byte order is " + std::to_string(data) +
                            ", neither little (1) nor big endian (2)");
  const Layout& layout = elfClass == 1 ? k32 : k64;
  if (fileSize < layout.headerSize || !read(0, layout.headerSize, header))
    return MalformedHeaders("its ELF header is cut short");
  const Fields fields(header, data == 2);
  const uint64_t phoff = fields.Read(layout.phoffAt, layout.wordSize);
  const uint64_t phentsize = fields.Read(layout.phentsizeAt, 2);
  const uint64_t phnum = fields.Read(layout.phnumAt, 2);
  if (phnum == 0) return MalformedHeaders("it has no program headers");
  // An exact match keeps every field offset of the layout inside its entry.
  if (phentsize != layout.entrySize)
    return MalformedHeaders("its program headers are " + std::to_string(phentsize) + " bytes each, not the " +
                            std::to_string(layout.entrySize) + " of its class");
  const uint64_t tableSize = phnum * phentsize;  // both below 65536: no wrap
  // With 56-byte entries, 1170 headers (65520 bytes) pass and 1171 (65576) are refused. This also
  // bounds the allocation below.
  if (tableSize > kMostHeaderBytes)
    return MalformedHeaders("it has " + std::to_string(phnum) + " program headers, more than the system reads");
  if (!WithinFile(phoff, tableSize, fileSize))
    return MalformedHeaders("its program header table lies past the file's end");
  std::vector<unsigned char> table(tableSize);
  if (!read(phoff, table.size(), table.data())) return MalformedHeaders("its program header table cannot be read");

  ElfHeaders found;
  found.elf = true;
  found.bigEndian = data == 2;
  found.is64 = elfClass == 2;
  for (uint64_t i = 0; i < phnum; ++i) {
    const Fields entry(table.data() + i * phentsize, found.bigEndian);
    ElfSegment segment;
    segment.type = static_cast<uint32_t>(entry.Read(layout.typeAt, 4));
    segment.offset = entry.Read(layout.offsetAt, layout.wordSize);
    segment.address = entry.Read(layout.addressAt, layout.wordSize);
    segment.fileSize = entry.Read(layout.fileSizeAt, layout.wordSize);
    found.segments.push_back(segment);
  }
  return found;
}

ElfInterpreter ReadElfInterpreter(uint64_t fileSize, const ReadFileAt& read) {
  const ElfHeaders headers = ReadElfHeaders(fileSize, read);
  if (!headers.elf) return {};
  if (headers.Malformed()) return Malformed(headers.malformed);
  for (const ElfSegment& segment : headers.segments) {
    if (segment.type != kInterpType) continue;
    // The system takes the first one.
    if (segment.fileSize > kMostNameBytes)
      return Malformed("its interpreter's name (PT_INTERP) is " + std::to_string(segment.fileSize) +
                       " bytes long, longer than the system reads");
    if (!WithinFile(segment.offset, segment.fileSize, fileSize))
      return Malformed("its interpreter's name (PT_INTERP) lies past the file's end");
    std::vector<unsigned char> name(segment.fileSize);
    // An empty segment skips the read and is then reported by NamedIn as having no NUL.
    if (!name.empty() && !read(segment.offset, name.size(), name.data()))
      return Malformed("its interpreter's name (PT_INTERP) cannot be read");
    return NamedIn(name);
  }
  // No PT_INTERP segment is a valid outcome, not a malformed file: `elf` is set and no interpreter
  // is named.
  ElfInterpreter found;
  found.elf = true;
  return found;
}

FileReader ReaderOf(int fd) {
  // Without its size the reads alone tell where the file ends.
  struct stat st {};
  const uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : UINT64_MAX;
  // The reader borrows the descriptor, which must stay open as long as the reader is used. pread
  // leaves the file position alone.
  return {size, [fd](uint64_t offset, size_t size, unsigned char* into) {
            size_t got = 0;
            while (got < size) {
              const ssize_t n = ::pread(fd, into + got, size - got, static_cast<off_t>(offset + got));
              if (n < 0 && errno == EINTR) continue;
              // pread may deliver less than asked, hence the loop; 0 means the file ended before
              // `size` bytes, which fails the whole read.
              if (n <= 0) return false;
              got += static_cast<size_t>(n);
            }
            return true;
          }};
}

ElfInterpreter ReadElfInterpreter(int fd) {
  const FileReader file = ReaderOf(fd);
  return ReadElfInterpreter(file.size, file.read);
}

}  // namespace platform
