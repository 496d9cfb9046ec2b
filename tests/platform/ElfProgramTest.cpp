#include <elf.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ElfInterpreter.h"

namespace {

// `value` as it is stored in a file of the byte order given.
template <typename T>
T Stored(T value, bool bigEndian) {
  const bool hostBig = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
  if (bigEndian == hostBig) return value;
  unsigned char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  std::reverse(std::begin(bytes), std::end(bytes));
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

template <typename T>
void Append(std::string& to, const T& what) {
  to.append(reinterpret_cast<const char*>(&what), sizeof what);
}

// An ELF file laid out with the system's own header structures: the
// header, its program headers (one for each of `types`, the PT_INTERP one
// holding `name` with its NUL), then the name.
template <typename Ehdr, typename Phdr>
std::string MadeElf(bool bigEndian, const std::vector<uint32_t>& types, const std::string& name) {
  Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = sizeof(Ehdr) == sizeof(Elf64_Ehdr) ? ELFCLASS64 : ELFCLASS32;
  header.e_ident[EI_DATA] = bigEndian ? ELFDATA2MSB : ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = Stored<decltype(header.e_type)>(ET_EXEC, bigEndian);
  header.e_phoff = Stored<decltype(header.e_phoff)>(sizeof(Ehdr), bigEndian);
  header.e_ehsize = Stored<decltype(header.e_ehsize)>(sizeof(Ehdr), bigEndian);
  header.e_phentsize = Stored<decltype(header.e_phentsize)>(sizeof(Phdr), bigEndian);
  header.e_phnum = Stored<decltype(header.e_phnum)>(static_cast<uint16_t>(types.size()), bigEndian);
  std::string file;
  Append(file, header);
  const size_t nameAt = sizeof(Ehdr) + types.size() * sizeof(Phdr);
  for (uint32_t type : types) {
    Phdr entry{};
    entry.p_type = Stored<decltype(entry.p_type)>(type, bigEndian);
    entry.p_offset = Stored<decltype(entry.p_offset)>(type == PT_INTERP ? nameAt : 0, bigEndian);
    entry.p_filesz = Stored<decltype(entry.p_filesz)>(type == PT_INTERP ? name.size() + 1 : nameAt, bigEndian);
    Append(file, entry);
  }
  return file + name + '\0';
}

platform::ElfInterpreter ReadFrom(const std::string& file) {
  return platform::ReadElfInterpreter(file.size(), [&](uint64_t offset, size_t size, unsigned char* into) {
    if (offset > file.size() || size > file.size() - offset) return false;
    std::memcpy(into, file.data() + offset, size);
    return true;
  });
}

}  // namespace

// Each class and byte order gives the loader it names; a static program
// names none; a file that is no ELF is told apart from a malformed one.
TEST(ElfInterpreter, ReadsEveryClassAndByteOrder) {
  struct Case {
    const char* what;
    std::string file;
    bool elf;
    const char* interpreter;
  };
  const Case cases[] = {
      {"32-bit big endian", MadeElf<Elf32_Ehdr, Elf32_Phdr>(true, {PT_INTERP}, "/lib/ld.so.1"), true, "/lib/ld.so.1"},
      {"32-bit little endian, second header", MadeElf<Elf32_Ehdr, Elf32_Phdr>(false, {PT_PHDR, PT_INTERP}, "/lib/ld-linux.so.2"),
       true, "/lib/ld-linux.so.2"},
      {"64-bit big endian", MadeElf<Elf64_Ehdr, Elf64_Phdr>(true, {PT_LOAD, PT_INTERP}, "/lib64/ld64.so.1"), true,
       "/lib64/ld64.so.1"},
      {"64-bit little endian", MadeElf<Elf64_Ehdr, Elf64_Phdr>(false, {PT_INTERP}, "/lib64/ld-linux-x86-64.so.2"), true,
       "/lib64/ld-linux-x86-64.so.2"},
      {"static", MadeElf<Elf64_Ehdr, Elf64_Phdr>(false, {PT_LOAD}, ""), true, ""},
      {"a script", "#!/bin/sh\necho ran\n", false, ""},
      {"three bytes of the magic", "\x7f" "EL", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::ElfInterpreter found = ReadFrom(c.file);
    EXPECT_EQ(found.malformed, "");
    EXPECT_EQ(found.elf, c.elf);
    EXPECT_EQ(found.interpreter, c.interpreter);
  }
}

