#pragma once
// What the ELF fuzz targets share: values laid out in a file's byte order,
// and a file's bytes read as the ELF readers read a file, where a read
// outside the file ends the run.
#include <elf.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/ElfInterpreter.h"

namespace elf_fields {

// `value` as it is stored in a file of the byte order given.
template <typename T>
T Stored(T value, bool bigEndian) {
  if (bigEndian == (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)) return value;
  unsigned char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  std::reverse(bytes, bytes + sizeof value);
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

inline void Check(bool condition) {
  if (!condition) std::abort();
}

inline bool StartsAsElf(const std::string& file) {
  return file.size() >= SELFMAG && std::memcmp(file.data(), ELFMAG, SELFMAG) == 0;
}

// The ELF header over the first bytes of `file` (what they held stays in
// the fields not set), of the class of `Ehdr`, with `phnum` program headers
// of its class at `phoff`.
template <typename Ehdr, typename Phdr, typename Off>
Ehdr HeaderOver(const std::string& file, bool big, size_t phoff, size_t phnum) {
  Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = sizeof(Ehdr) == sizeof(Elf64_Ehdr) ? ELFCLASS64 : ELFCLASS32;
  header.e_ident[EI_DATA] = big ? ELFDATA2MSB : ELFDATA2LSB;
  header.e_phoff = Stored<Off>(static_cast<Off>(phoff), big);
  header.e_phentsize = Stored<uint16_t>(sizeof(Phdr), big);
  header.e_phnum = Stored<uint16_t>(static_cast<uint16_t>(phnum), big);
  return header;
}

inline platform::ReadFileAt BytesOf(const std::string& file) {
  return [&file](uint64_t offset, size_t size, unsigned char* into) {
    if (offset > file.size() || size > file.size() - offset) std::abort();
    std::memcpy(into, file.data() + offset, size);
    return true;
  };
}

// A reader's answer for `file`, read as the station reads a program, held
// to what every reading must be: ELF exactly when the file starts as ELF.
template <typename Reading>
Reading ReadChecked(Reading (*reader)(uint64_t, const platform::ReadFileAt&), const std::string& file) {
  Reading found = reader(file.size(), BytesOf(file));
  Check(found.elf == StartsAsElf(file));
  return found;
}

// Whether `text` is bytes of `file` ended by a NUL there, as every name or
// list an ELF reading gives must be.
inline bool NulEndedIn(const std::string& file, const std::string& text) {
  return file.find(text + '\0') != std::string::npos;
}

// Both readings a target checks: the input read as it stands (no read
// outside it, whatever it holds), then an ELF of the class the input
// chooses laid out from the rest of it, which must read as ELF, malformed
// exactly where the layout was made faulty.
template <typename Made, typename Reading>
struct LaidOutReading {
  Made made;
  Reading found;
};
template <typename Made, typename Reading>
LaidOutReading<Made, Reading> ReadInputAndLaidOut(const uint8_t* data, size_t size,
                                                  Reading (*read)(const std::string&),
                                                  Made (*lay64)(FuzzedDataProvider&, bool),
                                                  Made (*lay32)(FuzzedDataProvider&, bool)) {
  (void)read(std::string(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider in(data, size);
  const bool is64 = in.ConsumeBool(), big = in.ConsumeBool();
  Made made = is64 ? lay64(in, big) : lay32(in, big);
  Reading found = read(made.file);
  Check(found.elf);
  Check(found.Malformed() == made.malformed);
  return {std::move(made), std::move(found)};
}

}  // namespace elf_fields
