// Whose program is at the other end of a TCP connection from this host: the kernel knows the
// user owning the client's socket (the socket-diagnostics netlink, as ss(8) asks it), so that
// the connection limits can tell one local user from another although all of them connect
// from a loopback address.
#pragma once
#include <sys/socket.h>
#include <sys/types.h>

namespace web {

// The user owning the socket at remote whose connection to local this is; false when the
// kernel does not say (not a TCP connection on this host, or gone meanwhile).
bool LocalPeerUser(const sockaddr* local, const sockaddr* remote, uid_t& user);

}  // namespace web
