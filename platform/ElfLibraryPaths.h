#pragma once
// The folders an ELF program names for the dynamic loader to look for its
// libraries in: the texts of its DT_RUNPATH and DT_RPATH entries, each a
// list of folders split by ':' as the loader reads it. Read from the
// program's dynamic section (PT_DYNAMIC) and its string table (DT_STRTAB),
// both found where the loader finds them, at their load address in the
// segments loaded from the file (PT_LOAD). A file that starts as ELF but
// whose dynamic section does not hold together is said to be malformed,
// so the folders it would make the loader search are never guessed.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ElfInterpreter.h"

namespace platform {

struct ElfLibraryPaths {
  bool elf = false;      // the file starts with the ELF magic
  bool dynamic = false;  // it has a dynamic section; a static program has none, and no folders
  // Each entry's text, in the order of the dynamic section.
  std::vector<std::string> runpath;  // DT_RUNPATH
  std::vector<std::string> rpath;    // DT_RPATH
  std::string malformed;             // why the file cannot be read as ELF; empty when it can
  bool Malformed() const { return !malformed.empty(); }
};

// The library folders of a file of `fileSize` bytes, read through `read`.
ElfLibraryPaths ReadElfLibraryPaths(uint64_t fileSize, const ReadFileAt& read);

// The same for the file open for reading as `fd` (its position is left as
// it is).
ElfLibraryPaths ReadElfLibraryPaths(int fd);

}  // namespace platform
