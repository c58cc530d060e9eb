// The web console's server: HTTP and WebSocket (Boost.Beast on one Asio loop, one thread) for
// the page, the login, and the live nodes of a directory of console sockets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace web {

struct ServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = 8023;
  bool trustProxy = false;   // believe X-Forwarded-Proto and X-Forwarded-For from the proxy
  bool allowShell = false;   // let the page start the sysop's shell (Alt-D)
  std::vector<std::string> hostNames;  // names a request's Host may give besides the addresses
  std::string passwordHash;  // from the password file
  std::string directory;     // the console sockets
};

// Serves until SIGTERM or SIGINT; the exit code (1 when it could not start, with a line on
// standard error).
int RunServer(const ServerOptions& options);

}  // namespace web
