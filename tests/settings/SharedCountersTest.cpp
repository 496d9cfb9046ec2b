// Stations sharing one settings file through links: a save takes the
// counters another program put into the file since this one read or wrote
// it, and never sets them back; the counters this program changed itself
// stand where the file did not change.
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include "SectionsTestFixture.h"
#include "settings/SharedCounters.h"

namespace {

#define TEXT_OF(field) std::string(field, strnlen(field, sizeof field))

template <size_t N>
void SetCounter(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size());
}

std::string WithCounters(std::string text, const std::string& serial, const std::string& uid) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"SerialNum=", serial}, {"UID=", uid}}) {
    const size_t at = text.find("\r\n" + key);
    const size_t end = text.find("\r\n", at + 2);
    text.replace(at + 2, end - at - 2, key + value);
  }
  return text;
}

class SharedCountersTest : public SectionsTest {
 protected:
  void SetUp() override {
    SectionsTest::SetUp();
    ForgetCountersOfFiles();
    // The shared file lives elsewhere; the station's name for it is a link.
    std::filesystem::create_directories(tmp / "line");
    ASSERT_TRUE(ReadIni((tmp / "line" / "ZARODU.ini").string()));
    ASSERT_TRUE(SaveINIToFile((tmp / "line" / "ZARODU.ini").string()));
    std::filesystem::create_symlink(tmp / "line" / "ZARODU.ini", station_);
    ASSERT_TRUE(ReadIni(station_.string()));
    SetCounter(AP_INIState.SerialNum, "0000000005");  // this station's own step
  }
  const std::filesystem::path station_ = tmp / "ZARODU.ini";
  const std::filesystem::path shared_ = tmp / "line" / "ZARODU.ini";

};

TEST_F(SharedCountersTest, ASaveTakesTheCountersAnotherStationSaved) {
  const std::string loaded = ReadBytes(shared_);
  WriteBytes("line/ZARODU.ini", WithCounters(loaded, "0000000009", "00000000A"));
  ASSERT_TRUE(SaveINIToFile(station_.string()));
  EXPECT_EQ(TEXT_OF(AP_INIState.SerialNum), "0000000009");
  EXPECT_EQ(TEXT_OF(AP_INIState.UID), "00000000A");
  EXPECT_NE(ReadBytes(shared_).find("\r\nSerialNum=0000000009\r\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_symlink(station_));

  // Unchanged since this station's save: its own counter stands.
  SetCounter(AP_INIState.SerialNum, "0000000013");
  ASSERT_TRUE(SaveINIToFile(station_.string()));
  EXPECT_NE(ReadBytes(shared_).find("\r\nSerialNum=0000000013\r\n"), std::string::npos);
}

TEST_F(SharedCountersTest, HeldCountersRefuseWhileAnotherProgramLocksTheFile) {
  SetCounterLockWait({0, {}});
  const int fd = ::open(shared_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::flock(::open(shared_.c_str(), O_RDONLY), LOCK_EX);
    ::pause();
    ::_exit(0);
  }
  // Wait until the other program holds it.
  while (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
    ::usleep(1000);
  }
  const std::string before = ReadBytes(shared_);
  const CounterHold hold = HoldCountersOfFile(station_);
  EXPECT_FALSE(hold.result);
  EXPECT_NE(hold.result.message.find(shared_.string() + " is held by another program"), std::string::npos)
      << hold.result.message;
  const SettingsResult saved = SaveINIToFile(station_.string());
  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadBytes(shared_), before);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(fd);
  SetCounterLockWait({});
  // The holder is gone: the lock is had, and a nested hold (the save
  // inside START's hold) does not wait for its own process.
  const CounterHold start = HoldCountersOfFile(station_);
  ASSERT_TRUE(start.result) << start.result.message;
  EXPECT_TRUE(SaveINIToFile(station_.string()));
}

}  // namespace
