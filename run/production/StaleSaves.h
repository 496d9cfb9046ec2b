#pragma once
// What a start does before anything saves: the leftovers of saves a kill
// ended, and the drives a run ended before its daily log left without a
// row. The window's start and the tests call the same steps.
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/Notice.h"

// A save killed half-way leaves its temporary file beside the target (the
// settings in the program folder, result files and logs in `logFolders`).
// Only one copy runs and nothing saves yet, so every such file is stale; a
// daily log's holds the result lines of the run it ended, which are kept
// first. Then the drives of a run kept in the program folder that have no
// row are named. The folders are read once, by names, and an end signal
// ends the sweep. `tell` shows each box, in turn, as it is found.
void RemoveStaleSaves(const std::vector<std::filesystem::path>& logFolders,
                      const std::function<void(const platform::Notice&)>& tell);
