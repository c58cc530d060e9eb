// The far end of a host line in tests: a connected socket pair whose door end goes to a line
// backend while the test plays the caller on the other, and reads and writes that do not block.
#pragma once
#include <string>

namespace tbtest {

struct SocketPair {
  int door = -1, peer = -1;
  SocketPair();
  ~SocketPair();  // closes the peer's end; the door's end belongs to the backend
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;
  void ClosePeer();
};

// Everything the descriptor has now, without blocking.
std::string ReadAvailable(int fd);
// Writes all of bytes; fails the test otherwise.
void Send(int fd, const std::string& bytes);

}  // namespace tbtest
