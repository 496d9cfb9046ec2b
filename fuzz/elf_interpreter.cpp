// The interpreter (PT_INTERP) of an ELF program, read from outside bytes
// before the program is started. Any bytes read as no ELF, as a malformed
// one or as one interpreter named in them, and nothing is read outside the
// file. And an ELF laid out with the system's header structures from
// fields the input gives (its class, byte order, program headers, where
// the name lies, the name itself) reads as exactly the name put there, or
// none, and as malformed exactly when the layout was made wrong in one of
// the ways the input picks. A second PT_INTERP after the first, naming
// another file, changes nothing: the system takes the first.
#include <elf.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/support/ElfFields.h"
#include "platform/ElfInterpreter.h"

namespace {

using namespace elf_fields;

platform::ElfInterpreter ReadFrom(const std::string& file) {
  const platform::ElfInterpreter found = ReadChecked(platform::ReadElfInterpreter, file);
  Check(found.malformed.empty() || found.interpreter.empty());
  if (!found.elf) Check(found.malformed.empty() && found.interpreter.empty());
  if (!found.interpreter.empty()) Check(NulEndedIn(file, found.interpreter));
  return found;
}

// How the layout is made wrong.
enum Fault : int {
  kNone,
  kHeaderCut,        // the file ends inside the ELF header
  kBadClass,         // neither 32- nor 64-bit
  kBadByteOrder,     // neither little nor big endian
  kNoHeaders,        // e_phnum 0
  kBadEntrySize,     // e_phentsize not its class's
  kTablePastEnd,     // e_phoff puts the table past the end
  kTableCut,         // the file ends inside the table
  kNameWraps,        // p_offset + p_filesz wraps
  kNamePastEnd,      // p_filesz reaches past the end
  kNoNul,            // no NUL in the segment
  kNameTooLong,      // p_filesz over what the system reads
  kFaults
};

struct Made {
  std::string file;
  std::string name;  // the interpreter put in, when `named`
  bool named = false;
  bool malformed = false;
};

template <typename Ehdr, typename Phdr, typename Off>
Made Lay(FuzzedDataProvider& in, bool big) {
  const int phnum = in.ConsumeIntegralInRange<int>(1, 12);
  int interpAt = in.ConsumeIntegralInRange<int>(-1, phnum - 1);
  const size_t tableGap = in.ConsumeIntegralInRange<size_t>(0, 64);
  const size_t nameGap = in.ConsumeIntegralInRange<size_t>(0, 64);
  size_t afterNul = in.ConsumeIntegralInRange<size_t>(0, 8);
  const int fault = in.ConsumeIntegralInRange<int>(kNone, kFaults - 1);
  const uint64_t faultValue = in.ConsumeIntegral<uint64_t>();
  std::string name = in.ConsumeRandomLengthString(300);
  std::erase(name, '\0');
  if (afterNul == 8) afterNul = 4096 - (name.size() + 1);  // the longest name segment the system reads
  const int secondAt = in.ConsumeIntegralInRange<int>(-1, phnum - 1);
  const std::string noise = in.ConsumeRemainingBytesAsString();
  if (fault >= kNameWraps && interpAt < 0) interpAt = 0;
  // Another name, held before the first so that the faults' ends stay the file's.
  const bool second = interpAt >= 0 && secondAt > interpAt;
  const std::string otherName = second ? "/other" + name : std::string();

  const size_t phoff = sizeof(Ehdr) + tableGap, tableSize = phnum * sizeof(Phdr);
  const size_t otherAt = phoff + tableSize, otherSize = second ? otherName.size() + 1 : 0;
  const size_t nameAt = otherAt + otherSize + nameGap, segment = name.size() + 1 + afterNul;
  Made made;
  made.file.resize(nameAt + segment);
  for (size_t i = 0; i < made.file.size(); ++i)
    made.file[i] = noise.empty() ? static_cast<char>(0xA5) : noise[i % noise.size()];

  Ehdr header = elf_fields::HeaderOver<Ehdr, Phdr, Off>(made.file, big, phoff, phnum);
  const Off most = static_cast<Off>(-1);
  switch (fault) {
    case kBadClass:
      header.e_ident[EI_CLASS] = static_cast<unsigned char>(3 + faultValue % 253);
      break;
    case kBadByteOrder:
      header.e_ident[EI_DATA] = static_cast<unsigned char>(faultValue % 2 ? 0 : 3 + faultValue % 253);
      break;
    case kNoHeaders:
      header.e_phnum = 0;
      break;
    case kBadEntrySize: {
      const uint16_t size = static_cast<uint16_t>(faultValue);
      header.e_phentsize = Stored<uint16_t>(size == sizeof(Phdr) ? size + 1 : size, big);
      break;
    }
    case kTablePastEnd: {
      const uint64_t least = made.file.size() - tableSize + 1;
      header.e_phoff = Stored<Off>(static_cast<Off>(least + faultValue % (uint64_t{most} - least + 1)), big);
      break;
    }
    default:
      break;
  }
  std::memcpy(made.file.data(), &header, sizeof header);

  for (int i = 0; i < phnum; ++i) {
    char* at = made.file.data() + phoff + i * sizeof(Phdr);
    Phdr entry;
    std::memcpy(&entry, at, sizeof entry);
    if (second && i == secondAt) {
      entry.p_type = Stored<uint32_t>(PT_INTERP, big);
      entry.p_offset = Stored<Off>(static_cast<Off>(otherAt), big);
      entry.p_filesz = Stored<Off>(static_cast<Off>(otherSize), big);
    } else if (i != interpAt) {
      if (Stored<uint32_t>(entry.p_type, big) == PT_INTERP) entry.p_type = Stored<uint32_t>(PT_LOAD, big);
    } else {
      Off offset = static_cast<Off>(nameAt), size = static_cast<Off>(segment);
      if (fault == kNameWraps) offset = static_cast<Off>(most - faultValue % segment);
      if (fault == kNamePastEnd) size = static_cast<Off>(segment + 1 + faultValue % 4000);
      if (fault == kNameTooLong) size = static_cast<Off>(4097 + faultValue % (uint64_t{most} - 4096));
      entry.p_type = Stored<uint32_t>(PT_INTERP, big);
      entry.p_offset = Stored<Off>(offset, big);
      entry.p_filesz = Stored<Off>(size, big);
    }
    std::memcpy(at, &entry, sizeof entry);
  }
  std::memcpy(made.file.data() + nameAt, name.c_str(), name.size() + 1);
  if (second) std::memcpy(made.file.data() + otherAt, otherName.c_str(), otherSize);
  if (fault == kNoNul)
    for (size_t i = nameAt + name.size(); i < made.file.size(); ++i)
      if (made.file[i] == '\0') made.file[i] = 'x';
  if (fault == kHeaderCut) made.file.resize(SELFMAG + faultValue % (sizeof(Ehdr) - SELFMAG));
  if (fault == kTableCut) made.file.resize(phoff + faultValue % tableSize);

  made.named = interpAt >= 0;
  made.name = name;
  made.malformed = fault != kNone || (made.named && name.empty());
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [made, found] = elf_fields::ReadInputAndLaidOut(
      data, size, &ReadFrom, &Lay<Elf64_Ehdr, Elf64_Phdr, uint64_t>, &Lay<Elf32_Ehdr, Elf32_Phdr, uint32_t>);
  if (!made.malformed) Check(found.interpreter == (made.named ? made.name : std::string()));
  return 0;
}
