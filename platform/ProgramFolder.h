#pragma once
// The folder the program runs from: settings, logs and image files live
// beside the executable. Tests point it at a scratch folder.
#include <filesystem>

namespace platform {

std::filesystem::path ProgramFolder();

// Redirects ProgramFolder() (tests, and the simulator's demo world).
// An empty path restores the executable's own folder.
void SetProgramFolder(const std::filesystem::path& folder);

}  // namespace platform
