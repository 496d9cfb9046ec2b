// The windows that rewrite the settings file as a whole (the die map's
// preset, the INI editor's Apply, the options window's Apply) while another
// station holds its counters' lock: each waits for it, writes nothing while
// the other holds it, and writes only while it holds the lock itself; and
// while an editor that takes no lock saves the file: each is refused.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "CapturedLog.h"
#include "MainFormFixture.h"
#include "RecordingDialogs.h"
#include "forms/dialogs/OptionsWindow.h"
#include "forms/settings/IniSettingWindow.h"
#include "forms/widgets/LabeledEdit.h"
#include "platform/WriteFaults.h"
#include "settings/SerialCounters.h"

namespace {

namespace fs = std::filesystem;

// Another program holding a lock file: a child process that takes the lock,
// says so, and keeps it until it is let go.
class OtherStationsLock {
 public:
  explicit OtherStationsLock(const fs::path& lockFile) {
    int ready[2], hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe in the child of a process with threads.
      ::close(ready[0]);
      ::close(hold[1]);
      const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      const char held = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &held, 1);
      char end;
      (void)!::read(hold[0], &end, 1);  // until the test closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char held = 'n';
    held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 'y';
    ::close(ready[0]);
  }
  ~OtherStationsLock() { LetGo(); }
  OtherStationsLock(const OtherStationsLock&) = delete;
  OtherStationsLock& operator=(const OtherStationsLock&) = delete;

  bool Held() const { return held_; }
  // Ends the child, which the lock ends with.
  void LetGo() {
    if (hold_ < 0) return;
    ::close(hold_);
    hold_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool held_ = false;
};

// Whether some open file holds the lock at this moment (this process's own
// holder included: a lock is taken per open file).
bool Locked(const fs::path& lockFile) {
  const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

class SettingsWritersWaitTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    std::ifstream in(PELTRIX_TEST_DATA "/flashlist/ZARODU.ini", std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    WriteFile("ZARODU.ini", text);
    text.replace(text.find("CustomTitle=Fixture line"), 24, "CustomTitle=from the preset");
    WriteFile("Pirnow/map2.ini", text);
  }
  void TearDown() override {
    bUIReady = 0;
    MainFormTest::TearDown();
  }
  static void Click(QPushButton* button) {
    ASSERT_NE(button, nullptr);
    button->setEnabled(true);  // as the edit's change does
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  }
  // A writer of the whole file, pressed as the operator does, and a line
  // the file holds after its write.
  struct Writer {
    const char* name;
    std::function<void()> write;
    std::string written;
  };
  // The die map's preset 2, the INI editor's Apply and the options
  // window's Apply, on the window `form`.
  std::vector<Writer> Writers(TMainForm& form) {
    const fs::path settings = folder_.path() / "ZARODU.ini";
    return {
        {"die-map preset", [&form] { Click(form.findChild<QPushButton*>("DieRemap_Save_Btn_2")); },
         "CustomTitle=from the preset\r\n"},
        {"INI editor's Apply",
         [settings] {
           TINISettingForm editor(settings);
           editor.show();
           for (QTreeWidgetItem* section : editor.INISettingTreeView->findItems("Setting", Qt::MatchExactly))
             for (int k = 0; k < section->childCount(); ++k)
               if (section->child(k)->text(0) == "CustomTitle") {
                 editor.INISettingTreeView->setCurrentItem(section->child(k));
                 emit editor.INISettingTreeView->itemClicked(section->child(k), 0);
               }
           editor.INIValueLabeledEdit->setText("from the editor");
           Click(editor.ApplyButton);
         },
         "CustomTitle=from the editor\r\n"},
        {"options window's Apply",
         [] {
           TOptionsForm options;
           options.show();
           options.OptionsTreeView->setCurrentItem(options.OptionsTreeView->topLevelItem(0)->child(0));
           options.TreeViewItemSelected();
           options.BackgroundTextLabeledEdit->setText("from the options");
           Click(options.ApplyButton);
         },
         "BackGroundText=from the options\r\n"},
    };
  }
};

TEST_F(SettingsWritersWaitTest, EachWriterWaitsForTheCountersLockAndWritesHoldingIt) {
  const fs::path settings = folder_.path() / "ZARODU.ini", lockFile = folder_.path() / "ZARODU.ini.lock";
  TMainForm form;
  bUIReady = 1;  // shown
  for (const Writer& writer : Writers(form)) {
    SCOPED_TRACE(writer.name);
    const std::string before = ReadFile("ZARODU.ini");
    OtherStationsLock other(lockFile);
    ASSERT_TRUE(other.Held());
    CapturedLog log;
    // The writer, turned away by the other station, waits: the test sees it
    // waiting and only then lets the other station go.
    struct Wait {
      bool seen = false, toldInTheLog = false, fileAsItWas = false;
    } wait;
    SetCounterLockWait({60000, [&](uint32_t) {
                          if (!wait.seen) {
                            wait = {true, log.Count("Waiting for the lock of " + settings.string()) == 1,
                                    ReadFile("ZARODU.ini") == before};
                            other.LetGo();
                          }
                          return true;
                        }});
    // Each write of the file: whether the other station was gone and the
    // lock held (by the writer) as it began.
    struct Write {
      bool afterTheWait = false, lockHeld = false;
    };
    std::vector<Write> writes;
    platform::SetWriteWatchForTests([&](const fs::path& target) {
      if (target.filename() == "ZARODU.ini") writes.push_back({wait.seen, Locked(lockFile)});
    });
    {
      RecordingDialogs dialogs;
      writer.write();
      // No refusal (the reload may tell of the bench's files).
      for (const std::string& box : dialogs.messages) EXPECT_EQ(box.find("ZARODU.ini"), std::string::npos) << box;
    }
    platform::SetWriteWatchForTests({});
    SetCounterLockWait({});

    EXPECT_TRUE(wait.seen) << "the writer never found the lock held";
    EXPECT_TRUE(wait.toldInTheLog) << log.Text();
    EXPECT_TRUE(wait.fileAsItWas) << "written while the other station held the lock";
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0].afterTheWait);
    EXPECT_TRUE(writes[0].lockHeld) << "written without the lock";
    EXPECT_NE(ReadFile("ZARODU.ini").find(writer.written), std::string::npos) << ReadFile("ZARODU.ini");
  }
}

