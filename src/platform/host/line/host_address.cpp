/*
 * Converts between socket addresses and HOST:PORT text, using the system resolver to go from text
 * to addresses. Peer names and lookup failures share one formatter, so an address reads the same
 * wherever it is reported. Nothing is kept between calls.
 */
#include "platform/host/line/host_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace pc {

std::string PeerAddressText(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (peer.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
    if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) return {};
    return HostPortText(text, ntohs(v4->sin_port));
  }
  if (peer.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
    if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) == nullptr) return {};
    // The brackets keep the address's own colons apart from the port's: ::1 with port 23 becomes
    // [::1]:23.
    return HostPortText("[" + std::string(text) + "]", ntohs(v6->sin6_port));
  }
  return {};
}

std::string HostPortText(const std::string& host, int port) {
  return host + ":" + std::to_string(port);
}

addrinfo* ResolveHostPort(const std::string& host, int port, bool passive,
                          const std::string& doing, std::string& why) {
  std::string name = host;
  // The resolver wants the bare address, so [::1] is looked up as ::1, while host keeps its
  // brackets for the error message.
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
