/*
 * Loads a library by soname through a SharedLibraryLoader, then asks the loader which file it came
 * from and drops it if that file lies in the program's folder. A refused or failed name moves the
 * search on to the next one.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <string_view>

#include "platform/DebugOutput.h"

namespace platform {

namespace {

class DlSharedLibraryLoader final : public SharedLibraryLoader {
 public:
  // RTLD_NOW makes a library with unresolved functions fail here, not at a later call; RTLD_LOCAL
  // keeps its symbols from libraries loaded afterwards.
  void* Open(const std::string& soname) override { return dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL); }
  void* Symbol(void* library, const char* name) override { return dlsym(library, name); }
  std::filesystem::path FileOf(void* library) override {
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
    return map->l_name;
  }
  void Close(void* library) override { dlclose(library); }
};

bool LibraryInsideFolder(const std::filesystem::path& file, const std::filesystem::path& folder) {
  if (file.empty() || folder.empty()) return false;
  std::error_code ec;
  const auto fileReal = std::filesystem::weakly_canonical(file, ec);
  const auto folderReal = std::filesystem::weakly_canonical(folder, ec);
  const auto relative = fileReal.lexically_relative(folderReal);
  // Compares whole path components: against /opt/app, /opt/app/lib/x.so gives lib/x.so (inside),
  // while /opt/app2/x.so gives ../app2/x.so (outside).
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

SharedLibraryLoader& SystemLibraryLoader() {
  static DlSharedLibraryLoader loader;
  return loader;
}

void* OpenSystemLibrary(SharedLibraryLoader& loader, std::initializer_list<const char*> sonames,
                        const std::filesystem::path& programFolder) {
  for (const char* soname : sonames) {
    // dlopen takes a name with a slash as a path and skips its search.
    if (std::string_view(soname).find('/') != std::string_view::npos) continue;
    void* library = loader.Open(soname);
    if (!library) continue;
    const std::filesystem::path file = loader.FileOf(library);
    if (LibraryInsideFolder(file, programFolder)) {
      OutputDebugText("Refused " + file.string() + ": a system library is never taken from the program's folder\n");
      loader.Close(library);
      continue;
    }
    return library;
  }
  return nullptr;
}

}  // namespace platform
