// What the web console asks of a browser's request before it acts on it, as plain functions of
// the request's header values: whose session it carries, whether it comes from the console's
// own page, and the cookie that a login sets.
#pragma once
#include <string>
#include <string_view>

namespace web {

// The cookie's name: with the __Host- prefix when it is Secure (the browser then keeps it to
// this host and path only), plain otherwise.
constexpr char kSecureCookie[] = "__Host-tollbell";
constexpr char kPlainCookie[] = "tollbell";

// The value of the cookie name in a Cookie header; empty when it is not there.
std::string CookieValue(std::string_view header, std::string_view name);

// The Set-Cookie value for a session token: HttpOnly, SameSite=Strict, Path=/, Secure when
// secure; an empty token clears the cookie.
std::string SessionCookie(const std::string& token, bool secure);

// The origin the page has when it is served to this request: scheme://host as the browser
// sees it (host from the Host header, lower case). Empty when the Host header is unusable.
std::string OwnOrigin(std::string_view host, bool https);

// A request that may change something (a login, a logout, a WebSocket that types keys) must
// come from the console's own page: an Origin equal to ownOrigin, and no Sec-Fetch-Site saying
// that another site made it.
bool FromOwnPage(std::string_view origin, std::string_view fetchSite, const std::string& ownOrigin);

// The value of field in an application/x-www-form-urlencoded body, decoded; empty when missing.
std::string FormField(std::string_view body, std::string_view field);

// The client's address for the login limit: the peer's, or with a trusted proxy the last
// address the proxy added to X-Forwarded-For.
std::string ClientAddress(const std::string& peer, std::string_view forwardedFor, bool trustProxy);

// The headers every answer carries: the page's script, style and connections only from itself,
// no framing, no sniffing, no referrer to other sites, no caching.
struct HeaderLine {
  const char* name;
  const char* value;
};
extern const HeaderLine kSecurityHeaders[6];

}  // namespace web
