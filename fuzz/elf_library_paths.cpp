// The library folder lists (DT_RUNPATH, DT_RPATH) of an ELF program, read
// from outside bytes before the program is started. Any bytes read as no
// ELF, as a malformed one or as lists that are bytes of the file ended by
// a NUL, and nothing is read outside the file. And an ELF laid out with
// the system's structures from fields the input gives (its class, byte
// order, load address, program headers, dynamic entries in any order with
// entries of other kinds among them and more after DT_NULL, the string
// table and the texts in it) reads as exactly the lists laid out, or as
// malformed exactly when the layout was made wrong in one of the ways the
// input picks.
#include <elf.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/ElfFields.h"
#include "platform/ElfLibraryPaths.h"

namespace {

using namespace elf_fields;

platform::ElfLibraryPaths ReadFrom(const std::string& file) {
  const platform::ElfLibraryPaths found = ReadChecked(platform::ReadElfLibraryPaths, file);
  if (found.Malformed() || !found.dynamic) Check(found.runpath.empty() && found.rpath.empty());
  if (!found.elf) Check(!found.Malformed() && !found.dynamic);
  for (const auto* lists : {&found.runpath, &found.rpath})
    for (const std::string& list : *lists) Check(NulEndedIn(file, list));
  return found;
}

// How the layout is made wrong.
enum Fault : int {
  kNone,
  kNoNull,            // no DT_NULL in the dynamic section
  kDynamicUnloaded,   // the dynamic section's address in no loaded segment
  kDynamicPastLoad,   // it reaches past the loaded segment's file bytes
  kLoadPastFile,      // the loaded segment reaches past the file's end
  kNoStringTable,     // lists, but no DT_STRTAB
  kStringsUnloaded,   // DT_STRTAB's address in no loaded segment
  kListPastStrings,   // a list's place at or past the string table's end
  kListWithoutNul,    // a list's text runs to the string table's end
  kHeadersCut,        // the file ends inside the program header table
  kFaults
};

// A dynamic entry as laid out: its tag and value, or what its value is
// to be once the file is laid out.
enum Role { kPlain, kList, kListPastEnd, kStrings, kStringsSize };
struct Entry {
  uint64_t tag;
  uint64_t value = 0;
  Role role = kPlain;
  size_t text = 0;  // a list's
};

constexpr uint64_t kFillerTags[] = {DT_NEEDED, DT_PLTRELSZ, DT_HASH, DT_SYMTAB, DT_RELA, DT_INIT, DT_FINI,
                                    DT_SONAME, DT_DEBUG, DT_FLAGS, DT_GNU_HASH, DT_VERSYM, DT_FLAGS_1};

struct Made {
  std::string file;
  bool dynamic = false;
  std::vector<std::string> runpath, rpath;
  bool malformed = false;
};

size_t Between(FuzzedDataProvider& in, size_t least, size_t most) {
  return in.ConsumeIntegralInRange<size_t>(least, most);
}

template <typename Ehdr, typename Phdr, typename Dyn, typename Word>
Made Lay(FuzzedDataProvider& in, bool big) {
  using Tag = decltype(Dyn{}.d_tag);
  const int fault = in.ConsumeIntegralInRange<int>(kNone, kFaults - 1);
  const uint64_t faultValue = in.ConsumeIntegral<uint64_t>();
  const bool needsList = fault >= kNoStringTable && fault <= kListWithoutNul;
  const bool needsDynamic = needsList || (fault >= kNoNull && fault <= kLoadPastFile);
  const Word base = in.ConsumeIntegralInRange<Word>(0x1000, static_cast<Word>(-1) / 4);
  const size_t phnum = Between(in, 2, 8), loadAt = Between(in, 0, phnum - 1);
  const bool dynamic = needsDynamic || in.ConsumeBool();
  size_t dynamicAt = Between(in, 0, phnum - 2);
  if (dynamicAt >= loadAt) ++dynamicAt;
  const size_t gap = Between(in, 0, 32);
  const bool withSize = fault == kListWithoutNul || in.ConsumeBool();
  const size_t extraSize = Between(in, 0, 40);

  // The texts and the entries, in the order the input gives.
  std::vector<std::string> texts;
  std::vector<Entry> entries;
  for (size_t i = Between(in, 0, 10); i > 0; --i) {
    if (in.ConsumeBool()) {
      std::string text = in.ConsumeRandomLengthString(100);
      std::erase(text, '\0');
      texts.push_back(std::move(text));
      entries.push_back({in.ConsumeBool() ? uint64_t{DT_RUNPATH} : uint64_t{DT_RPATH}, 0, kList, texts.size() - 1});
    } else {
      entries.push_back({kFillerTags[Between(in, 0, std::size(kFillerTags) - 1)], in.ConsumeIntegral<uint64_t>()});
    }
  }
  if (needsList && texts.empty()) {
    texts.push_back("/lib");
    entries.push_back({DT_RUNPATH, 0, kList, 0});
  }
  if (fault == kListPastStrings) {
    const size_t past = faultValue % texts.size();
    for (Entry& e : entries)
      if (e.role == kList && e.text == past) e.role = kListPastEnd;
  }
  const auto Insert = [&](size_t at, const Entry& e) {
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), e);
  };
  const size_t stringsAt = Between(in, 0, entries.size());
  if (fault != kNoStringTable) {
    Insert(stringsAt, {DT_STRTAB, 0, kStrings});
    // One before it that the loader does not take: it takes the last.
    if (in.ConsumeBool()) Insert(Between(in, 0, stringsAt), {DT_STRTAB, in.ConsumeIntegral<uint64_t>()});
  }
  if (withSize) Insert(Between(in, 0, entries.size()), {DT_STRSZ, 0, kStringsSize});
  const size_t listed = entries.size();
  if (fault != kNoNull) {
    entries.push_back({DT_NULL});
    for (size_t i = Between(in, 0, 3); i > 0; --i)  // read by no one
      entries.push_back({in.ConsumeBool() ? uint64_t{DT_RUNPATH} : in.ConsumeIntegral<uint64_t>(),
                         in.ConsumeIntegral<uint64_t>()});
  }

  // The string table: each text after bytes of the input, with its NUL;
  // the last text is last, so a size can end the table inside it.
  std::vector<size_t> textAt(texts.size());
  std::string table;
  for (size_t i = 0; i < texts.size(); ++i) {
    table += in.ConsumeRandomLengthString(8);
    textAt[i] = table.size();
    table += texts[i] + '\0';
  }
  const std::string noise = in.ConsumeRemainingBytesAsString();

  const size_t phoff = sizeof(Ehdr) + gap, dynamicOffset = phoff + phnum * sizeof(Phdr) + gap;
  const size_t dynamicSize = entries.size() * sizeof(Dyn) + gap % sizeof(Dyn);
  const size_t tableOffset = dynamicOffset + dynamicSize + gap, fileSize = tableOffset + table.size() + gap;
  Made made;
  made.file.resize(fileSize);
  for (size_t i = 0; i < fileSize; ++i)
    made.file[i] = noise.empty() ? static_cast<char>(0xA5) : noise[i % noise.size()];
  std::memcpy(made.file.data() + tableOffset, table.data(), table.size());

  const Word unloaded = static_cast<Word>(faultValue % base);  // below the one loaded segment
  const uint64_t tableSize = withSize ? table.size() + extraSize : fileSize - tableOffset;
  const uint64_t readable = std::min<uint64_t>(tableSize, fileSize - tableOffset);
  for (Entry& e : entries) {
    if (e.role == kList) e.value = textAt[e.text];
    if (e.role == kListPastEnd) e.value = readable + faultValue % 1000;
    if (e.role == kStrings) e.value = fault == kStringsUnloaded ? unloaded : static_cast<Word>(base + tableOffset);
    if (e.role == kStringsSize) e.value = fault == kListWithoutNul ? textAt.back() + texts.back().size() : tableSize;
  }

  Ehdr header = elf_fields::HeaderOver<Ehdr, Phdr, Word>(made.file, big, phoff, phnum);
  std::memcpy(made.file.data(), &header, sizeof header);

  for (size_t i = 0; i < phnum; ++i) {
    char* at = made.file.data() + phoff + i * sizeof(Phdr);
    Phdr entry;
    std::memcpy(&entry, at, sizeof entry);
    const uint32_t type = Stored<uint32_t>(entry.p_type, big);
    if (type == PT_LOAD || type == PT_DYNAMIC) entry.p_type = Stored<uint32_t>(PT_NOTE, big);
    if (i == loadAt) {
      entry.p_type = Stored<uint32_t>(PT_LOAD, big);
      entry.p_offset = 0;
      entry.p_vaddr = Stored<Word>(base, big);
      const uint64_t loaded = fault == kLoadPastFile ? fileSize + 1 + faultValue % 1000 : fileSize;
      entry.p_filesz = Stored<Word>(static_cast<Word>(loaded), big);
    }
    if (i == dynamicAt && dynamic) {
      entry.p_type = Stored<uint32_t>(PT_DYNAMIC, big);
      entry.p_offset = Stored<Word>(static_cast<Word>(dynamicOffset), big);
      const Word address = fault == kDynamicUnloaded ? unloaded : static_cast<Word>(base + dynamicOffset);
      entry.p_vaddr = Stored<Word>(address, big);
      const uint64_t size = fault == kDynamicPastLoad ? fileSize - dynamicOffset + 1 + faultValue % 4000 : dynamicSize;
      entry.p_filesz = Stored<Word>(static_cast<Word>(size), big);
    }
    std::memcpy(at, &entry, sizeof entry);
  }
  if (dynamic)
    for (size_t i = 0; i < entries.size(); ++i) {
      Dyn entry{};
      entry.d_tag = Stored<Tag>(static_cast<Tag>(entries[i].tag), big);
      entry.d_un.d_val = Stored<Word>(static_cast<Word>(entries[i].value), big);
      std::memcpy(made.file.data() + dynamicOffset + i * sizeof(Dyn), &entry, sizeof entry);
    }
  if (fault == kHeadersCut) made.file.resize(phoff + faultValue % (phnum * sizeof(Phdr)));

  made.dynamic = dynamic;
  if (dynamic)
    for (size_t i = 0; i < listed; ++i)
      if (entries[i].role == kList || entries[i].role == kListPastEnd)
        (entries[i].tag == DT_RUNPATH ? made.runpath : made.rpath).push_back(texts[entries[i].text]);
  // Each fault leaves the file malformed: those of the strings because a
  // list is there to be read from them.
  made.malformed = fault != kNone;
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [made, found] = elf_fields::ReadInputAndLaidOut(data, size, &ReadFrom,
                                                             &Lay<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn, uint64_t>,
                                                             &Lay<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn, uint32_t>);
  if (made.malformed) return 0;
  Check(found.dynamic == made.dynamic);
  Check(found.runpath == (made.dynamic ? made.runpath : std::vector<std::string>{}));
  Check(found.rpath == (made.dynamic ? made.rpath : std::vector<std::string>{}));
  return 0;
}
