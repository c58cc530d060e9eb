// What the web console asks of a browser's request before it acts on it, as plain functions of
// the request's header values: whose session it carries, whether it comes from the console's
// own page, and the cookie that a login sets.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace web {

// The cookie's name: with the __Host- prefix when it is Secure (the browser then keeps it to
// this host and path only), plain otherwise.
constexpr char kSecureCookie[] = "__Host-tollbell";
constexpr char kPlainCookie[] = "tollbell";
// The cookie of a browser that has logged in before (sessions.h, KnownBrowsers).
constexpr char kSecureKnownCookie[] = "__Host-tollbell-known";
constexpr char kPlainKnownCookie[] = "tollbell-known";

// The value of the cookie name in a Cookie header; empty when it is not there.
std::string CookieValue(std::string_view header, std::string_view name);

// The Set-Cookie value for a session token: HttpOnly, SameSite=Strict, Path=/, Secure when
// secure; an empty token clears the cookie.
std::string SessionCookie(const std::string& token, bool secure);

// The Set-Cookie value for a known browser's token: as the session's, kept for 90 days.
std::string KnownCookie(const std::string& token, bool secure);

// The origin the page has when it is served to this request: scheme://host as the browser
// sees it (host from the Host header, lower case). Empty when the Host header is unusable.
std::string OwnOrigin(std::string_view host, bool https);

// A request that may change something (a login, a logout, a WebSocket that types keys) must
// come from the console's own page: an Origin equal to ownOrigin, and no Sec-Fetch-Site saying
// that another site made it.
bool FromOwnPage(std::string_view origin, std::string_view fetchSite, const std::string& ownOrigin);

// The value of field in an application/x-www-form-urlencoded body, decoded; empty when missing.
std::string FormField(std::string_view body, std::string_view field);

// True for an address of this host's loopback (127.0.0.0/8, ::1, or 127/8 mapped into IPv6):
// where the reverse proxy that --trust-proxy speaks of connects from.
bool IsLoopback(std::string_view address);

// The client's address, which the login limit and the connection limits count by: the peer's;
// with a trusted proxy, and only when the peer is the proxy (on loopback), the right-most
// entry of X-Forwarded-For that is not a proxy of this host (the one the proxy itself saw). An
// entry that is not an address, or a header of loopback entries only, leaves the peer's.
std::string ClientAddress(const std::string& peer, std::string_view forwardedFor, bool trustProxy);

// The host part of a Host header (lower case, an IPv6 address without its brackets), without
// the port; empty when the header is not a host with an optional port.
std::string HostName(std::string_view host);

// Whether a request's Host names this server: one of the addresses it serves on (and
// "localhost" when one of them is loopback), or one of the names given with --host. Any other
// name is refused, so that a page of another site whose name was pointed at this server
// (DNS rebinding) is never this console's own page.
bool HostAllowed(std::string_view host, const std::vector<std::string>& addresses,
                 const std::vector<std::string>& names);

// The headers every answer carries: the page's script, style and connections only from itself,
// no framing, no sniffing, no referrer to other sites, no caching.
struct HeaderLine {
  const char* name;
  const char* value;
};
extern const HeaderLine kSecurityHeaders[6];

}  // namespace web
