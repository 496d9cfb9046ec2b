/*
 * Launches a private X server for the test process and feeds it scripted key events from a second
 * thread. ServerEnvironment::SetUp has to run before the application is made, because it sets the
 * variables that choose the display and platform. A Typer then works through its steps in order,
 * while the application's thread must keep its event loop running for posted steps to be taken.
 * The two threads share atomics only: done_, longestHoldMs_ and a flag for each awaited post. The
 * pid in the single Server record is what ServerStop and EndServer signal.
 */
#include "RealX.h"

#include <QIcon>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QMetaObject>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

// Xlib's macros (None, Bool, KeyPress...) after Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace real_x {
namespace {

// Built on first use, which is before StartServer registers EndServer with atexit. Exit work runs
// in reverse order, so the record still exists when EndServer reads it.
Server& TheServerToSet() {
  static Server server;
  return server;
}

std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty PATH entry means the current directory: "/a::/b" tries /a, then ".", then /b.
    const std::string file = (dir.empty() ? "." : dir) + "/" + name;
    if (access(file.c_str(), X_OK) == 0) return file;
  }
  return {};
}

// Continued first: a stopped server takes no SIGTERM.
void EndServer() {
  Server& server = TheServerToSet();
  // Pid 0 means no server. kill(0, ...) would signal the test's whole process group. The check
  // also lets the exit handler run again after a failed start has already cleaned up.
  if (server.pid <= 0) return;
  kill(server.pid, SIGCONT);
  kill(server.pid, SIGTERM);
  for (int i = 0; i < 300; ++i) {  // 3 s
    if (waitpid(server.pid, nullptr, WNOHANG) == server.pid) return void(server.pid = 0);
    usleep(10'000);
  }
  kill(server.pid, SIGKILL);
  waitpid(server.pid, nullptr, 0);
  server.pid = 0;
}

// Xvfb picks a free display itself and writes its number to `fd`.
void StartServer(Server& server) {
  const std::string xvfb = FindInPath("Xvfb");
  if (xvfb.empty()) return void(server.missing = "no X server: Xvfb not found");
  const auto plugin =
      std::filesystem::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()) / "platforms/libqxcb.so";
  // Checked up front because Qt aborts the process when the platform it is told to use cannot be
  // loaded.
  if (!std::filesystem::exists(plugin)) return void(server.missing = "no X server: Qt has no xcb platform plugin");
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return void(server.failed = std::string("pipe: ") + std::strerror(errno));
  const std::string fd = std::to_string(fds[1]);
  const char* argv[] = {xvfb.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                        "-screen", "0", "1024x768x24", nullptr};
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return void(server.failed = std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come, so a changed parent
    // pid ends the child here.
    if (getppid() != parent) _exit(127);
    // Clears close-on-exec on the write end alone, so Xvfb inherits it under the number passed in
    // argv.
    fcntl(fds[1], F_SETFD, 0);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  // With the parent's copy closed, read returns 0 as soon as a failing server exits, instead of
  // poll waiting out its limit.
  close(fds[1]);
  server.pid = pid;
  std::atexit(EndServer);  // before the application is made: runs after it is freed
  std::string number;
  // The number may arrive in pieces, so reading goes on to the newline.
  for (pollfd p{fds[0], POLLIN, 0}; number.find('\n') == std::string::npos;) {
    if (poll(&p, 1, 30'000) <= 0) break;
    char buffer[16];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (number.empty() || !std::isdigit(static_cast<unsigned char>(number[0]))) {
    EndServer();
    return void(server.failed = xvfb + " named no display within 30 s (it ended or hangs)");
  }
  // "99\n" becomes ":99".
  server.display = ":" + number.substr(0, number.find('\n'));
  setenv("DISPLAY", server.display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // No session bus: what Qt's X11 side opens on one it never frees.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }

// The server stopped for a while: continued when its time is up, and
// whatever happens, when this goes.
class ServerStop {
 public:
  ~ServerStop() { Continue(); }
  // A second call while stopped sends no signal but replaces the deadline: Stop(200), then
  // Stop(50) 100 ms later, ends 150 ms after the first.
  void Stop(int ms) {
    if (!stopped_) kill(TheServer().pid, SIGSTOP);
    stopped_ = true;
    until_ = Now() + std::chrono::milliseconds(ms);
  }
  void ContinueWhenDue() {
    if (stopped_ && Now() >= until_) Continue();
  }
  void Continue() {
    if (stopped_) kill(TheServer().pid, SIGCONT);
    stopped_ = false;
  }
  bool Stopped() const { return stopped_; }

 private:
  bool stopped_ = false;
  std::chrono::steady_clock::time_point until_;
};

}  // namespace

const Server& TheServer() { return TheServerToSet(); }

// A failed start does not fail here; the reason stays in the Server record for tests to check.
void ServerEnvironment::SetUp() {
  StartServer(TheServerToSet());
  // A box on X11 takes its icon from the theme, through a cache Qt empties
  // as the application goes: made before the application, it is freed
  // after it, not before.
  (void)QIcon::fromTheme(QStringLiteral("dialog-question"));
}

Typer::Typer() {
  display_ = XOpenDisplay(TheServer().display.c_str());
  if (!display_) fault_ = "the typer could not open display " + TheServer().display;
}

Typer::~Typer() {
  // The thread uses the connection, so it must end before the display is closed.
  if (thread_.joinable()) thread_.join();
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void Typer::Start(std::vector<Step> steps) {
  // Blocks until the previous script ends; assigning to a std::thread that is still joinable
  // terminates the program.
  if (thread_.joinable()) thread_.join();
  if (!display_) return;
  // Reset before the thread starts, so a caller polling Done() cannot see the last script's true.
  done_ = false;
  longestHoldMs_ = 0;
  thread_ = std::thread([this, steps = std::move(steps)]() mutable { Run(std::move(steps)); });
}

void Typer::Run(std::vector<Step> steps) {
  auto* display = static_cast<Display*>(display_);
  ServerStop stop;
  // Waits in small slices, so a stop ends on time whatever the steps.
  const auto wait = [&stop](int ms) {
    const auto until = Now() + std::chrono::milliseconds(ms);
    do {
      stop.ContinueWhenDue();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    } while (Now() < until);
  };
  for (Step& step : steps) {
    stop.ContinueWhenDue();
    switch (step.kind) {
      case Step::Press:
      case Step::Release:
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, step.keysym), step.kind == Step::Press, CurrentTime);
        // Without the flush Xlib would keep the request in its buffer, and the waits between keys
        // would be lost.
        XFlush(display);
        break;
      case Step::Wait: wait(step.ms); break;
      // Returns at once, so the steps that follow run while the server is stopped.
      case Step::StopServer: stop.Stop(step.ms); break;
      case Step::Post: QMetaObject::invokeMethod(qApp, std::move(step.onWindow), Qt::QueuedConnection); break;
      case Step::PostAndWait:
      case Step::PostAndGoOn: {
        // Shared with the posted call, which may still run after the 30 s limit below has let this
        // thread go on.
        auto ran = std::make_shared<std::atomic<bool>>(false);
        const bool atStart = step.kind == Step::PostAndGoOn;
        QMetaObject::invokeMethod(
            qApp,
            [ran, atStart, run = std::move(step.onWindow)] {
              if (atStart) *ran = true;
              run();
              *ran = true;
            },
            Qt::QueuedConnection);
        const auto posted = Now();
        // Uses wait, not a plain sleep, so a server stop still ends on time; the window's call may
        // itself need the server to answer.
        for (const auto limit = posted + std::chrono::seconds(30); !*ran && Now() < limit;) wait(1);
        const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(Now() - posted).count();
        longestHoldMs_ = std::max(longestHoldMs_.load(), static_cast<int>(held));
        break;
      }
    }
  }
  while (stop.Stopped()) wait(1);
  // Waits for the server's reply, so it comes after the loop that sees any stop ended.
  XSync(display, False);  // every key in the server's hands
  done_ = true;
}

// 'A' with gap 8 and hold 2 gives: wait 8, press Shift, wait 1, press a, wait 2, release a,
// release Shift. The gap thus counts from the previous release, and presses of lowercase letters
// are about 10 ms apart.
void AddStroke(std::vector<Step>& steps, char c, int gapMs, int holdMs) {
  const bool upper = std::isupper(static_cast<unsigned char>(c));
  unsigned long keysym = XK_Return;
  if (c == '\t') keysym = XK_Tab;
  else if (c != '\r') keysym = static_cast<unsigned long>(std::tolower(static_cast<unsigned char>(c)));  // Latin-1
  steps.push_back({Step::Wait, 0, gapMs, {}});
  if (upper) steps.push_back({Step::Press, XK_Shift_L, 0, {}});
  if (upper) steps.push_back({Step::Wait, 0, 1, {}});
  steps.push_back({Step::Press, keysym, 0, {}});
  steps.push_back({Step::Wait, 0, holdMs, {}});
  steps.push_back({Step::Release, keysym, 0, {}});
  if (upper) steps.push_back({Step::Release, XK_Shift_L, 0, {}});
}

// Takes the keysym as it is and adds no Shift.
void AddHeld(std::vector<Step>& steps, unsigned long keysym, int gapMs, int holdMs) {
  steps.push_back({Step::Wait, 0, gapMs, {}});
  steps.push_back({Step::Press, keysym, 0, {}});
  steps.push_back({Step::Wait, 0, holdMs, {}});
  steps.push_back({Step::Release, keysym, 0, {}});
}

}  // namespace real_x
