#pragma once
// Several processes that try one thing at the same moment (copies of the
// program started together): each is forked, waits for the start, tries,
// and keeps what it took until all have tried.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace rival_copies {

// How many of `count` processes running `take` at once got true from it.
inline int TakenAtOnce(int count, const std::function<bool()>& take) {
  int start[2], told[2], done[2];
  if (::pipe(start) != 0 || ::pipe(told) != 0 || ::pipe(done) != 0) return -1;
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(start[1]);
      ::close(done[1]);
      char byte = 0;
      (void)!::read(start[0], &byte, 1);  // all start when the pipe closes
      const char got = take() ? '1' : '0';
      (void)!::write(told[1], &got, 1);
      (void)!::read(done[0], &byte, 1);  // held until every one has tried
      ::_exit(0);
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);
  ::close(told[1]);
  ::close(done[0]);
  int taken = 0;
  char got = 0;
  for (int i = 0; i < count && ::read(told[0], &got, 1) == 1; ++i) taken += got == '1';
  ::close(done[1]);
  ::close(told[0]);
  for (const pid_t child : children) ::waitpid(child, nullptr, 0);
  return taken;
}

}  // namespace rival_copies
