#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/ElfInterpreter.h"
#include "platform/LibraryFolders.h"
#include "platform/LoaderTrace.h"
#include "platform/Paths.h"
#include "platform/TrustedPath.h"

extern char** environ;

namespace platform {

namespace fs = std::filesystem;

namespace {

// How a program is started beyond its words: its environment (null: this
// process's) and whether its standard error joins its captured output.
struct StartWith {
  char* const* env = nullptr;
  bool errorsToo = false;
};

CapturedRun RunHeldCapture(const CheckedProgram& program, const std::vector<std::string>& argv, StartWith with,
                           std::chrono::milliseconds timeout, std::stop_token stop, size_t maxOutput);

std::vector<char*> ArgPointers(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

struct Fd {
  int fd = -1;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

// The kernel reads this much of a program to find its "#!" line, and
// takes an interpreter that is a script itself this many times over. An
// ELF program's interpreter (its loader) is counted with them, the last
// one allowed a loader after it: the kernel starts a loader in place of
// the program, not as one more program to look into.
constexpr size_t kScriptHead = 256;
constexpr int kMostInterpreters = 4;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A script's "#!" line as the kernel reads it: the interpreter and the one
// argument handed to it.
struct ScriptLine {
  std::string interpreter;
  std::string argument;
};

// The "#!" line at the start of `head`; nothing when it has none.
std::optional<ScriptLine> ScriptLineOf(std::string_view head) {
  if (!head.starts_with("#!")) return std::nullopt;
  head.remove_prefix(2);
  const std::string_view text = Trimmed(head.substr(0, head.find('\n')));
  const auto end = static_cast<size_t>(std::find_if(text.begin(), text.end(), IsBlank) - text.begin());
  return ScriptLine{std::string(text.substr(0, end)), std::string(Trimmed(text.substr(end)))};
}

// Why a program may not be started, said after its name, and the lines
// that mend it when a command does, said at the end.
struct Reason {
  Reason(std::string text) : why(std::move(text)) {}
  Reason(const char* text) : why(text) {}
  Reason(LibraryRefusal refusal) : why(std::move(refusal.why)), remedy(std::move(refusal.remedy)) {}
  std::string why;
  std::string remedy;
};

// `before` said ahead of `reason`.
Reason operator+(const std::string& before, Reason reason) {
  reason.why = before + reason.why;
  return reason;
}

std::optional<Reason> Why(const fs::path& program, TrustedPath& walked, int depth = 0);

// Why the interpreter `name` (a #! line's, env's program or an ELF
// program's loader) may not be started: held to the rule of the program
// itself.
std::optional<Reason> InterpreterWhy(const fs::path& name, int depth, int most = kMostInterpreters) {
  if (depth > most)
    return Quoted(name) + ", an interpreter deeper than the system starts (#! lines and ELF loaders, one within another)";
  TrustedPath walked;
  if (auto why = Why(name, walked, depth)) return Quoted(name) + ", which may not be started either: " + *why;
  return std::nullopt;
}

// `#!/usr/bin/env name`: env starts the first `name` on PATH, so each
// folder of PATH it looks in before it finds one is held to the rule of a
// program's folders, a folder others may write one where another user
// could put a `name` of theirs first, and the program found to the rule of
// a program. Env's options and assignments are not read: refused.
std::optional<Reason> EnvWhy(const std::string& name, int depth) {
  if (name.empty() || name.front() == '-' || name.find('=') != std::string::npos ||
      std::find_if(name.begin(), name.end(), IsBlank) != name.end())
    return "its #! line hands env " + Quoted(name) +
           ", which this station does not read: name one program there, or the interpreter's own absolute path";
  if (name.find('/') != std::string::npos) {
    if (auto why = InterpreterWhy(name, depth)) return "its #! line has env start " + *why;
    return std::nullopt;
  }
  const char* set = std::getenv("PATH");
  const std::string path = set ? set : "/bin:/usr/bin";  // env's own when PATH is not set
  for (size_t from = 0; from <= path.size();) {
    const size_t to = std::min(path.find(':', from), path.size());
    const fs::path folder = path.substr(from, to - from);
    from = to + 1;
    const std::string where = "its #! line has env look " + Quoted(name) + " up on PATH, in " + Quoted(folder);
    if (!folder.is_absolute()) return where + ", which is no absolute path (it names a folder of whatever is current)";
    const TrustedPath found = WalkTrusted(folder / name);
    if (found.Refused()) return where + ", where " + found.refusal;
    if (!found.Reached()) continue;
    if (!S_ISREG(found.status.st_mode) || (found.status.st_mode & 0111) == 0) continue;
    if (auto why = InterpreterWhy(folder / name, depth)) return "its #! line has env start " + *why;
    return std::nullopt;
  }
  return "its #! line has env start " + Quoted(name) + ", which is on no folder of PATH";
}

// Why the interpreter the #! `line` names may not be started.
std::optional<Reason> ScriptWhy(const ScriptLine& line, int depth) {
  if (line.interpreter.empty()) return "its #! line names no interpreter";
  const fs::path interpreter = line.interpreter;
  if (!interpreter.is_absolute())
    return "its #! line names " + Quoted(interpreter) +
           ", no absolute path (the system takes it in whatever folder is current)";
  if (auto why = InterpreterWhy(interpreter, depth + 1)) return "its #! line names " + *why;
  if (interpreter.filename() == "env") return EnvWhy(line.argument, depth + 1);
  return std::nullopt;
}

// The loader's list mode gives its account within this time, in at most
// this much text (a program with a hundred libraries traces some 100 KB).
constexpr auto kLoaderAccountTime = std::chrono::seconds(10);
constexpr size_t kMostLoaderAccount = 8 << 20;

// This process's environment with the loader's search trace asked for
// (LD_DEBUG) on its standard error, where the list goes too.
std::vector<std::string> TracingEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text = *entry;
    if (text.starts_with("LD_DEBUG=") || text.starts_with("LD_DEBUG_OUTPUT=")) continue;
    env.emplace_back(text);
  }
  env.emplace_back("LD_DEBUG=libs,files");
  return env;
}

// Why the libraries the loader `loader` would load for `program` (its
// path, links resolved) may not be loaded, by the loader's own account:
// its list mode, which maps them but runs none of their code, with its
// search trace (LoaderTraceRefusal). Where the account cannot be had, the
// program is refused: what it would load is not known.
std::optional<Reason> LoaderAccountWhy(const fs::path& loader, const fs::path& program) {
  const std::string command = ShellQuoted(loader) + " --list " + ShellQuoted(program);
  const std::string asked = "its loader's account of the libraries it loads (" + command + ")";
  const CheckedProgram checked = CheckProgram(loader);
  if (!checked.refused.empty()) return asked + " cannot be had: " + checked.refused;
  const std::vector<std::string> env = TracingEnvironment();
  std::vector<char*> envp = ArgPointers(env);
  const CapturedRun run = RunHeldCapture(checked, {loader.string(), "--list", program.string()},
                                         {envp.data(), true}, kLoaderAccountTime, {}, kMostLoaderAccount);
  if (!run.started) return asked + " cannot be had: the loader could not be started";
  if (run.timedOut) return asked + " did not come within " + std::to_string(kLoaderAccountTime.count()) + " s";
  if (run.outputCut) return asked + " is longer than this station reads";
  const LoaderTrace trace = ReadLoaderTrace(run.output);
  if (auto why = LoaderTraceRefusal(trace)) return *why;
  std::string told;  // what else it said: its error, or a line not read
  for (const std::string& line : trace.otherLines)
    if (!line.starts_with("ERROR: ld.so: ")) told = line;  // a warning it goes on after
  if (run.exitStatus != 0)
    return "its loader cannot load its libraries (" + command + " ended with status " +
           std::to_string(run.exitStatus) + (told.empty() ? "" : ": " + told) + ")";
  if (!told.empty()) return asked + " has a line this station does not read: " + Quoted(told);
  return std::nullopt;
}

// Why the interpreter (loader) the ELF program open as `file` names may not
// be started, or the loader could load a library another user chose (from
// the folders the program's lists name, `origin` its folder, then by the
// loader's own account), or the program cannot be read as ELF; nothing
// when none of these, or it is no ELF program. `program` is its path.
std::optional<Reason> ElfWhy(int file, int depth, const fs::path& program) {
  const fs::path origin = program.parent_path();
  const ElfInterpreter elf = ReadElfInterpreter(file);
  if (elf.Malformed()) return "it starts as an ELF program but cannot be read as one: " + elf.malformed;
  const ElfLibraryPaths paths = ReadElfLibraryPaths(file);
  if (paths.Malformed()) return "it starts as an ELF program but cannot be read as one: " + paths.malformed;
  if (auto why = LibraryFoldersRefusal(paths, origin)) return *why;
  // The program gets this station's environment as it is (StartHeld).
  if (paths.dynamic || !elf.interpreter.empty())
    if (auto why = LoaderVariablesRefusal(std::getenv("LD_LIBRARY_PATH"), std::getenv("LD_PRELOAD"), origin))
      return *why;
  if (elf.interpreter.empty()) return std::nullopt;  // a static program
  const fs::path interpreter = elf.interpreter;
  if (!interpreter.is_absolute())
    return "its ELF interpreter (PT_INTERP) is " + Quoted(interpreter) +
           ", no absolute path (the system takes it in whatever folder is current)";
  if (auto why = InterpreterWhy(interpreter, depth + 1, kMostInterpreters + 1))
    return "its ELF interpreter (PT_INTERP) is " + *why;
  return LoaderAccountWhy(interpreter, program);
}

// Why the interpreter the program held as `held` names, a script's (#!) or
// an ELF program's, may not be started; nothing when it may, or it names
// none. The file is read through the descriptor held, never by its name.
std::optional<Reason> HeldWhy(int held, int depth, const fs::path& program) {
  const std::string self = "/proc/self/fd/" + std::to_string(held);
  Fd file{open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  char head[kScriptHead];
  ssize_t n = -1;
  if (file.fd >= 0) {
    do n = pread(file.fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
  }
  if (n < 0) return "it cannot be read, so whether it names an interpreter (#! or ELF) is not known";
  const std::string_view text(head, static_cast<size_t>(n));
  if (const std::optional<ScriptLine> line = ScriptLineOf(text)) return ScriptWhy(*line, depth);
  return ElfWhy(file.fd, depth, program);
}

// Why the program `program` leads to may not be started; `walked` holds it
// open when it may. The interpreter a script (#!) or an ELF program
// (PT_INTERP) names is held to the same rule: the system starts it in the
// program's place.
std::optional<Reason> Why(const fs::path& program, TrustedPath& walked, int depth) {
  if (program.empty()) return "no program is named";
  if (!program.is_absolute()) return "it is no absolute path (a relative one runs whatever the current folder holds)";
  walked = WalkTrusted(program);
  if (walked.Refused()) return walked.refusal;
  if (walked.missing || walked.error == ENOENT) return "it is not there";
  if (!walked.Reached()) return walked.unreadable;
  const struct stat& st = walked.status;
  if (!S_ISREG(st.st_mode)) return std::string("it is ") + FileTypeName(st.st_mode) + ", not a program file";
  if (!OwnedByStationUser(st))
    return "it belongs to user " + UserNameOf(st.st_uid) + ", neither root nor this station's user";
  if (std::optional<std::string> open = OthersMayWriteHeld(walked.file.Get(), st)) return *open;
  return HeldWhy(walked.file.Get(), depth, walked.reached);
}

// The keeper: a process between us and the program that adopts every
// orphan the program leaves (a child subreaper), so that a child in a
// session or group of its own is still found and killed. It tells the
// parent once whether the program started (0 or exec's errno) and once how
// it ended (its wait status); it kills and reaps all it holds when the
// program ends or when the parent closes `control` (a stop, a time-out, or
// the parent's end). Only calls that are safe after fork in a threaded
// process are made here.
void WriteInt(int fd, int value) {
  const char* p = reinterpret_cast<const char*>(&value);
  size_t left = sizeof value;
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

bool ReadInt(int fd, int& value) {
  char* p = reinterpret_cast<char*>(&value);
  size_t got = 0;
  while (got < sizeof value) {
    const ssize_t n = read(fd, p + got, sizeof value - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Kills every child the keeper has now, as /proc lists them.
void KillChildren() {
  const int fd = open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char text[4096];
  ssize_t n;
  long pid = 0;
  bool digits = false;
  while ((n = read(fd, text, sizeof text)) > 0 || (n < 0 && errno == EINTR)) {
    for (ssize_t i = 0; i < n; ++i) {
      if (text[i] >= '0' && text[i] <= '9') {
        pid = pid * 10 + (text[i] - '0');
        digits = true;
      } else if (digits) {
        kill(static_cast<pid_t>(pid), SIGKILL);
        pid = 0;
        digits = false;
      }
    }
  }
  if (digits) kill(static_cast<pid_t>(pid), SIGKILL);
  close(fd);
}

// Closes every descriptor but those given: another thread's run
// started meanwhile must not see its output held open by this keeper.
void KeepOnly(std::array<int, 4> keep) {
  std::sort(keep.begin(), keep.end());
  unsigned from = 3;
  for (int fd : keep) {
    if (static_cast<unsigned>(fd) > from) close_range(from, static_cast<unsigned>(fd) - 1, 0);
    from = static_cast<unsigned>(fd) + 1;
  }
  close_range(from, ~0U, 0);
}

// Starts the program held open as `file`, the very file that was checked.
// A script (#!) is handed to its interpreter by the descriptor's name in
// /dev/fd, which a descriptor closed at exec leaves empty: then again with
// the descriptor kept open for it.
void StartHeld(int file, char* const* args, char* const* env) {
  execveat(file, "", args, env, AT_EMPTY_PATH);
  if (errno != ENOENT) return;
  fcntl(file, F_SETFD, 0);
  execveat(file, "", args, env, AT_EMPTY_PATH);
}

[[noreturn]] void Keeper(int file, char* const* args, StartWith with, int outWrite, int control, int report) {
  KeepOnly({file, outWrite, control, report});
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) signal(s, SIG_DFL);
  prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  int execError[2];
  if (pipe2(execError, O_CLOEXEC) != 0) {
    WriteInt(report, EAGAIN);
    _exit(1);
  }
  const pid_t program = fork();
  if (program < 0) {
    WriteInt(report, errno);
    _exit(1);
  }
  if (program == 0) {
    setpgid(0, 0);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in >= 0) dup2(in, STDIN_FILENO);
    dup2(outWrite, STDOUT_FILENO);
    if (with.errorsToo) dup2(outWrite, STDERR_FILENO);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    StartHeld(file, args, with.env ? with.env : environ);
    WriteInt(execError[1], errno);
    _exit(127);
  }
  setpgid(program, program);  // the same as the child's own: whichever runs first
  close(file);
  close(execError[1]);
  close(outWrite);
  int failure = 0;
  if (ReadInt(execError[0], failure)) {
    while (waitpid(program, nullptr, 0) < 0 && errno == EINTR) {
    }
    WriteInt(report, failure ? failure : ENOEXEC);
    _exit(1);
  }
  WriteInt(report, 0);

  int status = -1;
  bool ended = false;
  for (;;) {
    // Seen without reaping it, so its group id stays its own until the
    // group is killed below.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(program), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == program) {
      ended = true;
      break;
    }
    pollfd p{control, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) break;  // told to stop, or the parent is gone
  }
  kill(-program, SIGKILL);
  for (;;) {
    KillChildren();
    int st = 0;
    const pid_t done = waitpid(-1, &st, 0);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) break;  // nothing left
    if (done == program && ended) status = st;
  }
  WriteInt(report, status);
  _exit(0);
}

// Waits for the keeper's last word until `deadline`; false when it did not
// come (the keeper is then killed: what it could not end has its kill
// pending and is adopted by the system).
bool KeeperReport(pid_t keeper, int report, std::chrono::steady_clock::time_point deadline, int& status) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{report, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left < 0 ? 0 : left > 50 ? 50 : left));
    if (ready > 0) {
      const bool told = ReadInt(report, status);
      while (waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
      }
      return told;
    }
    if (ready < 0 && errno != EINTR) break;
    if (left <= 0) break;
  }
  kill(keeper, SIGKILL);
  while (waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
  }
  return false;
}

// How long the keeper may take to end what it holds once told to.
constexpr auto kKeeperGrace = std::chrono::seconds(5);

}  // namespace

