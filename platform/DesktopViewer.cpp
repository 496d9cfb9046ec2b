#include "platform/DesktopViewer.h"

#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/Process.h"

extern char** environ;

namespace platform {
namespace {

constexpr const char* kOpenerPlaces[] = {"/usr/bin/xdg-open", "/usr/local/bin/xdg-open", "/bin/xdg-open"};

// The opener is the first of its places that exists: none is there.
bool Missing(const std::string& opener, std::string& error) {
  error = "no desktop viewer is installed (" + opener + ": " + std::strerror(ENOENT) + ")";
  return false;
}

class SpawnStarter final : public DetachedStarter {
 public:
  bool Start(const std::vector<std::string>& argv, std::string& error) override {
    if (argv.empty()) {
      error = "nothing to start";
      return false;
    }
    // Held to the rule of every program the station starts; once it
    // passes, no other user can change what the path leads to, so the path
    // is started.
    if (std::optional<std::string> refused = ProgramRefusal(argv[0])) {
      if (::access(argv[0].c_str(), F_OK) != 0 && errno == ENOENT) return Missing(argv[0], error);
      error = *refused;
      return false;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (const int rc = posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ); rc != 0) {
      if (rc == ENOENT) return Missing(argv[0], error);
      error = argv[0] + ": " + std::strerror(rc);
      return false;
    }
    // Nobody waits for the viewer; a thread of its own reaps it so it
    // leaves no zombie behind.
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return true;
  }
};

SpawnStarter g_spawn;
std::atomic<DetachedStarter*> g_starter{&g_spawn};

}  // namespace

DetachedStarter& Starter() { return *g_starter.load(); }
void SetStarter(DetachedStarter* starter) { g_starter.store(starter ? starter : &g_spawn); }

std::vector<std::string> DesktopViewerArgv(const std::filesystem::path& file) {
  std::string opener = kOpenerPlaces[0];
  for (const char* place : kOpenerPlaces) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(place, ec)) {
      opener = place;
      break;
    }
  }
  return {opener, std::filesystem::absolute(file).string()};
}

bool OpenInDesktopViewer(const std::filesystem::path& file, std::string& error) {
  return Starter().Start(DesktopViewerArgv(file), error);
}

}  // namespace platform
