#pragma once
// Libraries of the system loaded at run time by their soname: the dynamic
// loader's own search (never a path, so nothing of the program's folder by
// name), and a library that still turns out to lie in the program's folder
// (through a run path or LD_LIBRARY_PATH) is let go again. Tests hand in a
// fake loader.
#include <filesystem>
#include <initializer_list>
#include <string>

namespace platform {

class SharedLibraryLoader {
 public:
  virtual ~SharedLibraryLoader() = default;
  // The library with this soname, or null.
  virtual void* Open(const std::string& soname) = 0;
  virtual void* Symbol(void* library, const char* name) = 0;
  // The file the library was loaded from (empty when unknown).
  virtual std::filesystem::path FileOf(void* library) = 0;
  virtual void Close(void* library) = 0;
};

// dlopen, dlsym, dlinfo and dlclose.
SharedLibraryLoader& SystemLibraryLoader();

// The first of `sonames` that loads from outside `programFolder`; null when
// none does. A name holding "/" is refused unasked.
void* OpenSystemLibrary(SharedLibraryLoader& loader, std::initializer_list<const char*> sonames,
                        const std::filesystem::path& programFolder);

}  // namespace platform
