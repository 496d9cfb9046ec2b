#include "platform/EndSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace platform {

namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_firstSignal = 0;

// Only async-signal-safe calls here.
void OnEndSignal(int signal) {
  const int saved = errno;
  if (g_firstSignal == 0) g_firstSignal = signal;
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);  // a full pipe already wakes the reader
  errno = saved;
}

}  // namespace

int WatchEndSignals() {
  if (g_pipe[0] >= 0) return g_pipe[0];
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return -1;
  }
  struct sigaction action = {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGQUIT}) ::sigaction(signal, &action, nullptr);
  // A closed terminal or a dropped remote session ends a run no more
  // abruptly than a stop asked for; started under nohup, it stays ignored.
  struct sigaction hangup = {};
  if (::sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) ::sigaction(SIGHUP, &action, nullptr);
  return g_pipe[0];
}

int TakeEndSignals(int fd) {
  int count = 0;
  char bytes[16];
  for (ssize_t n; (n = ::read(fd, bytes, sizeof bytes)) > 0;) count += static_cast<int>(n);
  return count;
}

int FirstEndSignal() { return g_firstSignal; }

}  // namespace platform
