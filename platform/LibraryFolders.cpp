#include "platform/LibraryFolders.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string_view>
#include <vector>

#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "platform/TrustedPath.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

bool IdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The length of "$NAME" or "${NAME}" at `at` of `text`, as the loader
// reads a token; 0 when `name` is not there.
size_t TokenLength(std::string_view text, size_t at, std::string_view name) {
  const std::string_view rest = text.substr(at + 1);
  if (rest.starts_with('{'))
    return rest.substr(1).starts_with(name) && rest.size() > name.size() + 1 && rest[name.size() + 1] == '}'
               ? name.size() + 3
               : 0;
  if (!rest.starts_with(name) || (rest.size() > name.size() && IdentifierChar(rest[name.size()]))) return 0;
  return name.size() + 1;
}

// `entry` with each $ORIGIN put as the loader puts it; `why` says what it
// will not put.
struct Expanded {
  std::string path;
  std::string why;
};
Expanded Expand(std::string_view entry, const fs::path& origin) {
  Expanded out;
  for (size_t at = 0; at < entry.size();) {
    if (entry[at] != '$') {
      out.path += entry[at++];
      continue;
    }
    if (const size_t length = TokenLength(entry, at, "ORIGIN")) {
      out.path += origin.native();
      at += length;
      continue;
    }
    for (const std::string_view token : {"LIB", "PLATFORM"})
      if (TokenLength(entry, at, token)) {
        out.why = "names $" + std::string(token) +
                  ", which the loader fills in for this machine and this station does not check: name the folder "
                  "in full";
        return out;
      }
    out.path += entry[at++];  // any other '$' the loader takes as it stands
  }
  return out;
}

// How a refusal names the folder or file: with the text it came from, where
// that differs.
std::string Named(const std::string& what, const std::string& path, const std::string& source, std::string_view entry) {
  return what + " " + Quoted(path) + " (" + source + (entry == path ? "" : " " + Quoted(std::string(entry))) + ")";
}

// `entry` put as the loader puts it, and named as a refusal names it
// (`what`, the path, where it came from); `why` when it may not be looked
// at: a token not put, or a path relative to whatever folder is current.
struct Placed {
  std::string path;
  std::string named;
  std::optional<LibraryRefusal> why;
};
Placed Place(const std::string& what, std::string_view entry, const std::string& source, const fs::path& origin) {
  Placed placed;
  const Expanded expanded = Expand(entry, origin);
  if (!expanded.why.empty()) {
    placed.why = LibraryRefusal{Named(what, std::string(entry), source, entry) + " " + expanded.why};
    return placed;
  }
  placed.path = expanded.path;
  placed.named = Named(what, placed.path, source, entry);
  if (!fs::path(placed.path).is_absolute())
    placed.why =
        LibraryRefusal{placed.named + " is no absolute path (the loader takes it in whatever folder is current)"};
  return placed;
}

// Why the loader may not search `folder` (named in a refusal as `named`):
// held to the rule of a folder the station writes into. A folder another
// user made is given to the station with all it holds.
std::optional<LibraryRefusal> FolderRefusal(const std::string& named, const fs::path& folder) {
  TrustedPath walked = WalkTrustedFolder(folder);
  if (!walked.Refused()) return std::nullopt;
  if (auto whole = WholeFolderMend(folder, walked)) walked.remedy = *whole;
  return LibraryRefusal{walked.whoCould + " could choose the libraries it loads from " + named + ", as " +
                            walked.refusal,
                        RemedyLines(walked)};
}

// Why one folder of a list may not be searched.
std::optional<LibraryRefusal> FolderWhy(std::string_view entry, const std::string& source, const fs::path& origin) {
  if (entry.empty())
    return LibraryRefusal{"its library folders (" + source +
                          ") have an empty entry, which the loader takes as whatever folder is current"};
  const Placed folder = Place("its library folder", entry, source, origin);
  if (folder.why) return folder.why;
  const std::string& named = folder.named;
  if (auto why = FolderRefusal(named, folder.path)) return why;
  // A folder that is not there (or a file in its place) is passed over by
  // the loader: the walk refused one whose folder is open to others, where
  // another user could make it.
  return std::nullopt;
}

// Each folder of the list `text`, split at any of `separators`.
std::optional<LibraryRefusal> ListWhy(std::string_view text, std::string_view separators, const std::string& source,
                                      const fs::path& origin) {
  for (size_t from = 0;;) {
    const size_t to = std::min(text.find_first_of(separators, from), text.size());
    if (auto why = FolderWhy(text.substr(from, to - from), source, origin)) return why;
    if (to == text.size()) return std::nullopt;
    from = to + 1;
  }
}

