// The lock password as a salted hash setting: the default stands for the
// line's long-standing password, a stored one replaces it, and only the
// exact text opens.
#include <gtest/gtest.h>

#include <fstream>

#include "TempFolder.h"
#include "settings/LockPassword.h"

namespace {

using settings::CheckLockPassword;

TEST(LockPassword, OnlyTheExactTextMatches) {
  const std::string stored = settings::MakeLockPasswordHash("Line-7 key", {1, 2, 3, 4, 5, 6, 7, 8}, 50);
  struct Case { const char* typed; bool opens; };
  // The wrong entries differ in case, by a space in front or behind, by being empty and by a
  // missing last letter, so neither trimming, case folding nor a prefix match would pass.
  for (const Case& c : {Case{"Line-7 key", true}, Case{"line-7 key", false}, Case{" Line-7 key", false},
                        Case{"Line-7 key ", false}, Case{"", false}, Case{"Line-7 ke", false}}) {
    EXPECT_EQ(CheckLockPassword(c.typed, stored), c.opens) << '"' << c.typed << '"';
  }
  // The salt makes two hashes of one password differ.
  EXPECT_NE(stored, settings::MakeLockPasswordHash("Line-7 key", {8, 7, 6, 5, 4, 3, 2, 1}, 50));
}

TEST(LockPassword, DefaultIsTheLongStandingPassword) {
  // The default is given only as a hash, so this check is what ties it to a definite text.
  EXPECT_TRUE(CheckLockPassword("trevo", settings::kDefaultLockPasswordHash));
  EXPECT_FALSE(CheckLockPassword("Trevo", settings::kDefaultLockPasswordHash));
  EXPECT_FALSE(CheckLockPassword("trevo ", settings::kDefaultLockPasswordHash));
}

TEST(LockPassword, MalformedSettingOpensNothing) {
  // A stored value has four parts: scheme, count, salt and digest. The rows break one or more of
  // these, among them a zero count, a salt that is not hexadecimal, a short digest, another scheme
  // and a count too large.
  for (const char* stored : {"", "trevo", "pbkdf2-sha256:0:00:" "00", "pbkdf2-sha256:10:zz:00",
                             "pbkdf2-sha256:10:0011:0011", "md5:10:0011:" "1111111111111111111111111111111111111111111111111111111111111111",
                             "pbkdf2-sha256:99999999999:0011:1111111111111111111111111111111111111111111111111111111111111111"}) {
    EXPECT_FALSE(settings::IsWellFormedLockPasswordHash(stored)) << stored;
    EXPECT_FALSE(CheckLockPassword("", stored)) << stored;
    // A broken setting must not fall back to the default password.
    EXPECT_FALSE(CheckLockPassword("trevo", stored)) << stored;
  }
}

TEST(LockPassword, ReadFromTheToolSettingsFile) {
  TempFolder folder;
  const auto ini = folder.path() / "ZARODU.ini";
  EXPECT_EQ(settings::ReadLockPasswordHash(ini), settings::kDefaultLockPasswordHash);  // no file
  const std::string stored = settings::MakeLockPasswordHash("new one", {9, 9, 9, 9}, 10);
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read.
  std::ofstream(ini) << "[Setting]\r\nMPVersion=1\r\nLockPassword=" << stored << "\r\n";
  EXPECT_EQ(settings::ReadLockPasswordHash(ini), stored);
  EXPECT_TRUE(CheckLockPassword("new one", settings::ReadLockPasswordHash(ini)));
  // A stored hash replaces the default; the two are not both accepted.
  EXPECT_FALSE(CheckLockPassword("trevo", settings::ReadLockPasswordHash(ini)));
}

}  // namespace
