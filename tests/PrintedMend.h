#pragma once
// The command a refusal prints, alone on the line that ends it, and that
// command pasted into a shell as an administrator would.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace printed_mend {

inline std::string PrintedMend(const std::string& refusal) {
  if (refusal.empty() || refusal.back() != '\n') return {};
  const size_t cut = refusal.rfind('\n', refusal.size() - 2);
  return cut == std::string::npos ? std::string() : refusal.substr(cut + 1, refusal.size() - cut - 2);
}

// True when `command` ran to a good end.
inline bool Pasted(const std::string& command) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace printed_mend
