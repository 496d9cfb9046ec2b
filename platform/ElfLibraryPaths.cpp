#include "platform/ElfLibraryPaths.h"

#include <algorithm>
#include <optional>

namespace platform {

namespace {

constexpr uint32_t kLoadType = 1;     // PT_LOAD
constexpr uint32_t kDynamicType = 2;  // PT_DYNAMIC
constexpr uint64_t kNullTag = 0, kStringTableTag = 5, kStringTableSizeTag = 10, kRpathTag = 15, kRunpathTag = 29;
// A dynamic section holds a few dozen entries and a folder list is a few
// paths: past these sizes a file is no program this station starts.
constexpr uint64_t kMostDynamicBytes = 1 << 20;
constexpr uint64_t kMostListBytes = 65536;

ElfLibraryPaths Malformed(std::string why) {
  ElfLibraryPaths found;
  found.elf = true;
  found.malformed = std::move(why);
  return found;
}

// `width` bytes at `at` of `bytes` as a number of the file's byte order.
uint64_t Number(const unsigned char* bytes, size_t width, bool bigEndian) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = (value << 8) | bytes[bigEndian ? i : width - 1 - i];
  return value;
}

// Where the bytes loaded at `address` lie in the file, and how many of
// them the file holds from there on: in the last segment loaded from the
// file that holds the address (a later one is mapped over an earlier).
// Nothing when no segment holds it, or the segment lies past the file's end.
struct FilePlace {
  uint64_t offset;
  uint64_t left;
};
std::optional<FilePlace> PlaceOf(const ElfHeaders& headers, uint64_t address, uint64_t fileSize) {
  std::optional<FilePlace> place;
  for (const ElfSegment& segment : headers.segments) {
    if (segment.type != kLoadType || address < segment.address) continue;
    const uint64_t into = address - segment.address;
    if (into >= segment.fileSize) continue;
    if (!WithinFile(segment.offset, segment.fileSize, fileSize))
      place.reset();  // this one is mapped last
    else
      place = FilePlace{segment.offset + into, segment.fileSize - into};
  }
  return place;
}

// What the entries of one dynamic section name.
struct Entries {
  std::optional<uint64_t> strings, stringsSize;  // the loader takes the last of each
  std::vector<std::pair<bool, uint64_t>> lists;  // (a RUNPATH, not an RPATH; its text's place in the strings)
};

// The entries of the dynamic section `segment`; a reason when it cannot be
// read.
std::optional<std::string> ReadEntries(const ElfHeaders& headers, const ElfSegment& segment, uint64_t fileSize,
                                       const ReadFileAt& read, Entries& entries) {
  if (segment.fileSize > kMostDynamicBytes)
    return "its dynamic section (PT_DYNAMIC) is " + std::to_string(segment.fileSize) +
           " bytes long, more than this station reads";
  const std::optional<FilePlace> place = PlaceOf(headers, segment.address, fileSize);
  if (!place || place->left < segment.fileSize)
    return std::string("its dynamic section (PT_DYNAMIC) is not all in a segment loaded from the file (PT_LOAD)");
  std::vector<unsigned char> bytes(segment.fileSize);
  if (!bytes.empty() && !read(place->offset, bytes.size(), bytes.data()))
    return std::string("its dynamic section (PT_DYNAMIC) cannot be read");
  const size_t word = headers.is64 ? 8 : 4;
  for (size_t at = 0; bytes.size() - at >= 2 * word; at += 2 * word) {
    const uint64_t tag = Number(bytes.data() + at, word, headers.bigEndian);
    const uint64_t value = Number(bytes.data() + at + word, word, headers.bigEndian);
    if (tag == kNullTag) return std::nullopt;
    if (tag == kStringTableTag) entries.strings = value;
    if (tag == kStringTableSizeTag) entries.stringsSize = value;
    if (tag == kRunpathTag || tag == kRpathTag) entries.lists.emplace_back(tag == kRunpathTag, value);
  }
  return std::string("its dynamic section (PT_DYNAMIC) has no DT_NULL entry ending it");
}

// The text at `at` of the string table, up to its NUL; a reason when it
// cannot be read.
std::optional<std::string> ReadList(const ElfHeaders& headers, const Entries& entries, bool runpath, uint64_t at,
                                    uint64_t fileSize, const ReadFileAt& read, std::string& text) {
  const std::string what = runpath ? "its library folders (DT_RUNPATH)" : "its library folders (DT_RPATH)";
  if (!entries.strings) return what + " are named with no string table (DT_STRTAB)";
  const std::optional<FilePlace> table = PlaceOf(headers, *entries.strings, fileSize);
  if (!table) return "its string table (DT_STRTAB) is in no segment loaded from the file (PT_LOAD)";
  const uint64_t tableSize = std::min(table->left, entries.stringsSize.value_or(table->left));
  if (at >= tableSize) return what + " lie past the end of its string table (DT_STRTAB)";
  std::vector<unsigned char> bytes(std::min(tableSize - at, kMostListBytes));
  if (!read(table->offset + at, bytes.size(), bytes.data())) return what + " cannot be read";
  const auto end = std::find(bytes.begin(), bytes.end(), 0);
  if (end == bytes.end())
    return bytes.size() == kMostListBytes ? what + " are longer than this station reads"
                                          : what + " have no NUL ending them in its string table (DT_STRTAB)";
  text.assign(bytes.begin(), end);
  return std::nullopt;
}

}  // namespace

ElfLibraryPaths ReadElfLibraryPaths(uint64_t fileSize, const ReadFileAt& read) {
  const ElfHeaders headers = ReadElfHeaders(fileSize, read);
  if (!headers.elf) return {};
  if (headers.Malformed()) return Malformed(headers.malformed);
  ElfLibraryPaths found;
  found.elf = true;
  for (const ElfSegment& segment : headers.segments) {
    if (segment.type != kDynamicType) continue;
    // Every one is read: which the loader takes is not guessed.
    found.dynamic = true;
    Entries entries;
    if (auto why = ReadEntries(headers, segment, fileSize, read, entries)) return Malformed(*why);
    for (const auto& [runpath, at] : entries.lists) {
      std::string text;
      if (auto why = ReadList(headers, entries, runpath, at, fileSize, read, text)) return Malformed(*why);
      (runpath ? found.runpath : found.rpath).push_back(std::move(text));
    }
  }
  return found;
}

ElfLibraryPaths ReadElfLibraryPaths(int fd) {
  const FileReader file = ReaderOf(fd);
  return ReadElfLibraryPaths(file.size, file.read);
}

}  // namespace platform
