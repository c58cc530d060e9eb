// The process's standard descriptors: closed ones are put on /dev/null at start, open ones are
// left as they are. Each case runs in a child process, whose descriptors it may close.
#include "platform/host/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>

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

}  // namespace
