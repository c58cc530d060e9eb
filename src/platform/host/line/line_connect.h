// A line that the door connects itself: some BBSes (and DOS-door bridges) listen on a port of
// their own for the door and carry the caller's bytes raw over that connection.
#pragma once
#include <string>

namespace pc {

// How long the door keeps trying to reach the BBS, and how often.
constexpr int kConnectTryingMillis = 2000;
constexpr int kConnectRetryMillis = 250;

// A socket connected to host:port (an IPv6 address may be in brackets), tried again while the
// far side refuses or does not answer, for about kConnectTryingMillis. -1 with the reason.
int ConnectToPeer(const std::string& host, int port, std::string& why);

}  // namespace pc
