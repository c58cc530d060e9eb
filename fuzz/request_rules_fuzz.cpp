// The web console's rules for a request over any header values. The input is up to four
// values, one a line: a Host header, an X-Forwarded-For, a Cookie header, a form body. What
// holds:
// - the origin of a Host is empty or "http(s)://" and the host in lower case, and the page of
//   that origin is its own page (unless another site says it made the request);
// - a Host allowed for a loopback server names its address or localhost (or a name given);
// - the client address is the peer's unless the peer is the proxy on loopback, and then it is
//   an address written as such, never a loopback one;
// - a cookie's value and a form field are no longer than what they came from.
#include <arpa/inet.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/fuzz_check.h"
#include "web/request_rules.h"

namespace {

using tbfuzz::Check;

bool IsAddress(const std::string& text) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, text.c_str(), bytes) == 1 ||
         inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

std::string Lower(const std::string& text) {
  std::string out;
  for (char c : text) out += char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts =
      tbfuzz::SplitInput(tbfuzz::Bytes(data, size), "\n", 4);
  parts.resize(4);
  const std::string& host = parts[0];
  const std::string& forwarded = parts[1];
  const std::string& cookies = parts[2];
  const std::string& body = parts[3];

  for (bool https : {false, true}) {
    std::string origin = web::OwnOrigin(host, https);
    if (origin.empty()) continue;
    Check(origin == std::string(https ? "https://" : "http://") + Lower(host),
          "the origin is not the host's");
    Check(web::FromOwnPage(origin, "", origin), "the page's own origin is refused");
    Check(web::FromOwnPage(origin, "same-origin", origin), "a same-origin request is refused");
    Check(!web::FromOwnPage(origin, "cross-site", origin), "a cross-site request is let in");
  }

  std::string name = web::HostName(host);
  Check(name == Lower(name), "a host name not in lower case");
  if (web::HostAllowed(host, {"127.0.0.1"}, {"console.example.org"})) {
    Check(name == "127.0.0.1" || name == "localhost" || name == "console.example.org",
          "a foreign host let in: " + name);
  }

  for (const char* peer : {"127.0.0.1", "192.0.2.9"}) {
    Check(web::ClientAddress(peer, forwarded, false) == peer, "a header believed untrusted");
    std::string client = web::ClientAddress(peer, forwarded, true);
    if (!web::IsLoopback(peer)) {
      Check(client == peer, "a header believed from a peer that is not the proxy");
    } else if (client != peer) {
      Check(IsAddress(client) && !web::IsLoopback(client), "the client is not an address: " +
                                                              client);
      Check(forwarded.find(client) != std::string::npos || client.find(':') != std::string::npos,
            "the client is not from the header");
    }
  }

  for (const char* cookie : {web::kPlainCookie, web::kPlainKnownCookie}) {
    std::string value = web::CookieValue(cookies, cookie);
    Check(value.size() <= cookies.size() && value.find(';') == std::string::npos,
          "a cookie value that was not in the header");
  }
  Check(web::FormField(body, "password").size() <= body.size(), "a form field grew");
  return 0;
}
