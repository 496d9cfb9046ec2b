#pragma once
// Opening a file in the desktop's own viewer: the desktop's opener started
// by its absolute path with an argument vector (no shell, no PATH lookup),
// not waited for. The opener is held to the rule of every program the
// station starts (ProgramRefusal): a refused one is told and never started.
// Tests install a starter of their own that records what
// would run.
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

class DetachedStarter {
 public:
  virtual ~DetachedStarter() = default;
  // Starts argv[0] with its arguments and returns at once; false, with
  // `error`, when it could not be started.
  virtual bool Start(const std::vector<std::string>& argv, std::string& error) = 0;
};

// The installed starter (never null); nullptr restores the real one.
DetachedStarter& Starter();
void SetStarter(DetachedStarter* starter);

// The opener's argument vector for `file`: the first of the usual places of
// xdg-open that exists (the first place when none does), then the file.
std::vector<std::string> DesktopViewerArgv(const std::filesystem::path& file);
// Starts the opener on `file`; false, with `error`, when it did not start
// ("no desktop viewer is installed (...)" where there is no opener).
bool OpenInDesktopViewer(const std::filesystem::path& file, std::string& error);

}  // namespace platform
