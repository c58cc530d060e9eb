// HOST:PORT as the line settings give it, looked up for a TCP socket.
#pragma once
#include <netdb.h>

#include <string>

namespace pc {

// "HOST:PORT", as messages name the address.
std::string HostPortText(const std::string& host, int port);

// The far end of a connected IPv4 or IPv6 socket as "ADDRESS:PORT" ("[ADDRESS]:PORT" for IPv6);
// empty for any other descriptor.
std::string PeerAddressText(int fd);

// The addresses of host (a bracketed IPv6 address without its brackets) and port for a stream
// socket, to listen on when passive; free them with freeaddrinfo. Null when there are none,
// with why "cannot DOING HOST:PORT: reason".
addrinfo* ResolveHostPort(const std::string& host, int port, bool passive,
                          const std::string& doing, std::string& why);

}  // namespace pc