// Why the library `path` (named in a refusal as `named`) may not be
// loaded: held to the rule of a program file. Nothing when it is not there.
std::optional<LibraryRefusal> LibraryFileWhy(const std::string& named, const fs::path& path, const char* loads) {
  TrustedPath walked = WalkTrusted(path);
  if (auto whole = WholeFolderMend(path.parent_path(), walked)) walked.remedy = *whole;
  if (walked.Refused())
    return LibraryRefusal{walked.whoCould + " could choose " + named + " " + loads + ", as " + walked.refusal,
                          RemedyLines(walked)};
  if (!walked.Reached()) return std::nullopt;
  const struct stat& st = walked.status;
  const std::optional<OwnFault> fault = FaultOfItself(walked.file.Get(), st, walked.reached);
  if (!fault) return std::nullopt;
  if (!OwnedByStationUser(st))
    return LibraryRefusal{named + " belongs to user " + UserNameOf(st.st_uid) +
                          ", neither root nor this station's user"};
  TrustedPath mend;
  mend.remedy = fault->mend;
  return LibraryRefusal{named + " " + fault->afterName, RemedyLines(mend)};
}

// Why the file `entry` of LD_PRELOAD may not be loaded: held to the rule of
// a program file.
std::optional<LibraryRefusal> PreloadWhy(std::string_view entry, const fs::path& origin) {
  if (entry.find('/') == std::string_view::npos) return std::nullopt;
  const Placed file = Place("the library", entry, "this station's LD_PRELOAD", origin);
  if (file.why) return file.why;
  return LibraryFileWhy(file.named, file.path, "it loads first");
}

// Each text of `texts` once, in the order first given.
std::vector<std::string> Distinct(const std::vector<std::string>& texts) {
  std::vector<std::string> once;
  std::set<std::string> seen;
  for (const std::string& text : texts)
    if (seen.insert(text).second) once.push_back(text);
  return once;
}

std::optional<LibraryRefusal> TracedFolderWhy(const std::string& folder) {
  const std::string named = "the folder " + Quoted(folder) + " its loader searches for libraries";
  if (!fs::path(folder).is_absolute())
    return LibraryRefusal{named + " is no absolute path (the loader takes it in whatever folder is current)"};
  return FolderRefusal(named, folder);
}

std::optional<LibraryRefusal> TracedFileWhy(const std::string& file, const char* what) {
  const std::string named = std::string(what) + " " + Quoted(file);
  if (!fs::path(file).is_absolute())
    return LibraryRefusal{named + " is no absolute path (the loader takes it in whatever folder is current)"};
  return LibraryFileWhy(named, file, "as it loads its libraries");
}

}  // namespace

std::optional<LibraryRefusal> LoaderTraceRefusal(const LoaderTrace& trace) {
  const std::set<std::string> searched(trace.searchedFor.begin(), trace.searchedFor.end());
  // A name with a '/' is a path, looked up as it stands.
  for (const std::string& name : trace.foundByName)
    if (name.find('/') == std::string::npos && !searched.contains(name))
      return LibraryRefusal{"its loader's account of its libraries says where it found " + Quoted(name) +
                            " but not where it searched for it (it printed no search trace), so the folders it "
                            "searched cannot be checked"};
  for (const std::string& folder : Distinct(trace.folders))
    if (auto why = TracedFolderWhy(folder)) return why;
  for (const std::string& file : Distinct(trace.files))
    if (auto why = TracedFileWhy(file, "the file its loader looks at")) return why;
  for (const std::string& library : Distinct(trace.loaded))
    if (auto why = TracedFileWhy(library, "the library its loader loads")) return why;
  return std::nullopt;
}

std::optional<LibraryRefusal> LibraryFoldersRefusal(const ElfLibraryPaths& paths, const fs::path& origin) {
  // The loader reads RPATH only where there is no RUNPATH; both are held
  // to the rule all the same, as a list that is there may yet be read.
  for (const auto& [lists, source] : {std::pair{&paths.runpath, "RUNPATH"}, std::pair{&paths.rpath, "RPATH"}})
    for (const std::string& list : *lists)
      if (auto why = ListWhy(list, ":", source, origin)) return why;
  return std::nullopt;
}

std::optional<LibraryRefusal> LoaderVariablesRefusal(const char* libraryPath, const char* preload,
                                                     const fs::path& origin) {
  // The station hands its own environment on as it is, so what an
  // administrator set for a program still reaches it: its folders are held
  // to the rule, not taken out unsaid. An empty LD_LIBRARY_PATH the loader
  // ignores; ';' splits it as ':' does.
  if (libraryPath && *libraryPath)
    if (auto why = ListWhy(libraryPath, ":;", "this station's LD_LIBRARY_PATH", origin))
      return why;
  if (!preload) return std::nullopt;
  const std::string_view files = preload;
  for (size_t from = 0; from < files.size();) {
    const size_t to = std::min(files.find_first_of(" :", from), files.size());
    if (auto why = PreloadWhy(files.substr(from, to - from), origin)) return why;
    from = to + 1;
  }
  return std::nullopt;
}

}  // namespace platform
