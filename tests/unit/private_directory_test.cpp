/*
 * Tries the pc directory, listing, peer and socket-path functions on real files, sockets and
 * processes. The fixture's tests work below a temporary root and compare both the result and the
 * exact refusal text, then look at the disk again to see that a refused directory kept its mode.
 * Descriptors from a successful open feed the later steps, such as listing names or judging
 * owners. The parts that need a second user run only as root and skip otherwise.
 */
#include "platform/host/console/private_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/directory_listing.h"
#include "support/temp_dir.h"

namespace {

class PrivateDirectoryTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  // Uses lstat, so a symbolic link would report its own mode and not its target's. The mask drops
  // the file type and keeps the sticky and set-id bits: 041777 becomes 01777.
  static mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  tbtest::TempDir temp_;
  // Must stay below temp_: members are initialised in declaration order, and this one reads
  // temp_.path().
  const std::string root_ = temp_.path();
};

TEST_F(PrivateDirectoryTest, MakesAMissingDirectoryOwnerOnlyWhateverTheUmask) {
  // With a umask of 0 nothing is masked away, so 0700 can only come from the mode the function
  // itself asks for. The umask belongs to the whole process and is put back before the first
  // ASSERT, which may leave the test early.
  mode_t previous = umask(0);
  std::string why;
  int fd = pc::OpenPrivateDirectory(Path("a/b/sockets"), true, why);
  umask(previous);
  ASSERT_GE(fd, 0) << why;
  EXPECT_EQ(ModeOf(Path("a")), 0700u);
  EXPECT_EQ(ModeOf(Path("a/b")), 0700u);
  EXPECT_EQ(ModeOf(Path("a/b/sockets")), 0700u);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  // The descriptor is the directory made: a file made through it appears there.
  int file = openat(fd, "probe", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  close(file);
  EXPECT_EQ(access(Path("a/b/sockets/probe").c_str(), F_OK), 0);
  close(fd);
}

TEST_F(PrivateDirectoryTest, OpensAPrivateDirectoryThatIsThere) {
  ASSERT_EQ(mkdir(Path("mine").c_str(), 0755), 0);
  // mkdir's mode is cut by the umask (0755 under 077 gives 0700), so chmod sets the exact mode
  // that the last check expects.
  ASSERT_EQ(chmod(Path("mine").c_str(), 0755), 0);
  for (bool create : {false, true}) {
    for (std::string given : {Path("mine"), Path("mine/"), Path("mine//")}) {
      std::string why;
      int fd = pc::OpenPrivateDirectory(given, create, why);
      EXPECT_GE(fd, 0) << given << ": " << why;
      if (fd >= 0) {
        close(fd);
      }
    }
  }
  EXPECT_EQ(ModeOf(Path("mine")), 0755u);  // a directory that is there keeps its mode
}

TEST_F(PrivateDirectoryTest, ListsTheSameNamesEveryTimeAndSeesANewOne) {
  std::string why;
  int fd = pc::OpenPrivateDirectory(Path("sockets"), true, why);
  ASSERT_GE(fd, 0) << why;
  // Sorted because a directory's order is unspecified. The check inside is an EXPECT, since ASSERT
  // returns without a value and cannot stand in a lambda that returns names.
  auto sorted = [fd] {
    std::vector<std::string> names;
    EXPECT_TRUE(pc::ListDirectory(fd, names));
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_TRUE(sorted().empty());
  for (const char* name : {"node1", "node2"}) {
    int file = openat(fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    close(file);
  }
  // A second listing starts from the beginning again: the first one did not move the
  // directory's own offset.
  EXPECT_EQ(sorted(), (std::vector<std::string>{"node1", "node2"}));
  EXPECT_EQ(sorted(), (std::vector<std::string>{"node1", "node2"}));
  ASSERT_EQ(unlinkat(fd, "node1", 0), 0);
  EXPECT_EQ(sorted(), (std::vector<std::string>{"node2"}));
  close(fd);
}

TEST_F(PrivateDirectoryTest, RefusesAnUnsafeDirectoryWithoutTouchingIt) {
  // The target is private in itself, so a refusal of the link can only be due to its being a link.
  ASSERT_EQ(mkdir(Path("target").c_str(), 0700), 0);
  ASSERT_EQ(symlink(Path("target").c_str(), Path("link").c_str()), 0);
  int file = open(Path("file").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  close(file);
  // The expected text is the middle of the message: the path goes before it, and for a directory
  // made here the chmod advice follows it.
  struct Case {
    const char* name;
    mode_t mode;  // 0: not a directory made here
    std::string expected;
  };
  // Mode 0777 lets both the group and others write, and the message names the others; the group is
  // named only when it alone can write, as with 0770.
  const Case cases[] = {
      {"open", 0777, ": others can write to it (mode 0777)"},
      {"sticky", 01777, ": others can write to it (mode 1777)"},
      {"group", 0770, ": its group can write to it (mode 0770)"},
      {"link", 0, ": is a symbolic link"},
      {"file", 0, ": is not a directory"},
  };
  for (const Case& c : cases) {
    if (c.mode != 0) {
      ASSERT_EQ(mkdir(Path(c.name).c_str(), 0700), 0);
      // Without this a umask of 022 would turn 0777 into 0755, a mode that is accepted.
      ASSERT_EQ(chmod(Path(c.name).c_str(), c.mode), 0);
    }
    // Being allowed to create gives no leave to repair: both values must give the same refusal.
    for (bool create : {false, true}) {
      std::string why;
      EXPECT_EQ(pc::OpenPrivateDirectory(Path(c.name), create, why), -1) << c.name;
      std::string mend = c.mode != 0 ? "; make it private: chmod 700 " + Path(c.name) : "";
      EXPECT_EQ(why, Path(c.name) + c.expected + mend);
    }
    if (c.mode != 0) {
      EXPECT_EQ(ModeOf(Path(c.name)), c.mode) << c.name;
    }
  }
  EXPECT_EQ(ModeOf(Path("target")), 0700u);
  std::string why;
  EXPECT_EQ(pc::OpenPrivateDirectory(Path("missing"), false, why), -1);
  EXPECT_EQ(why, Path("missing") + ": does not exist");
  // The message names the component that stopped the walk, "file", and not the whole path asked
  // for.
  EXPECT_EQ(pc::OpenPrivateDirectory(Path("file/below"), true, why), -1);
  EXPECT_EQ(why, Path("file") + ": is not a directory");
  EXPECT_EQ(pc::OpenPrivateDirectory("", true, why), -1);
}

TEST_F(PrivateDirectoryTest, RefusesADirectoryOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
  ASSERT_EQ(mkdir(Path("theirs").c_str(), 0700), 0);
  // The number needs no account behind it; chown takes any user id from root.
  ASSERT_EQ(chown(Path("theirs").c_str(), 1001, 1001), 0);
  for (bool create : {false, true}) {
    std::string why;
    EXPECT_EQ(pc::OpenPrivateDirectory(Path("theirs"), create, why), -1);
    EXPECT_EQ(why, Path("theirs") +
                       ": belongs to user 1001, not to root; make it this "
                       "user's (chown root " +
                       Path("theirs") + ") or name a directory of its own");
  }
  // A viewer looks into it, and trusts its owner there besides root, no one else.
  std::string why;
  // The same directory that was just refused as a private one opens here, since watching accepts a
  // foreign owner.
  int watched = pc::OpenWatchedDirectory(Path("theirs"), why);
  ASSERT_GE(watched, 0) << why;
  EXPECT_TRUE(pc::IsTrustedIn(watched, 1001));
  EXPECT_TRUE(pc::IsTrustedIn(watched, 0));
  EXPECT_FALSE(pc::IsTrustedIn(watched, 1002));
  EXPECT_EQ(pc::UntrustedOwner(watched, 1002),
            "belongs to user 1002, not to root or the directory's owner (1001)");
  close(watched);
  // The looser rule covers the owner only: a directory its group can write to is refused for
  // watching too.
  ASSERT_EQ(chmod(Path("theirs").c_str(), 0770), 0);
  EXPECT_EQ(pc::OpenWatchedDirectory(Path("theirs"), why), -1);
  EXPECT_EQ(why, Path("theirs") +
                     ": its group can write to it (mode 0770); make it private: "
                     "chmod 700 " +
                     Path("theirs"));
  // Back to a private mode, so that the refusal below is about the owner of "inner" and not about
  // the mode of its parent.
  ASSERT_EQ(chmod(Path("theirs").c_str(), 0700), 0);
  // Made by another user below a directory of this one's: the same.
  ASSERT_EQ(mkdir(Path("theirs/inner").c_str(), 0700), 0);
  ASSERT_EQ(chown(Path("theirs/inner").c_str(), 1001, 1001), 0);
  EXPECT_EQ(pc::OpenPrivateDirectory(Path("theirs/inner"), true, why), -1);
  EXPECT_EQ(why, Path("theirs/inner") +
                     ": belongs to user 1001, not to root; make it this "
                     "user's (chown root " +
                     Path("theirs/inner") + ") or name a directory of its own");
}

TEST(PeerIsTrustedTest, TrustsThisUser) {
  int pair[2];
  // Both ends belong to this process, so the peer's user is the test's own.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::string why;
  EXPECT_TRUE(pc::PeerIsTrusted(pair[0], why)) << why;
  close(pair[0]);
  close(pair[1]);
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  EXPECT_FALSE(pc::PeerIsTrusted(pipes[0], why));  // not a socket: no credentials to trust
  EXPECT_NE(why.find("cannot read the peer's credentials"), std::string::npos) << why;
  close(pipes[0]);
  close(pipes[1]);
}

// The child gives up root before it connects, because the kernel records a Unix socket peer's
// credentials at connect time. The parent then asks about the accepted end.
TEST(PeerIsTrustedTest, RefusesAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name: nothing on disk, anyone may connect.
  std::string name = "tollbell-peer-test-" + std::to_string(getpid());
  // Byte 0 of sun_path stays zero from the initialisation, which is what makes the name abstract;
  // the text starts at byte 1.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  // Every byte within the length counts as part of an abstract name, so it stops right after the
  // text. For process 4321 the name has 23 characters and the length is 2 + 1 + 23 = 26.
  socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  // Listening starts before the fork, so the child's connect cannot come too early.
  ASSERT_EQ(listen(listener, 1), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user is 1001, the process no longer has the right to change
    // its groups.
    if (setresgid(1001, 1001, 1001) != 0 || setresuid(1001, 1001, 1001) != 0) _exit(2);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) _exit(3);
    char byte;
    ssize_t ignored = read(fd, &byte, 1);  // held open until the parent has looked
    (void)ignored;
    _exit(0);
  }
  int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  std::string why;
  EXPECT_FALSE(pc::PeerIsTrusted(peer, why));
  EXPECT_EQ(why, "the peer runs as user 1001, not as root");
  // This has to come before waitpid: the child's read ends only when its peer closes, and
  // otherwise each process would wait for the other.
  close(peer);
  close(listener);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SplitSocketPathTest, SplitsDirectoryAndName) {
  struct Case {
    std::string path;
    bool ok;
    std::string directory, name;
  };
  // The split is at the last slash. "/node1" keeps "/" as its directory and a bare name gets ".",
  // so the directory is never empty; a path that ends in a slash or in ".." has no usable name and
  // is refused.
  const Case cases[] = {
      {"/run/tollbell/node1", true, "/run/tollbell", "node1"},
      {"/node1", true, "/", "node1"},
      {"node1", true, ".", "node1"},
      {"dir/node1", true, "dir", "node1"},
      {"/run/tollbell/", false, "", ""},
      {"", false, "", ""},
      {"/run/..", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string directory, name;
    EXPECT_EQ(pc::SplitSocketPath(c.path, directory, name), c.ok) << c.path;
    // After a refusal the two outputs are not looked at, so callers should not rely on them.
    if (c.ok) {
      EXPECT_EQ(directory, c.directory) << c.path;
      EXPECT_EQ(name, c.name) << c.path;
    }
  }
}

}  // namespace