CheckedProgram CheckProgram(const fs::path& program) {
  CheckedProgram checked;
  TrustedPath walked;
  if (auto why = Why(program, walked)) {
    checked.refused = "The program " + Quoted(program) + " is not started: " + why->why + ".";
    if (!why->remedy.empty()) checked.refused += "\n" + why->remedy;
  } else {
    checked.file = std::move(walked.file);
  }
  return checked;
}

std::optional<std::string> ProgramRefusal(const fs::path& program) {
  CheckedProgram checked = CheckProgram(program);
  if (checked.refused.empty()) return std::nullopt;
  return std::move(checked.refused);
}

CapturedRun RunProgramCapture(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                              std::stop_token stop, size_t maxOutput) {
  if (argv.empty()) return {};
  return RunCheckedProgramCapture(CheckProgram(argv[0]), argv, timeout, stop, maxOutput);
}

CapturedRun RunCheckedProgramCapture(const CheckedProgram& program, const std::vector<std::string>& argv,
                                     std::chrono::milliseconds timeout, std::stop_token stop, size_t maxOutput) {
  return RunHeldCapture(program, argv, {}, timeout, stop, maxOutput);
}

namespace {

CapturedRun RunHeldCapture(const CheckedProgram& program, const std::vector<std::string>& argv, StartWith with,
                           std::chrono::milliseconds timeout, std::stop_token stop, size_t maxOutput) {
  CapturedRun run;
  if (argv.empty()) return run;
  if (!program.refused.empty() || program.file.Get() < 0) {
    run.refused = program.refused;
    return run;
  }
  int outFds[2], controlFds[2], reportFds[2];
  if (pipe2(outFds, O_CLOEXEC) != 0) return run;
  Fd readEnd{outFds[0]}, writeEnd{outFds[1]};
  if (pipe2(controlFds, O_CLOEXEC) != 0) return run;
  Fd controlRead{controlFds[0]}, controlWrite{controlFds[1]};
  if (pipe2(reportFds, O_CLOEXEC) != 0) return run;
  Fd reportRead{reportFds[0]}, reportWrite{reportFds[1]};

  std::vector<char*> args = ArgPointers(argv);
  const pid_t keeper = fork();
  if (keeper < 0) return run;
  if (keeper == 0) Keeper(program.file.Get(), args.data(), with, writeEnd.fd, controlRead.fd, reportWrite.fd);
  writeEnd.Close();
  controlRead.Close();
  reportWrite.Close();

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  int startError = 0;
  if (!ReadInt(reportRead.fd, startError) || startError != 0) {
    while (waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
    }
    return run;
  }
  run.started = true;

  char buffer[4096];
  for (;;) {
    if (stop.stop_requested()) {
      run.stopped = true;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      run.timedOut = true;
      break;
    }
    // Short slices, so a stop is seen soon.
    pollfd p{readEnd.fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left < 50 ? left : 50));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = read(readEnd.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of output: it and all it started closed it
    const size_t room = maxOutput - run.output.size();
    run.output.append(buffer, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
    if (static_cast<size_t>(n) > room) run.outputCut = true;
  }
  // The output may end before the program does: its end is still awaited
  // within the time left, then it and all it started are ended.
  int status = -1;
  bool told = false;
  if (!run.stopped && !run.timedOut) {
    for (;;) {
      pollfd p{reportRead.fd, POLLIN, 0};
      const int ready = poll(&p, 1, 50);
      if (ready > 0) {
        told = ReadInt(reportRead.fd, status);
        while (waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      if (ready < 0 && errno != EINTR) break;
      if (stop.stop_requested() || Clock::now() >= deadline) {
        (stop.stop_requested() ? run.stopped : run.timedOut) = true;
        break;
      }
    }
  }
  if (!told) {
    controlWrite.Close();
    if (!KeeperReport(keeper, reportRead.fd, Clock::now() + kKeeperGrace, status)) status = -1;
  }
  if (!run.stopped && !run.timedOut) run.exitStatus = WIFEXITED(status) && status >= 0 ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

ProgramOutcome RunProgramFor(const std::vector<std::string>& argv, uint32_t timeoutMs) {
  // Real time, not the scaled clock: a child program runs at its own speed.
  const CapturedRun run = RunProgramCapture(argv, std::chrono::milliseconds(timeoutMs), {}, 0);
  ProgramOutcome outcome;
  outcome.started = run.started;
  outcome.refused = run.refused;
  outcome.timedOut = run.timedOut;
  outcome.exitCode = run.exitStatus;
  return outcome;
}

}  // namespace platform
