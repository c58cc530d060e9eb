/*
 * Judges browser requests by their header values and builds the cookie and header text of the
 * answers, keeping no state between calls. FromOwnPage compares against the string that OwnOrigin
 * makes, so a Host header that yields no origin also fails that test. HostAllowed rests on
 * HostName, and both it and ClientAddress bring addresses to one written form before using them,
 * so that different spellings of an address count as the same.
 */
#include "web/request_rules.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>

namespace web {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass, so decoded characters are not looked at again: "a%2Bb+c" gives "a+b
// c", since %2B is 2 * 16 + 11 = 43, a plus sign. An incomplete or non-hex escape such as "%4" or
// "%zz" stays as written.
std::string FormDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      out += char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// default-src 'none' blocks the kinds of load that have no directive of their own here, so a new
// kind of page asset needs one added.
const HeaderLine kSecurityHeaders[6] = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
     "img-src 'self'; manifest-src 'self'; worker-src 'self'; form-action 'self'; "
     "frame-ancestors 'none'; base-uri 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "same-origin"},  // "no-referrer" would make the Origin of a POST "null"
    {"Cache-Control", "no-store"},
    {"Cross-Origin-Opener-Policy", "same-origin"},
};

// The first cookie of that name wins, and only the first '=' splits a pair: "a=1; b=x=y" gives
// "x=y" for b. Pieces without '=' are skipped.
std::string CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    size_t end = header.find(';');
    std::string_view pair = Trim(header.substr(0, end));
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    if (Trim(pair.substr(0, equals)) == name) return std::string(Trim(pair.substr(equals + 1)));
  }
  return "";
}

// Clearing works only with the same secure value as at login, because the name depends on it.
// Without Max-Age the cookie lasts as long as the browser's session; the real expiry is the
// session table's.
std::string SessionCookie(const std::string& token, bool secure) {
  std::string cookie = std::string(secure ? kSecureCookie : kPlainCookie) + "=" + token +
                       "; Path=/; HttpOnly; SameSite=Strict";
  if (secure) cookie += "; Secure";
  if (token.empty()) cookie += "; Max-Age=0";
  return cookie;
}

// 7776000 seconds are 90 days, the same span as KnownBrowsers::kLifetimeMillis; change both
// together.
std::string KnownCookie(const std::string& token, bool secure) {
  std::string cookie = std::string(secure ? kSecureKnownCookie : kPlainKnownCookie) + "=" + token +
                       "; Path=/; HttpOnly; SameSite=Strict; Max-Age=7776000";
  if (secure) cookie += "; Secure";
  return cookie;
}

std::string OwnOrigin(std::string_view host, bool https) {
  if (host.empty() || host.size() > 255) return "";
  std::string lower;
  for (char c : host) {
    // A host name, an IPv4 address, or an IPv6 one in brackets, with an optional port.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
          c == '[' || c == ']')) {
      return "";
    }
    lower += char(std::tolower(static_cast<unsigned char>(c)));
  }
  return std::string(https ? "https://" : "http://") + lower;
}

// ownOrigin must already be lower case, as OwnOrigin makes it, because only origin is folded here.
// A missing Sec-Fetch-Site passes, since not every browser sends it, but a missing Origin does
// not.
bool FromOwnPage(std::string_view origin, std::string_view fetchSite,
                 const std::string& ownOrigin) {
  if (ownOrigin.empty() || origin.empty()) return false;
  if (!fetchSite.empty() && fetchSite != "same-origin") return false;
  if (origin.size() != ownOrigin.size()) return false;
  for (size_t i = 0; i < origin.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(origin[i])) != ownOrigin[i]) return false;
  }
  return true;
}

// Splits at '&' and '=' before decoding, so an escaped %26 or %3D stays inside its value. The
// first match wins, and a field without '=' counts as empty.
std::string FormField(std::string_view body, std::string_view field) {
  while (!body.empty()) {
    size_t end = body.find('&');
    std::string_view pair = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    size_t equals = pair.find('=');
    std::string_view name = pair.substr(0, equals);
    if (FormDecode(name) != field) continue;
    return equals == std::string_view::npos ? "" : FormDecode(pair.substr(equals + 1));
  }
  return "";
}

bool IsLoopback(std::string_view address) {
  std::string text(address);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  // In an IPv4-mapped address bytes 12 to 15 hold the IPv4 one, so byte 12 is its first octet.
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

namespace {

// The address in its usual written form; empty when text is not an address.
std::string CanonicalAddress(std::string_view text) {
  std::string copy(text);
  char out[INET6_ADDRSTRLEN] = {};
  in_addr v4{};
  if (inet_pton(AF_INET, copy.c_str(), &v4) == 1) {
    return inet_ntop(AF_INET, &v4, out, sizeof out) ? out : "";
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, copy.c_str(), &v6) == 1) {
    return inet_ntop(AF_INET6, &v6, out, sizeof out) ? out : "";
  }
  return "";
}

}  // namespace

std::string ClientAddress(const std::string& peer, std::string_view forwardedFor, bool trustProxy) {
  if (!trustProxy || !IsLoopback(peer)) return peer;
  while (!forwardedFor.empty()) {
    size_t comma = forwardedFor.rfind(',');
    std::string_view entry =
        Trim(comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1));
    forwardedFor = comma == std::string_view::npos ? std::string_view()
                                                   : forwardedFor.substr(0, comma);
    std::string address = CanonicalAddress(entry);
    if (address.empty()) return peer;  // not an address: nothing left of it can be believed
    if (!IsLoopback(address)) return address;
  }
  return peer;
}

// Splits off the name and leaves the port with its colon in host: "[::1]:8080" becomes "::1" and
// ":8080". An IPv6 address without brackets is refused, as its first colon would be taken for the
// port's.
std::string HostName(std::string_view host) {
  if (host.empty() || host.size() > 255) return "";
  std::string name;
  if (host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return "";
    name = std::string(host.substr(1, close - 1));
    host.remove_prefix(close + 1);
    // Brackets are for IPv6 only; the colon test turns away an IPv4 address inside them.
    if (CanonicalAddress(name).empty() || name.find(':') == std::string::npos) return "";
  } else {
    size_t colon = host.find(':');
    name = std::string(host.substr(0, colon));
    host = colon == std::string_view::npos ? std::string_view() : host.substr(colon);
    if (name.empty()) return "";
    for (char c : name) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return "";
    }
  }
  if (!host.empty()) {
    // A colon and one to five digits.
    if (host.front() != ':' || host.size() < 2 || host.size() > 6) return "";
    for (char c : host.substr(1)) {
      if (c < '0' || c > '9') return "";
    }
  }
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

bool HostAllowed(std::string_view host, const std::vector<std::string>& addresses,
                 const std::vector<std::string>& names) {
  std::string name = HostName(host);
  if (name.empty()) return false;
  for (const std::string& allowed : names) {
    if (HostName(allowed) == name) return true;
  }
  std::string address = CanonicalAddress(name);
  for (const std::string& served : addresses) {
    std::string canonical = CanonicalAddress(served);
    // A name such as "localhost" has an empty address, and so has a served entry that does not
    // parse; without the first test those two would match.
    if (!address.empty() && canonical == address) return true;
    if (name == "localhost" && IsLoopback(canonical)) return true;
  }
  return false;
}

}  // namespace web
