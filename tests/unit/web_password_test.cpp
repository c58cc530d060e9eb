// The web console's password file: a salted slow hash, owner-only, read back only from a file
// no one else may write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"
#include "web/password_file.h"

namespace {

// Hashes a password, writes the hash to a file and reads it back, using real files in a temporary
// directory. Tests take a hash from HashPassword, plant files of a chosen mode through Write, and
// check that ReadPasswordFile accepts or refuses them, with the reason in why. temp_ must stay
// declared before dir_ and file_, since their initialisers use it.
class WebPassword : public ::testing::Test {
 protected:
  void Write(const std::string& text, mode_t mode) {
    tbtest::WriteFile(file_, text);
    // A separate chmod sets the mode exactly, whatever the umask or an earlier round of a loop
    // left on the file.
    chmod(file_.c_str(), mode);
  }
  tbtest::TempDir temp_;
  std::string dir_ = temp_.path(), file_ = temp_ / "web.pass";
};

TEST_F(WebPassword, TheHashIsSaltedSlowAndMatchesOnlyItsPassword) {
  std::string first, second, why;
  ASSERT_TRUE(web::HashPassword("correct horse", first, why)) << why;
  ASSERT_TRUE(web::HashPassword("correct horse", second, why)) << why;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(first.rfind("$argon2id$", 0), 0u) << first;
  EXPECT_NE(first, second);  // a new salt each time
  EXPECT_EQ(first.find("correct"), std::string::npos);
  EXPECT_TRUE(web::PasswordMatches(first, "correct horse"));
  EXPECT_TRUE(web::PasswordMatches(second, "correct horse"));
  EXPECT_FALSE(web::PasswordMatches(first, "correct horsE"));
  EXPECT_FALSE(web::PasswordMatches(first, ""));
}

TEST_F(WebPassword, TheFileIsWrittenOwnerOnlyAndReadBack) {
  std::string hash, why, read;
  ASSERT_TRUE(web::HashPassword("correct horse", hash, why));
  // A file readable by others is already there, so the write must narrow its mode as well as
  // replace its contents.
  Write("old", 0644);
  ASSERT_TRUE(web::WritePasswordFile(file_, hash, why)) << why;
  struct stat info {};
  ASSERT_EQ(stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_TRUE(web::ReadPasswordFile(file_, read, why)) << why;
  EXPECT_EQ(read, hash);
  EXPECT_FALSE(web::WritePasswordFile(dir_ + "/missing/web.pass", hash, why));
  EXPECT_NE(why.find("missing"), std::string::npos) << why;
}

TEST_F(WebPassword, AFileOthersMayReadOrWriteOrThatHoldsNoHashIsRefused) {
  std::string hash, why, read;
  ASSERT_TRUE(web::HashPassword("correct horse", hash, why));
  // 0666 also lets others read, yet the reason must name the writing: that complaint takes
  // precedence.
  for (mode_t mode : {0620, 0602, 0666}) {
    Write(hash + "\n", mode);
    EXPECT_FALSE(web::ReadPasswordFile(file_, read, why)) << mode;
    EXPECT_NE(why.find("written by others"), std::string::npos) << why;
  }
  for (mode_t mode : {0644, 0640, 0604, 0400 | 0004}) {
    Write(hash + "\n", mode);
    EXPECT_FALSE(web::ReadPasswordFile(file_, read, why)) << mode;
    EXPECT_NE(why.find("read by others"), std::string::npos) << why;
  }
  Write("correct horse\n", 0600);
  EXPECT_FALSE(web::ReadPasswordFile(file_, read, why));
  EXPECT_NE(why.find("does not hold a password hash"), std::string::npos) << why;
  // The target is now acceptable in mode and content, so only its being a symbolic link can
  // explain the refusal.
  Write(hash + "\n", 0600);
  std::string link = dir_ + "/link";
  ASSERT_EQ(symlink(file_.c_str(), link.c_str()), 0);
  EXPECT_FALSE(web::ReadPasswordFile(link, read, why));
  EXPECT_FALSE(web::ReadPasswordFile(dir_, read, why));
  EXPECT_FALSE(web::ReadPasswordFile(dir_ + "/none", read, why));
}

}  // namespace
