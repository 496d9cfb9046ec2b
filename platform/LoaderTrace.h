#pragma once
// The system loader's own account of where it finds a program's libraries:
// what its list mode (`<loader> --list <program>`) prints with its search
// trace (LD_DEBUG=libs,files) on the same stream. Read rather than redone,
// so the libraries of libraries, their own RUNPATHs, the glibc-hwcaps
// subfolders and the libraries needed by a path are all the loader's.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct LoaderTrace {
  // Every folder a "search path=" line names, in the order named.
  std::vector<std::string> folders;
  // Every file it looked at: "trying file=", "search cache=", and a
  // library needed by a path ("file=/x/libz.so [0];  needed by ...").
  std::vector<std::string> files;
  // Every library the list says was loaded, by its path ("name => path"
  // or "path" alone).
  std::vector<std::string> loaded;
  // The names the list says it loaded by name ("name => path"), and those
  // its trace says it searched for ("find library=name").
  std::vector<std::string> foundByName;
  std::vector<std::string> searchedFor;
  // The names it did not find ("name => not found").
  std::vector<std::string> notFound;
  // What else it printed outside the trace (its errors), line by line.
  std::vector<std::string> otherLines;
};

// Reads `text`, the loader's output; never fails: a line it cannot read
// lands in otherLines.
LoaderTrace ReadLoaderTrace(std::string_view text);

}  // namespace platform
