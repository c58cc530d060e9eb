/*
 * Asks the kernel, over a socket-diagnostics netlink socket, which user owns the client end of a
 * TCP connection. Put turns both socket addresses into one socket id, and LocalPeerUser sends a
 * single request for it and takes the user from the first reply. Each call opens and closes its
 * own netlink socket, and user is written only when the answer is true.
 */
#include "web/peer_user.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace web {

namespace {

// Port and address of an IPv4 or IPv6 socket address into a socket id's fields.
bool Put(const sockaddr* address, __be16& port, __be32 (&bytes)[4], int& family) {
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    port = in->sin_port;
    // Port and address stay in network byte order, as the socket id wants them. IPv4 fills just
    // the first of the four words; the others are zero from the caller's initialiser.
    std::memcpy(bytes, &in->sin_addr, 4);
  } else if (address->sa_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(address);
    port = in->sin6_port;
    std::memcpy(bytes, &in->sin6_addr, 16);
  } else {
    return false;
  }
  family = address->sa_family;
  return true;
}

}  // namespace

bool LocalPeerUser(const sockaddr* local, const sockaddr* remote, uid_t& user) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  int localFamily = 0, remoteFamily = 0;
  // The client's own socket: its source is our remote end, its destination our local one.
  if (!Put(remote, message.request.id.idiag_sport, message.request.id.idiag_src, remoteFamily) ||
      !Put(local, message.request.id.idiag_dport, message.request.id.idiag_dst, localFamily) ||
      localFamily != remoteFamily) {
    return false;
  }
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // No dump flag: the id names one exact socket, so one answer is expected.
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = uint8_t(localFamily);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return false;
  bool found = false;
  // Waits 200 ms at most; after a timeout length is -1, the loop is skipped and the result is
  // false.
  timeval wait{0, 200000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) == ssize_t(sizeof message)) {
    alignas(nlmsghdr) char buffer[8192];
    ssize_t length = recv(fd, buffer, sizeof buffer, 0);
    for (auto* reply = reinterpret_cast<nlmsghdr*>(buffer);
         length > 0 && NLMSG_OK(reply, size_t(length)); reply = NLMSG_NEXT(reply, length)) {
      // A socket that is not found comes back as an error message, whose type differs, and ends
      // here.
      if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        break;
      }
      const auto* diag = reinterpret_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
      user = diag->idiag_uid;
      found = true;
      break;
    }
  }
  close(fd);
  return found;
}

}  // namespace web
