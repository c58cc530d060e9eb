/*
 * Turns a host and port into address candidates through getaddrinfo, and words a failed lookup
 * with the host as it was given, brackets included.
 */
#include "platform/host/line/host_address.h"

#include <sys/socket.h>

namespace pc {

std::string HostPortText(const std::string& host, int port) {
  return host + ":" + std::to_string(port);
}

addrinfo* ResolveHostPort(const std::string& host, int port, bool passive,
                          const std::string& doing, std::string& why) {
  std::string name = host;
  // getaddrinfo takes no brackets, so "[::1]" is looked up as "::1"; a name with only one of the
  // two is left alone.
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  if (passive) hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  int status = getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (status != 0) {
    why = "cannot " + doing + " " + HostPortText(host, port) + ": " + gai_strerror(status);
    return nullptr;
  }
  return found;
}

}  // namespace pc
