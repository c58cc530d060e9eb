/*
 * Opens a client connection to a door's Unix socket and exchanges wire frames over it. Connect
 * checks the directory and hands its descriptor to ConnectAt, which checks the socket, connects,
 * checks the peer and sends the greeting. ReadFrames then gathers bytes in the connection's buffer
 * until they make whole frames, and SendAll writes. A failed connect fills in why and leaves the
 * connection as it was.
 */
#include "attach/console_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/console/private_directory.h"

namespace attach {

bool Connect(const std::string& path, const pc::wire::Hello& hello, Connection& connection,
             std::string& why) {
  std::string directoryPath, name;
  if (!pc::SplitSocketPath(path, directoryPath, name)) {
    why = "not a socket's path";
    return false;
  }
  std::string trouble;
  int directory = pc::OpenWatchedDirectory(directoryPath, trouble);
  if (directory < 0) {
    why = "not safe to use: the directory " + trouble;
    return false;
  }
  bool connected = ConnectAt(directory, name, hello, connection, why);
  close(directory);
  return connected;
}

bool ConnectAt(int directoryFd, const std::string& name, const pc::wire::Hello& hello,
               Connection& connection, std::string& why) {
  struct stat info {};
  // The entry itself is examined, so a symbolic link is refused even when it points to a socket.
  if (fstatat(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (!S_ISSOCK(info.st_mode)) {
    why = S_ISLNK(info.st_mode) ? "is a symbolic link, not a socket" : "is not a socket";
    return false;
  }
  if (!pc::IsTrustedIn(directoryFd, info.st_uid)) {
    why = "not safe to use: the socket " + pc::UntrustedOwner(directoryFd, info.st_uid);
    return false;
  }
  int fd = pc::ConnectIn(directoryFd, name, false);
  if (fd < 0) {
    why = errno == ECONNREFUSED ? "no door is serving it (a socket left by a door that ended)"
                                : std::strerror(errno);
    return false;
  }
  std::string trouble;
  // The earlier check was of the name, which may have been replaced since; this one is of the
  // process actually reached.
  if (!pc::PeerIsTrustedIn(fd, directoryFd, trouble)) {
    // Whoever serves it is not the door's user: not a byte goes to it, nothing of it is shown.
    why = "not safe to use: " + trouble;
    close(fd);
    return false;
  }
  connection.fd = fd;
  // Bytes left from an earlier connection would be taken as the start of this one's first frame.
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
  // An interrupted wait starts again with the full timeout, so the call can last longer than
  // timeoutMillis.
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
    // When frames came with the end, Closed waits for a later call, where recv meets the end
    // again.
    return frames.empty() ? ReadResult::Closed : ReadResult::Frames;
  }
  connection.in.append(buffer, size_t(n));
  if (!pc::wire::TakeFrames(connection.in, frames)) return ReadResult::Garbage;
  return frames.empty() ? ReadResult::Nothing : ReadResult::Frames;
}

bool SendAll(Connection& connection, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A send may take only part: of 10 bytes, if 4 go, the next round offers the other 6.
    ssize_t n = send(connection.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace attach
