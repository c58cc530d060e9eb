#include "platform/host/line/standard_descriptors.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/line/line_stream.h"
#include "platform/machine/machine_config.h"

namespace pc {

namespace {

struct FileId {
  dev_t dev;
  ino_t ino;
};

// How standard error is written. A pipe or terminal gets a non-blocking descriptor of its own
// (a new open file description of the same file, so the flags of the one shared with the
// program that started us stay as they were); a socket is sent to with MSG_DONTWAIT; a regular
// file never holds a write up and is written as it is.
struct ErrorOutput {
  bool prepared = false;
  int fd = 2;
  bool socket = false;
  size_t dropped = 0;
};
ErrorOutput gErrorOutput;

std::vector<FileId> gCallerLine;
bool gLogOnStandardError = false;

void PrepareErrorOutput() {
  ErrorOutput& out = gErrorOutput;
  out.prepared = true;
  struct stat st {};
  if (fstat(2, &st) != 0) return;
  if (S_ISSOCK(st.st_mode)) {
    out.socket = true;
  } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
    int own = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // ENXIO: a pipe whose reader has gone; its writes fail at once anyway.
    if (own >= 0) out.fd = own;
  }
}

}  // namespace

void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free descriptor, which is this one: the ones below are open.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

bool WriteStandardError(const char* text, size_t length) {
  ErrorOutput& out = gErrorOutput;
  if (!out.prepared) PrepareErrorOutput();
  while (length > 0) {
    long n = out.socket ? send(2, text, length, MSG_DONTWAIT | MSG_NOSIGNAL)
                        : WriteWithoutSigpipe(out.fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ++out.dropped;
      return false;
    }
    text += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

size_t DroppedStandardErrorWrites() {
  return gErrorOutput.dropped;
}

void NoteCallerLineDescriptor(int fd) {
  struct stat st {};
  if (fstat(fd, &st) == 0) gCallerLine.push_back({st.st_dev, st.st_ino});
}

bool StandardErrorIsCallerLine() {
  struct stat st {};
  if (fstat(2, &st) != 0) return false;
  for (const FileId& id : gCallerLine) {
    if (id.dev == st.st_dev && id.ino == st.st_ino) return true;
  }
  return false;
}

void SaySysopLine(const std::string& text) {
  if (StandardErrorIsCallerLine()) return;
  std::string line = "tollbell: " + text + "\n";
  WriteStandardError(line.data(), line.size());
}

void NoteLogOnStandardError() {
  gLogOnStandardError = true;
}

bool LogOnStandardError() {
  return gLogOnStandardError;
}

void SayLoggedLine(const std::string& text) {
  if (!gLogOnStandardError) SaySysopLine(text);
}

}  // namespace pc

namespace pc {

void NoteCallerDescriptorsFromEnvironment() {
  for (int n = 1; n <= 4; ++n) {
    const char* value = std::getenv(LineSettingName(n).c_str());
    LineSetting setting;
    std::string why;
    if (value == nullptr || !ParseLineSetting(value, setting, why)) continue;
    if (setting.kind == LineSetting::Kind::Stdio) {
      NoteCallerLineDescriptor(0);
      NoteCallerLineDescriptor(1);
    } else if (setting.kind == LineSetting::Kind::TelnetFd ||
               setting.kind == LineSetting::Kind::Fd) {
      NoteCallerLineDescriptor(setting.descriptor);
    }
  }
}

}  // namespace pc
