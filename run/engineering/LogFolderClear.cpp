/*
 * Decides whether a log folder may be cleared, lists its text files, words the question and
 * deletes the files. The functions share no state, so the order is up to the caller:
 * LogFolderRefusal first, then the list from ClearableLogFiles, which DeleteLogFiles removes
 * without checking the entries again.
 */
#include "run/engineering/LogFolderClear.h"

#include <algorithm>
#include <system_error>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/TrustedPath.h"

namespace fs = std::filesystem;

namespace {

fs::path Normal(const fs::path& folder) {
  std::error_code ec;
  // Resolves symbolic links in the part of the path that exists, so a link to the home folder
  // compares equal to it. If that fails, the path is only tidied as text.
  fs::path normal = fs::weakly_canonical(folder, ec);
  if (ec) normal = folder.lexically_normal();
  if (normal.has_filename()) return normal;
  return normal.parent_path();  // "/a/b/" -> "/a/b"
}

bool Clearable(const fs::directory_entry& entry) {
  std::error_code ec;
  // is_regular_file follows links, so a link to a text file would pass without the separate
  // is_symlink test.
  if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) return false;
  const std::string name = entry.path().filename().string();
  if (name.empty() || name[0] == '.' || entry.path().extension() != ".txt") return false;
  const fs::perms perms = entry.status(ec).permissions();
  // The error code is looked at last, so a file whose status cannot be read is left out.
  return !ec && (perms & fs::perms::owner_write) != fs::perms::none;
}

}  // namespace

std::string LogFolderRefusal(const fs::path& folder, const fs::path& home) {
  const fs::path normal = Normal(folder);
  if (folder.empty() || normal == normal.root_path() || normal.empty())
    return "The log folder is the root folder; no files were deleted.";
  if (!home.empty() && normal == Normal(home)) return "The log folder is the home folder; no files were deleted.";
  // Files are deleted in it by name: never in a folder another user could
  // point elsewhere between the list and the deletion.
  if (std::optional<std::string> refused = platform::WriteFolderRefusal(folder)) return *refused;
  return {};
}

std::vector<fs::path> ClearableLogFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list; an error midway ends the loop and keeps
  // the files found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (Clearable(*it)) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string ClearLogFilesQuestion(const fs::path& folder, size_t count) {
  return FormatText("Are you sure you want to delete all log files?\n\n%zu .txt file(s) in %s\n\nThe Pass/Total "
                    "counts go back to 0 as well, in the window and in the folder's ORVSSD.log.",
                    count, Normal(folder).string().c_str());
}

size_t DeleteLogFiles(const std::vector<fs::path>& files) {
  size_t deleted = 0;
  for (const fs::path& file : files) {
    std::error_code ec;
    // remove also gives false for a file that is already gone, so such a file is logged and not
    // counted.
    if (fs::remove(file, ec)) ++deleted;
    else MptDbgPrint("######### - %s not deleted: %s\n", file.string().c_str(), ec.message().c_str());
  }
  return deleted;
}
