// Start-up: windows in their order, one copy of the program per machine.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QTimer>

#include "MainFormFixture.h"
#include "forms/main/AppStartup.h"
#include "platform/ProgramFolder.h"
#include "platform/SingleInstance.h"

namespace {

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
  TempFolder runtime;
  ::chmod(runtime.path().c_str(), 0700);  // the runtime folder is the user's alone, or no copy runs
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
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
  ::unsetenv("XDG_RUNTIME_DIR");
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

// Labels show outside text (a drive's strings, a MES answer, the settings
// file's) as it is: the program's own start-up, not a test fixture, makes
// every label plain text before any window shows.
TEST(AppStartup, TheProgramsStartUpMakesEveryLabelPlainText) {
  TempFolder runtime, folder;
  ::chmod(runtime.path().c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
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
  ::unsetenv("XDG_RUNTIME_DIR");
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
