// The native baseline of a door visit: a program that listens on a loopback port, takes one
// caller, sends the first recorded screen, and then for each key of KEYS (bytes between are
// skipped) the next screen, each in one write, and ends. What a door process that did nothing
// but deliver the same bytes would cost.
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
  if (!SendAll(fd, screens[0])) return 1;
  for (size_t k = 0; argv[2][k] != 0; ++k) {
    char c = 0;
    do {
      if (recv(fd, &c, 1, 0) != 1) return 1;
    } while (c != argv[2][k]);
    if (!SendAll(fd, screens[k + 1])) return 1;
  }
  close(fd);
  return 0;
}
