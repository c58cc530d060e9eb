#include "platform/host/line/line_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/line/startup_wait.h"

namespace pc {

namespace {
constexpr int kWaitWithoutWatchMillis = 100;
}

std::unique_ptr<PtyLine> PtyLine::Open(std::string& why) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  char name[128];
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, name, sizeof name) != 0) {
    why = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
    if (master >= 0) close(master);
    return nullptr;
  }
  // Raw both ways: neither side's bytes are echoed or translated on the way.
  termios mode{};
  if (tcgetattr(master, &mode) == 0) {
    cfmakeraw(&mode);
    tcsetattr(master, TCSANOW, &mode);
  }
  // A master whose other side was never opened shows no hang-up; once it has been opened and
  // closed, it does until the next opening. So open and close it once here.
  int once = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (once >= 0) close(once);
  return std::unique_ptr<PtyLine>(new PtyLine(master, name));
}

PtyLine::PtyLine(int master, std::string name)
    : StreamLine(master, master, true), name_(std::move(name)) {
  SetConnected(false);
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ >= 0 && inotify_add_watch(watch_, name_.c_str(), IN_OPEN) < 0) {
    close(watch_);
    watch_ = -1;
  }
  SenseLines();
}

PtyLine::~PtyLine() {
  if (watch_ >= 0) close(watch_);
}

bool PtyLine::PeerOpen() const {
  pollfd p{ReadFd(), POLLIN, 0};
  return poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) == 0;
}

void PtyLine::DrainWatch() {
  if (watch_ < 0) return;
  char events[4096];
  while (read(watch_, events, sizeof events) > 0) {
  }
}

void PtyLine::WaitForPeer() {
  while (!PeerOpen()) {
    if (watch_ >= 0) {
      WaitServing(watch_, POLLIN, -1);
      DrainWatch();
    } else {
      WaitServing(-1, 0, kWaitWithoutWatchMillis);
    }
  }
  SetConnected(true);
}

int PtyLine::WaitDescriptor() const {
  // While the other side is closed the master shows a hang-up at every poll; the watch wakes
  // the wait when someone opens it instead.
  return Connected() ? StreamLine::WaitDescriptor() : watch_;
}

void PtyLine::SenseLines() {
  DrainWatch();
  if (!Connected() && PeerOpen()) SetConnected(true);
}

void PtyLine::ConnectionLost() {
  StreamLine::ConnectionLost();
  tcflush(ReadFd(), TCIOFLUSH);  // what the closed side left unread is not for the next one
}

}  // namespace pc
