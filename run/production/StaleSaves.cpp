/*
 * Clears up after interrupted saves in a fixed order: find the temporary files, deal with
 * daily-log leftovers, report drives without rows, and only then delete. The deletion works from
 * the same list that the search produced.
 */
#include "run/production/StaleSaves.h"

#include "base/Logger.h"
#include "platform/AtomicFile.h"
#include "platform/EndSignals.h"
#include "platform/ProgramFolder.h"
#include "run/production/RunJournal.h"
#include "run/production/RunResultFiles.h"

namespace fs = std::filesystem;

void RemoveStaleSaves(const std::vector<fs::path>& logFolders, const std::function<void(const platform::Notice&)>& tell) {
  // One budget covers both the search and the removal, so an end signal can cut short either.
  platform::SweepBudget budget([] { return platform::FirstEndSignal() != 0; });
  std::vector<platform::SweptFolder> folders = {{platform::ProgramFolder(), 0}};
  for (const fs::path& folder : logFolders)
    if (!folder.empty()) folders.push_back({folder, 2});
  const platform::TemporaryFiles files = platform::FindTemporaryFiles(folders, budget);
  DailyLogLeftovers left;
  // Starts at 1 because entry 0 is the program folder, which is not a log folder.
  for (size_t i = 1; i < folders.size(); ++i) left.Add(KeepDailyLogLeftovers(folders[i].folder, files.TopOf(i)));
  if (const auto notice = DailyLogLeftoversNotice(left)) tell(*notice);
  if (const auto notice = TellDrivesWithoutRows()) tell(*notice);
  const std::vector<fs::path> removed = platform::RemoveStaleTemporaryFiles(files, left.spare, budget);
  for (const fs::path& path : removed) MptDbgPrint("######### - Removed a stale temporary file %s\n", path.c_str());
  if (budget.Ended())
    MptDbgPrint("######### - The sweep of stale temporary files ended after %zu entries\n", budget.Entries());
}
