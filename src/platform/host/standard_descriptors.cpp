/*
 * Opens /dev/null on closed descriptors among 0 to 2, and keeps a process-wide list of descriptors
 * that carry a caller's line. Standard error is later compared with that list by device and inode,
 * not by number, so a duplicate is recognised too. Callers must be noted before the question is
 * asked, as the answer rests on the list at that moment.
 */
#include "platform/host/standard_descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/machine/machine_config.h"

namespace pc {

void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // errno is read only after fcntl has failed, so a stale value cannot matter.
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free descriptor, which is this one: the ones below are open.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

}  // namespace pc

namespace pc {

namespace {

std::vector<int> gCallerDescriptors;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

void NoteCallerDescriptor(int fd) {
  if (fd >= 0) gCallerDescriptors.push_back(fd);
}

void NoteCallerDescriptorsFromEnvironment() {
  for (int n = 1; n <= 4; ++n) {
    const char* value = std::getenv(LineSettingName(n).c_str());
    LineSetting setting;
    std::string why;
    // An unset or unparsable setting is passed over silently; why is discarded here.
    if (value == nullptr || !ParseLineSetting(value, setting, why)) continue;
    if (setting.kind == LineSetting::Kind::Stdio) {
      NoteCallerDescriptor(0);
      NoteCallerDescriptor(1);
    } else if (setting.kind == LineSetting::Kind::TelnetFd ||
               setting.kind == LineSetting::Kind::Fd) {
      NoteCallerDescriptor(setting.descriptor);
    }
  }
}

bool StandardErrorIsCallerLine() {
  struct stat error {};
  if (fstat(2, &error) != 0) return false;
  for (int fd : gCallerDescriptors) {
    struct stat line {};
    // A noted descriptor that has since been closed fails fstat and simply does not match.
    if (fd == 2 || (fstat(fd, &line) == 0 && SameFile(error, line))) return true;
  }
  return false;
}

}  // namespace pc
