#include "attach/console_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace attach {

bool Connect(const std::string& path, const pc::wire::Hello& hello, Connection& connection,
             std::string& why) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    why = "the socket path is too long";
    return false;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    why = errno == ECONNREFUSED ? "no door is serving it (a socket left by a door that ended)"
                                : std::strerror(errno);
    close(fd);
    return false;
  }
  connection.fd = fd;
  connection.in.clear();
  // A door that refuses this peer may have said why and closed before the greeting goes out;
  // what it said is read all the same.
  SendAll(connection, pc::wire::EncodeHello(hello));
  return true;
}

void Close(Connection& connection) {
  if (connection.fd >= 0) close(connection.fd);
  connection.fd = -1;
}

ReadResult ReadFrames(Connection& connection, int timeoutMillis,
                      std::vector<pc::wire::Frame>& frames) {
  pollfd p{connection.fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeoutMillis);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return ReadResult::Nothing;
  char buffer[16384];
  ssize_t n;
  do {
    n = recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadResult::Nothing;
  if (n <= 0) {
    // Whatever came whole before the end still counts.
    pc::wire::TakeFrames(connection.in, frames);
    return frames.empty() ? ReadResult::Closed : ReadResult::Frames;
  }
  connection.in.append(buffer, size_t(n));
  if (!pc::wire::TakeFrames(connection.in, frames)) return ReadResult::Garbage;
  return frames.empty() ? ReadResult::Nothing : ReadResult::Frames;
}

bool SendAll(Connection& connection, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(connection.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace attach
