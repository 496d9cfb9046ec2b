#pragma once
// File > "Clear Log Files": the text logs directly in the log folder that
// may go (regular *.txt files the owner may write, not hidden), never in a
// subfolder, and never in the root or home folder.
#include <filesystem>
#include <string>
#include <vector>

// Empty when the folder may be cleared, else why not.
std::string LogFolderRefusal(const std::filesystem::path& folder, const std::filesystem::path& home);

// The files a clear deletes, sorted by name.
std::vector<std::filesystem::path> ClearableLogFiles(const std::filesystem::path& folder);

// The question before anything is deleted (the Pass/Total counts are set
// to 0 with the logs).
std::string ClearLogFilesQuestion(const std::filesystem::path& folder, size_t count);

// Deletes the files; a file that cannot be deleted stays (and is logged).
// Returns how many went.
size_t DeleteLogFiles(const std::vector<std::filesystem::path>& files);
