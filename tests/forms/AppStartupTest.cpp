// Start-up: windows in their order, one copy of the program per machine.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QTimer>

#include "ChildProgram.h"
#include "MainFormFixture.h"
#include "forms/main/AppStartup.h"
#include "platform/ProgramFolder.h"
#include "platform/SingleInstance.h"

namespace {

constexpr const char* kOwnProcess = "PELTRIX_APP_STARTUP_OWN_PROCESS";

// The program's start is made once a process, as a station's is: it
// chooses the runtime folder and holds the user's lock until the process
// ends. So a test of it runs in this test program started anew for it
// alone, with a runtime folder of its own, and leaves nothing that another
// test in this process meets. True in that process, where the test's body
// runs; here the verdict of the test in its own process is this test's.
bool InItsOwnProcess() {
  if (std::getenv(kOwnProcess)) return true;
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  TempFolder scratch;
  const child_program::Folders folders = {scratch.path(), scratch / "tmp", scratch / "xdg"};
  for (const std::filesystem::path& folder : {folders.tmp, folders.xdg}) std::filesystem::create_directories(folder);
  std::filesystem::permissions(folders.xdg, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  child_program::Start start;
  start.program = std::filesystem::read_symlink("/proc/self/exe");
  start.words = {"--gtest_filter=" + name};
  start.folders = folders;
  start.env = {std::string(kOwnProcess) + "=1"};
  start.output = scratch / "output.txt";
  std::string failure;
  const std::optional<int> status = child_program::RunToEnd(start, std::chrono::minutes(2), failure);
  const bool ran = child_program::ReadOutput(start.output).find("[  PASSED  ] 1 test.") != std::string::npos;
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0 && ran)
      << name << " in a test program of its own: " << (status ? "it did not pass" : failure) << "\n"
      << child_program::OutputTail(start.output);
  return false;
}

TEST(AppStartup, WindowsAreCreatedOnceInTheirOrderMainWindowFirst) {
  App();
  std::vector<std::string> made;
  auto factory = [&made](const char* name) {
    return [&made, name] {
      made.push_back(name);
      return new QWidget;
    };
  };
  ClearWindowFactories();
  for (const char* name : {"MessageForm", "AboutForm", "MainForm", "RDTDetailForm"})
    RegisterWindowFactory(name, factory(name));
  std::vector<std::unique_ptr<QWidget>> windows;
  for (QWidget* w : CreateProgramWindows()) windows.emplace_back(w);
  EXPECT_EQ(made, (std::vector<std::string>{"MainForm", "AboutForm", "RDTDetailForm", "MessageForm"}));
  ASSERT_EQ(windows.size(), 4u);
  EXPECT_EQ(windows[0]->objectName(), "MainForm");
  EXPECT_EQ(windows[3]->objectName(), "MessageForm");
  ClearWindowFactories();
  RegisterWindowFactory("MainForm", [] {
    auto* main = new TMainForm;
    main->FormCreate();
    return main;
  });
}

TEST(AppStartup, SecondCopyEndsWithCodeOneBeforeShowingAnything) {
  if (!InItsOwnProcess()) return;
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t first = ::fork();
  if (first == 0) {  // the copy that runs already
    auto lock = platform::InstanceLock::Acquire(platform::DefaultInstanceLockFile());
    char c = lock.State() == platform::InstanceLockState::Acquired ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);
    ::_exit(0);
  }
  char state = 0;
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  ASSERT_EQ(state, 'y');
  char name[] = "peltrix";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunProgram(1, argv), 1);
  (void)!::write(done[1], "x", 1);
  ::waitpid(first, nullptr, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

// Labels show outside text (a drive's strings, a MES answer, the settings
// file's) as it is: the program's own start-up, not a test fixture, makes
// every label plain text before any window shows.
TEST(AppStartup, TheProgramsStartUpMakesEveryLabelPlainText) {
  if (!InItsOwnProcess()) return;
  TempFolder folder;
  platform::SetProgramFolder(folder.path());
  bool reached = false;
  Qt::TextFormat shown = Qt::AutoText;
  QStringList pluginFolders;
  QString programFolder;
  ProgramBench bench;
  bench.install = [&] {
    reached = true;
    pluginFolders = QCoreApplication::libraryPaths();
    programFolder = QCoreApplication::applicationDirPath();
    QLabel label;
    label.setText("<b>YJ1</b><img src=\"/etc/passwd\">");
    label.ensurePolished();
    shown = label.textFormat();
    return std::string("the bench ends the start here");
  };
  char name[] = "peltrix";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunProgram(1, argv, bench), 1);
  platform::SetProgramFolder({});
  ASSERT_TRUE(reached);
  EXPECT_EQ(shown, Qt::PlainText);
  // Nor does it load plugins (program code) from the program's folder,
  // which Qt searches unless told otherwise.
  EXPECT_FALSE(pluginFolders.contains(programFolder)) << pluginFolders.join(' ').toStdString();
  EXPECT_TRUE(pluginFolders.contains(QLibraryInfo::path(QLibraryInfo::PluginsPath)));
}

// An end signal while a modal window is open: the window is cancelled, so
// its own event loop lets go, and the main window closes.
TEST_F(MainFormTest, AnEndSignalCancelsAModalWindowAndClosesTheMainWindow) {
  WriteSettings();
  TMainForm form;
  form.show();
  QDialog modal(&form);
  modal.setObjectName("AnyModalWindow");
  QTimer::singleShot(0, &form, [&form] { CloseForEndSignal(form); });
  EXPECT_EQ(modal.exec(), QDialog::Rejected);
  EXPECT_FALSE(form.isVisible());
}

}  // namespace
