#pragma once
// Starts the built program as a child process, as an operator's line starts
// it: an argument vector (no shell), a job folder that holds the program,
// offscreen, with runtime and temporary folders of its own and its output in
// one file. Used by the program's own tests and by the idle benchmark.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "MachineTime.h"

extern char** environ;

namespace child_program {

namespace fs = std::filesystem;

struct Folders {
  fs::path job, tmp, xdg;
};

// root/job (a copy of `jobData`), root/tmp and root/xdg (owner-only, as a
// runtime folder must be).
inline Folders MakeFolders(const fs::path& root, const fs::path& jobData) {
  Folders f{root / "job", root / "tmp", root / "xdg"};
  for (const fs::path& folder : {f.tmp, f.xdg}) fs::create_directories(folder);
  fs::permissions(f.xdg, fs::perms::owner_all, fs::perm_options::replace);
  fs::copy(jobData, f.job, fs::copy_options::recursive);
  return f;
}

// Puts the program into the job folder (a hard link, else a copy) and gives
// its path there; a program placed before is kept.
inline fs::path PlaceProgram(const fs::path& job, const fs::path& program) {
  const fs::path placed = job / program.filename();
  if (fs::exists(placed)) return placed;
  std::error_code ec;
  fs::create_hard_link(program, placed, ec);
  if (ec) fs::copy_file(program, placed);
  return placed;
}

struct Start {
  fs::path program;
  std::vector<std::string> words;  // after the program's name
  Folders folders;                 // the child works in folders.job
  std::vector<std::string> env;    // "NAME=value" beside the offscreen and folder settings
  std::vector<std::string> unset;  // names the child gets no value for (the folder settings too)
  fs::path output;                 // standard output and error
  bool appendOutput = false;
};

// The child's environment: ours without any PELTRIX_ setting of the caller's
// and without the names the child gets its own values for (or none).
inline std::vector<std::string> ChildEnvironment(const Start& s) {
  std::vector<std::string> env;
  const std::vector<std::string> defaults = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + s.folders.xdg.string(),
                                             "TMPDIR=" + s.folders.tmp.string()};
  std::vector<std::string> taken = s.unset;
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  auto isTaken = [&taken](const std::string& name) { return std::find(taken.begin(), taken.end(), name) != taken.end(); };
  for (const std::vector<std::string>* list : {&s.env, &defaults})
    for (const std::string& entry : *list)
      if (!isTaken(nameOf(entry))) {
        env.push_back(entry);
        taken.push_back(nameOf(entry));
      }
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("PELTRIX_", 0) != 0 && !isTaken(nameOf(entry))) env.push_back(entry);
  }
  return env;
}

// The child's process id, or -1 when it could not be started.
inline pid_t Spawn(const Start& s) {
  std::vector<std::string> argv = {s.program.string()};
  argv.insert(argv.end(), s.words.begin(), s.words.end());
  std::vector<std::string> env = ChildEnvironment(s);
  auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (std::string& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
  };
  std::vector<char*> argvp = pointers(argv), envp = pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string output = s.output.string();
  const int mode = O_WRONLY | O_CREAT | (s.appendOutput ? O_APPEND : O_TRUNC);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), mode, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, s.folders.job.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argvp[0], &actions, nullptr, argvp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// True when the child has ended; its wait status goes to `status`.
inline bool Ended(pid_t pid, int& status) { return ::waitpid(pid, &status, WNOHANG) == pid; }

// Kills the child and reaps it.
inline void Kill(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The child's wait status; nothing when it outlived `limit` (an idle
// machine's, stretched by the load, MachineTime.h) and was killed.
inline std::optional<int> WaitWithin(pid_t pid, std::chrono::steady_clock::duration limit) {
  machine_time::Deadline deadline(limit);
  int status = 0;
  while (!Ended(pid, status)) {
    if (deadline.Passed()) {
      Kill(pid);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return status;
}

// Starts the child and waits for its end: its wait status, or nothing with
// `failure` set when it could not be started or outlived `limit` (killed).
inline std::optional<int> RunToEnd(const Start& s, std::chrono::steady_clock::duration limit, std::string& failure) {
  const pid_t pid = Spawn(s);
  if (pid <= 0) {
    failure = "cannot start " + s.program.string();
    return std::nullopt;
  }
  const std::optional<int> status = WaitWithin(pid, limit);
  if (!status) failure = "the program did not end within the limit and was killed";
  return status;
}

// The text the child wrote to `output`; empty when there is none.
inline std::string ReadOutput(const fs::path& output) {
  std::ifstream in(output, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Its end, for a failure's message.
inline std::string OutputTail(const fs::path& output, size_t bytes = 4000) {
  const std::string text = ReadOutput(output);
  return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

}  // namespace child_program
