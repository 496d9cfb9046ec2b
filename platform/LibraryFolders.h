#pragma once
// The folders the dynamic loader searches for an ELF program's libraries,
// held to the rule of a folder the station writes into (WalkTrustedFolder):
// the loader loads whatever library of the name it wants it finds first,
// so another user who could put a file in one of them chooses code that
// runs as the station's user. Checked: the program's own lists (RUNPATH,
// RPATH) and the loader's variables the station hands on to it
// (LD_LIBRARY_PATH, LD_PRELOAD), read from the program; then, as the
// loader itself finds them (LoaderTrace), every folder it searches (the
// libraries' own RUNPATHs, glibc-hwcaps subfolders, the system's folders),
// every file it looks at and every library it loads, a library needed by
// a path among them. Not checked: a library the program itself opens
// later (dlopen), which the loader's list mode cannot see.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/ElfLibraryPaths.h"
#include "platform/LoaderTrace.h"

namespace platform {

// Why the program may not be started, and the lines that mend it
// (RemedyLines), when a command does.
struct LibraryRefusal {
  explicit LibraryRefusal(std::string reason, std::string mend = {})
      : why(std::move(reason)), remedy(std::move(mend)) {}
  std::string why;
  std::string remedy;
};

// Why the loader, starting the ELF program whose lists are `paths` and
// whose folder is `origin` (links resolved: what $ORIGIN stands for),
// could load a library another user chose; nothing when it could not.
// Each folder must be absolute; $LIB and $PLATFORM are refused (their
// values are the loader's choice for the machine, not checked here).
std::optional<LibraryRefusal> LibraryFoldersRefusal(const ElfLibraryPaths& paths, const std::filesystem::path& origin);

// The same for the loader's variables the program is started with (null:
// not set): each folder of `libraryPath` (LD_LIBRARY_PATH) as a folder
// above, and each file of `preload` (LD_PRELOAD) named by a path to the
// rule of a program file. A name without a '/' is looked up in the
// folders above.
std::optional<LibraryRefusal> LoaderVariablesRefusal(const char* libraryPath, const char* preload,
                                                     const std::filesystem::path& origin);

// Why the loader, by its own account `trace` of loading the program, could
// load a library another user chose: a folder it searches (and each above
// it) held to the rule of a folder the station writes into, a name missing
// there fine only where no other user could make it; a file it looks at or
// loads to the rule of a program file. Refused too when the account says
// where it found a library by name but not where it searched for it: the
// loader printed no search trace.
std::optional<LibraryRefusal> LoaderTraceRefusal(const LoaderTrace& trace);

}  // namespace platform
