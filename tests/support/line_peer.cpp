/*
 * Joins the door's line and the test's caller by a Unix stream socket pair; reads poll with a zero
 * timeout first, so draining an end stops once nothing is waiting.
 */
#include "support/line_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tbtest {

SocketPair::SocketPair() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
    door = fds[0];
    peer = fds[1];
  }
}

SocketPair::~SocketPair() {
  if (peer >= 0) close(peer);
}

void SocketPair::ClosePeer() {
  close(peer);
  // The -1 keeps the destructor from closing this number again after it may have been reused.
  peer = -1;
}

std::string ReadAvailable(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  return text;
}

void Send(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

}  // namespace tbtest
