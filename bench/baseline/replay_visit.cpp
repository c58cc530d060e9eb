// The native baseline of a door visit: a program that listens on a loopback port, takes one
// caller, sends the first recorded screen, and then for each key of KEYS (bytes between are
// skipped) the next screen, and ends. A screen is the bytes as the door sent them, telnet
// commands included; it goes in one write up to each cursor-position request in it, after which
// the program waits for the caller's answer (up to its final R), as the door does. What a door
// process that did nothing but deliver the same bytes in the same exchange would cost.
//   replay_visit PORT KEYS SCREEN-FILE...   (one more screen file than keys)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Sends a screen, waiting for the caller's answer after each cursor-position request in it.
bool SendScreen(int fd, const std::string& screen) {
  static const std::string request = "\x1b[6n";
  size_t from = 0;
  for (size_t at = screen.find(request); at != std::string::npos; at = screen.find(request, from)) {
    if (!SendAll(fd, screen.substr(from, at + request.size() - from))) return false;
    from = at + request.size();
    char c = 0;
    while (c != 'R') {
      if (recv(fd, &c, 1, 0) != 1) return false;
    }
  }
  return SendAll(fd, screen.substr(from));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || static_cast<size_t>(argc - 3) != std::strlen(argv[2]) + 1) {
    std::fprintf(stderr, "usage: replay_visit PORT KEYS SCREEN-FILE... (one more than keys)\n");
    return 2;
  }
  std::vector<std::string> screens;
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    screens.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0) {
    return 1;
  }
  int fd = accept(listener, nullptr, nullptr);
  close(listener);
  if (fd < 0) return 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (!SendScreen(fd, screens[0])) return 1;
  for (size_t k = 0; argv[2][k] != 0; ++k) {
    char c = 0;
    do {
      if (recv(fd, &c, 1, 0) != 1) return 1;
    } while (c != argv[2][k]);
    if (!SendScreen(fd, screens[k + 1])) return 1;
  }
  close(fd);
  return 0;
}
