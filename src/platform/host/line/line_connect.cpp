#include "platform/host/line/line_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/host/line/host_address.h"
#include "platform/host/line/startup_wait.h"

namespace pc {

namespace {

int64_t NowMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// One try at one address, waiting at most waitMillis for the answer. The connected socket
// (blocking, as a BBS would hand it over), or -1 with errno's reason in error.
int TryConnect(const addrinfo& a, int waitMillis, int& error) {
  int fd = socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      error = errno;
      close(fd);
      return -1;
    }
    if (WaitServing(fd, POLLOUT, waitMillis) == 0) {
      error = ETIMEDOUT;
      close(fd);
      return -1;
    }
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error != 0) {
      close(fd);
      return -1;
    }
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

int ConnectToPeer(const std::string& host, int port, std::string& why) {
  addrinfo* found = ResolveHostPort(host, port, false, "connect to", why);
  if (found == nullptr) return -1;
  const std::string where = HostPortText(host, port);
  const int64_t deadline = NowMillis() + kConnectTryingMillis;
  int error = 0;
  int fd = -1;
  for (;;) {
    int64_t tryStart = NowMillis();
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
      int64_t left = deadline - NowMillis();
      fd = TryConnect(*a, left > 0 ? static_cast<int>(left) : 0, error);
    }
    if (fd >= 0 || NowMillis() >= deadline) break;
    // The BBS may not be listening yet: wait a little and try again.
    int64_t pause = tryStart + kConnectRetryMillis - NowMillis();
    if (pause > deadline - NowMillis()) pause = deadline - NowMillis();
    if (pause > 0) WaitServing(-1, 0, static_cast<int>(pause));
  }
  freeaddrinfo(found);
  if (fd < 0) {
    why = "cannot connect to " + where + " (tried for " +
          std::to_string(kConnectTryingMillis / 1000) + " s): " + std::strerror(error);
  }
  return fd;
}

}  // namespace pc
