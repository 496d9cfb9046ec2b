#pragma once
// What a program started with AutoExecuteQuit tells its caller through its
// exit status:
//   0  the run ended and its result files were written (failed drives are
//      results, not errors);
//   2  START was refused (its checks, the number of drives) or a result file
//      (daily log, marker, result.ini, error file) could not be written;
//   1  (decided elsewhere) the program could not start.
// START begins a new record; the run's steps note what went wrong. UI thread.

// A new run: nothing written yet, so it counts as refused until its result
// files are.
void BeginRunRecord();
// START refused, or the run ended with a fault its caller must see (the
// drive count did not match, the station stopped a drive unjudged).
void NoteRunRefused();
// The result files of the run: `allWritten` false when any of them failed.
void NoteRunResultFiles(bool allWritten);

inline constexpr int kExitRunDone = 0;
inline constexpr int kExitRunNotDone = 2;
// The exit status for the record so far: kExitRunDone only after a run whose
// result files were all written and nothing refused since START.
int AutoExecuteQuitStatus();
