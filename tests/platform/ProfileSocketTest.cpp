// The profile socket: one message a connection, the reply 0, and a socket
// that only its own user can reach.
#include <sys/stat.h>

#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "platform/ProfileSocket.h"

namespace {

class ProfileSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all); }

  // Sends from another thread while the server serves, as the window does
  // when its socket becomes readable.
  bool Exchange(uint32_t id, const std::vector<uint8_t>& bytes, uint32_t* reply) {
    auto sent = std::async(std::launch::async, [&] { return platform::SendProfileMessage(path_, id, bytes, reply); });
    while (sent.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
      server_.ServePending([this](uint32_t got, const std::vector<uint8_t>& b) { received_.emplace_back(got, b); });
    return sent.get();
  }

  TempFolder folder_;
  std::filesystem::path path_ = folder_ / "profile.sock";
  platform::ProfileServer server_;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> received_;
};

TEST_F(ProfileSocketTest, MessagesArriveWholeAndAreAnsweredWithZero) {
  std::string error;
  ASSERT_TRUE(server_.Listen(path_, &error)) << error;
  struct stat st{};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  uint32_t reply = 99;
  const std::vector<uint8_t> profile(30, 7);
  ASSERT_TRUE(Exchange(0x729, profile, &reply));
  EXPECT_EQ(reply, 0u);
  ASSERT_TRUE(Exchange(0x728, {}, &reply));  // any id is answered; the window looks at it
  EXPECT_EQ(reply, 0u);
  ASSERT_EQ(received_.size(), 2u);
  EXPECT_EQ(received_[0], std::make_pair(0x729u, profile));
  EXPECT_EQ(received_[1].first, 0x728u);

  // A message announcing more than the limit is dropped unanswered.
  EXPECT_FALSE(Exchange(0x729, std::vector<uint8_t>(platform::kMaxProfileMessageBytes + 1), &reply));
  EXPECT_EQ(received_.size(), 2u);
}

TEST_F(ProfileSocketTest, RefusesFoldersAndPathsNotPrivateToTheUser) {
  std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                   std::filesystem::perms::group_exec);
  EXPECT_FALSE(server_.Listen(path_));
  std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all);
  std::ofstream(path_) << "not a socket";
  EXPECT_FALSE(server_.Listen(path_));
  EXPECT_TRUE(std::filesystem::is_regular_file(path_));  // left alone
  std::filesystem::remove(path_);
  EXPECT_TRUE(server_.Listen(path_));
}

}  // namespace
