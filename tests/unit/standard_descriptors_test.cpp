// The process's standard descriptors: closed ones are put on /dev/null at start, open ones are
// left as they are. Each case runs in a child process, whose descriptors it may close.
#include "platform/host/line/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>
#include <string>

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

bool IsDevNull(int fd) {
  struct stat null {}, st {};
  return stat("/dev/null", &null) == 0 && fstat(fd, &st) == 0 && SameFile(st, null);
}

// Runs in a child: closes the descriptors of closed, opens the start, then reports through the
// exit status which checks failed (0: none).
int ChildRun(std::initializer_list<int> closed) {
  pid_t child = fork();
  if (child == 0) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) _exit(100);  // a file of our own for the descriptors kept open
    struct stat kept[3] = {};
    for (int fd = 0; fd <= 2; ++fd) {
      dup2(pipeFds[0], fd);
      fstat(fd, &kept[fd]);
    }
    for (int fd : closed) close(fd);
    pc::OpenStandardDescriptors();
    int failures = 0;
    for (int fd = 0; fd <= 2; ++fd) {
      bool wasClosed = false;
      for (int c : closed) wasClosed = wasClosed || c == fd;
      struct stat st {};
      bool ok = wasClosed ? IsDevNull(fd) : (fstat(fd, &st) == 0 && SameFile(st, kept[fd]));
      if (!ok) failures |= 1 << fd;
    }
    int next = open("/dev/null", O_RDONLY);
    if (next <= 2) failures |= 8;  // a later open must not become a standard descriptor
    _exit(failures);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST(StandardDescriptors, ClosedOnesGoToDevNullOpenOnesStay) {
  const std::initializer_list<int> cases[] = {{0, 1, 2}, {2}, {0}, {1, 2}, {}};
  for (const auto& closed : cases) {
    EXPECT_EQ(ChildRun(closed), 0) << "closed: " << closed.size() << " descriptors, first "
                                   << (closed.size() ? *closed.begin() : -1);
  }
}

// Standard error as a pipe nobody drains, and as one whose reader has gone: writes return at
// once, the text is dropped and counted, and SIGPIPE ends nothing. Each runs in a child, whose
// standard error it replaces.
TEST(StandardDescriptors, StandardErrorNeverHoldsTheDoorUp) {
  for (bool readerGone : {false, true}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int pipeFds[2];
      if (pipe(pipeFds) != 0) _exit(10);
      dup2(pipeFds[1], 2);
      close(pipeFds[1]);
      if (readerGone) close(pipeFds[0]);
      const std::string line(1000, 'x');
      int written = 0;
      for (int i = 0; i < 200; ++i) written += pc::WriteStandardError(line.data(), line.size());
      // A pipe holds 64 kB: some lines went in, the rest were dropped; none with no reader.
      bool counted = pc::DroppedStandardErrorWrites() == size_t(200 - written);
      bool expected = readerGone ? written == 0 : written > 0 && written < 200;
      _exit(counted && expected ? 0 : 11);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "reader gone " << readerGone << ": status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "reader gone " << readerGone;
  }
}

TEST(StandardDescriptors, StandardErrorIsTheCallersLineOnlyWhenItIsTheSameFile) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int line[2], other[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, line) != 0 || pipe(other) != 0) _exit(10);
    pc::NoteCallerLineDescriptor(line[0]);
    dup2(other[1], 2);
    if (pc::StandardErrorIsCallerLine()) _exit(11);  // a pipe of its own
    dup2(line[0], 2);
    if (!pc::StandardErrorIsCallerLine()) _exit(12);  // the caller's socket
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