// An editor that takes no lock saves the file by rename while a writer is
// between its read under the lock and its rename: the writer is refused
// and says so, and the editor's file stays as it saved it.
TEST_F(SettingsWritersWaitTest, AnEditorsSaveDuringAWriteIsKeptAndTheWriteRefused) {
  const fs::path settings = folder_.path() / "ZARODU.ini";
  TMainForm form;
  bUIReady = 1;  // shown
  for (const Writer& writer : Writers(form)) {
    SCOPED_TRACE(writer.name);
    std::string edited = ReadFile("ZARODU.ini");
    const size_t title = edited.find("\r\nCustomTitle=");
    ASSERT_NE(title, std::string::npos);
    edited.insert(title + 2, "; saved by an editor\r\n");
    bool editorSaved = false;
    platform::SetWriteWatchForTests([&](const fs::path& target) {
      if (target.filename() != "ZARODU.ini" || std::exchange(editorSaved, true)) return;
      WriteFile(".editor.tmp", edited);
      fs::rename(folder_.path() / ".editor.tmp", settings);
    });
    RecordingDialogs dialogs;
    writer.write();
    platform::SetWriteWatchForTests({});

    EXPECT_TRUE(editorSaved);
    EXPECT_EQ(ReadFile("ZARODU.ini"), edited);
    const auto told = [](const std::string& box) {
      return box.find("was changed by another program while this save was writing it") != std::string::npos;
    };
    EXPECT_EQ(std::count_if(dialogs.messages.begin(), dialogs.messages.end(), told), 1)
        << ::testing::PrintToString(dialogs.messages);
  }
}

}  // namespace
