// Whose program is at the other end of a loopback TCP connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "web/peer_user.h"

namespace {

TEST(WebPeerUser, TheKernelNamesTheUserOfALoopbackClient) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the kernel pick a free one; getsockname then puts it into address for connect.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  int server = accept(listener, nullptr, nullptr);
  ASSERT_GE(server, 0);
  sockaddr_in local{}, remote{};
  length = sizeof local;
  getsockname(server, reinterpret_cast<sockaddr*>(&local), &length);
  length = sizeof remote;
  getpeername(server, reinterpret_cast<sockaddr*>(&remote), &length);
  // A preset value, so that success without an answer shows up.
  uid_t user = 12345;
  ASSERT_TRUE(web::LocalPeerUser(reinterpret_cast<sockaddr*>(&local),
                                 reinterpret_cast<sockaddr*>(&remote), user));
  EXPECT_EQ(user, getuid());
  // A connection that is not there: nothing is said.
  remote.sin_port = htons(1);
  EXPECT_FALSE(web::LocalPeerUser(reinterpret_cast<sockaddr*>(&local),
                                  reinterpret_cast<sockaddr*>(&remote), user));
  close(server);
  close(client);
  close(listener);
}

}  // namespace
