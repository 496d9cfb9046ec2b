#pragma once
// SIGTERM, SIGINT, SIGHUP and SIGQUIT end the program through its normal
// shutdown instead of killing it (SIGQUIT too: a core dump would lose a
// run's results): the handler only notes the signal and writes a byte
// to a pipe, and the program's own loop watches that pipe and closes the
// main window. A SIGHUP the program was started to ignore (nohup) stays
// ignored.

namespace platform {

// Installs the handlers once; gives the pipe's read end (non-blocking),
// readable while a signal is pending, or -1 when no pipe could be made (the
// signals then keep their default action).
int WatchEndSignals();
// Empties the pipe; gives the number of signals it held.
int TakeEndSignals(int fd);
// The first of these signals that came, 0 while none.
int FirstEndSignal();

}  // namespace platform
