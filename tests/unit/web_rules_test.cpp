// The web console's rules for requests, sessions, the login limit and the page's messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/console/key_decoder.h"
#include "web/browser_messages.h"
#include "web/connection_slots.h"
#include "web/request_rules.h"
#include "web/sessions.h"

namespace {

using web::BrowserMessage;

// Checks the web console's decisions on plain values, with no server or socket running. Header and
// form strings go through the request rules, while sessions, login attempts and known browsers are
// tables that take the current time as an argument, so expiry and refill are tested to the
// millisecond without waiting. Connection slots are driven by ids and client names alone. The last
// tests turn a browser's text messages into key pairs, and a node list into escaped JSON.
TEST(WebRequestRules, CookieValueFindsTheNamedCookieOnly) {
  EXPECT_EQ(web::CookieValue("a=1; tollbell=abc; b=2", "tollbell"), "abc");
  EXPECT_EQ(web::CookieValue("tollbellx=1;  tollbell = abc ", "tollbell"), "abc");
  EXPECT_EQ(web::CookieValue("xtollbell=abc", "tollbell"), "");
  EXPECT_EQ(web::CookieValue("", "tollbell"), "");
  EXPECT_EQ(web::CookieValue("__Host-tollbell=s; tollbell=p", "__Host-tollbell"), "s");
}

// Browsers accept the __Host- prefix only on a Secure cookie with Path=/, so the name changes with
// TLS too. An empty token yields the clearing cookie, whose Max-Age=0 makes the browser drop it.
// The known browser's 7776000 seconds are 90 days.
TEST(WebRequestRules, TheSessionCookieIsHttpOnlyStrictAndSecureOnlyOverTls) {
  EXPECT_EQ(web::SessionCookie("t", false), "tollbell=t; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(web::SessionCookie("t", true),
            "__Host-tollbell=t; Path=/; HttpOnly; SameSite=Strict; Secure");
  EXPECT_EQ(web::SessionCookie("", false),
            "tollbell=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
  EXPECT_EQ(web::KnownCookie("k", false),
            "tollbell-known=k; Path=/; HttpOnly; SameSite=Strict; Max-Age=7776000");
  EXPECT_EQ(web::KnownCookie("k", true),
            "__Host-tollbell-known=k; Path=/; HttpOnly; SameSite=Strict; Max-Age=7776000; Secure");
  // The session's cookie is not the known browser's, nor the other way round.
  EXPECT_EQ(web::CookieValue("tollbell-known=k", web::kPlainCookie), "");
  EXPECT_EQ(web::CookieValue("tollbell=s", web::kPlainKnownCookie), "");
}

TEST(WebRequestRules, OnlyTheConsolesOwnPageMayChangeAnything) {
  const std::string own = web::OwnOrigin("127.0.0.1:8023", false);
  ASSERT_EQ(own, "http://127.0.0.1:8023");
  EXPECT_EQ(web::OwnOrigin("Console.Example.org", true), "https://console.example.org");
  EXPECT_EQ(web::OwnOrigin("[::1]:8023", false), "http://[::1]:8023");
  // A Host that cannot form an origin yields an empty string, which FromOwnPage must treat as
  // matching nothing, as the last check of this test shows.
  EXPECT_EQ(web::OwnOrigin("", false), "");
  EXPECT_EQ(web::OwnOrigin("a b", false), "");
  EXPECT_EQ(web::OwnOrigin("evil/x", false), "");
  struct Case {
    const char* origin;
    const char* fetchSite;
    bool allowed;
  };
  // Both headers must agree: a matching origin is still refused when fetchSite says cross-site or
  // same-site, while an empty fetchSite leaves the origin to decide. Port 80231 begins with the
  // console's own origin, so a prefix comparison would wrongly let it in. Scheme and host compare
  // without regard to case.
  const Case cases[] = {
      {"http://127.0.0.1:8023", "", true},
      {"http://127.0.0.1:8023", "same-origin", true},
      {"HTTP://127.0.0.1:8023", "", true},
      {"http://127.0.0.1:8023", "cross-site", false},
      {"http://127.0.0.1:8023", "same-site", false},
      {"http://evil.example", "", false},
      {"https://127.0.0.1:8023", "", false},
      {"http://127.0.0.1:80231", "", false},
      {"null", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(web::FromOwnPage(c.origin, c.fetchSite, own), c.allowed)
        << c.origin << " " << c.fetchSite;
  }
  EXPECT_FALSE(web::FromOwnPage("http://127.0.0.1:8023", "", ""));
}

TEST(WebRequestRules, FormFieldsAreDecoded) {
  // Fields are split before they are decoded, so the %26 becomes part of the value instead of
  // ending it.
  EXPECT_EQ(web::FormField("password=a+b%26c%3D", "password"), "a b&c=");
  // Broken escapes stay as typed, so a password with a stray percent sign is not altered or cut
  // short.
  EXPECT_EQ(web::FormField("x=1&password=%zz%4", "password"), "%zz%4");
  EXPECT_EQ(web::FormField("passwordx=1&password", "password"), "");
  EXPECT_EQ(web::FormField("", "password"), "");
}

TEST(WebRequestRules, TheClientIsTheRightMostForwardedAddressOnlyFromTheTrustedProxy) {
  struct Case {
    const char* peer;
    const char* forwardedFor;
    bool trust;
    const char* client;
  };
  const Case cases[] = {
      {"127.0.0.1", "10.0.0.9, 192.0.2.7", true, "192.0.2.7"},
      {"127.0.0.1", "10.0.0.9, 192.0.2.7", false, "127.0.0.1"},
      {"127.0.0.1", "", true, "127.0.0.1"},
      // A chain of this host's own proxies is passed over, right to left.
      {"127.0.0.1", "10.0.0.9, 192.0.2.7, 127.0.0.1, ::1", true, "192.0.2.7"},
      {"::1", "2001:db8::0001", true, "2001:db8::1"},
      {"127.0.0.1", "127.0.0.5", true, "127.0.0.1"},
      // Only the proxy on this host is believed; a header sent from elsewhere is not.
      {"192.0.2.50", "10.0.0.9", true, "192.0.2.50"},
      // Whatever is not an address ends the believable part of the header.
      {"127.0.0.1", "10.0.0.9, evil", true, "127.0.0.1"},
      {"127.0.0.1", "10.0.0.9, , 127.0.0.1", true, "127.0.0.1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(web::ClientAddress(c.peer, c.forwardedFor, c.trust), c.client)
        << c.peer << " " << c.forwardedFor << " " << c.trust;
  }
  EXPECT_TRUE(web::IsLoopback("127.9.8.7"));
  EXPECT_TRUE(web::IsLoopback("::ffff:127.0.0.1"));
  EXPECT_FALSE(web::IsLoopback("128.0.0.1"));
  EXPECT_FALSE(web::IsLoopback("localhost"));
}

TEST(WebRequestRules, TheHostMustBeAnAddressServedOrANameGiven) {
  const std::vector<std::string> loopback = {"127.0.0.1"};
  const std::vector<std::string> names = {"Console.Example.org"};
  struct Case {
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1:8023", true},   {"127.0.0.1", true},          {"localhost:8023", true},
      {"console.example.org", true}, {"CONSOLE.example.org:443", true},
      {"evil.example", false},    {"evil.example:8023", false}, {"127.0.0.2:8023", false},
      {"[::1]:8023", false},      {"127.0.0.1:80x", false},     {"127.0.0.1:", false},
      {"", false},                {"console.example.org.evil", false},
      {"a b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(web::HostAllowed(c.host, loopback, names), c.allowed) << c.host;
  }
  EXPECT_TRUE(web::HostAllowed("[::1]:8023", {"::1"}, {}));
  // Addresses are compared by value, not by spelling: 0:0::1 and ::1 are the same.
  EXPECT_TRUE(web::HostAllowed("[0:0::1]", {"::1"}, {}));
  EXPECT_FALSE(web::HostAllowed("localhost", {"192.0.2.1"}, {}));
  EXPECT_EQ(web::HostName("[2001:DB8::1]:8023"), "2001:db8::1");
  EXPECT_EQ(web::HostName("[x]:1"), "");
}

TEST(WebSessions, ASessionLastsUntilItEndsOrExpires) {
  web::SessionTable table;
  std::string token = table.Open(1000);
  EXPECT_EQ(token.size(), 64u);
  EXPECT_TRUE(table.Valid(token, 1000));
  EXPECT_FALSE(table.Valid(token + "0", 1000));
  EXPECT_FALSE(table.Valid(std::string(64, '0'), 1000));
  std::string other = table.Open(1000);
  EXPECT_NE(token, other);
  table.End(token);
  EXPECT_FALSE(table.Valid(token, 1001));
  // The lifetime's end is exclusive: the last valid moment is one millisecond before it. Once
  // expired, the session must also be gone from the count.
  EXPECT_TRUE(table.Valid(other, 1000 + web::SessionTable::kLifetimeMillis - 1));
  EXPECT_FALSE(table.Valid(other, 1000 + web::SessionTable::kLifetimeMillis));
  EXPECT_EQ(table.Count(), 0u);
}

TEST(WebSessions, TheOldestSessionGivesWayPastTheLimit) {
  web::SessionTable table;
  std::string first = table.Open(0);
  // Together with the first session this fills the table exactly to its limit, where nothing gives
  // way yet; the next Open pushes out the oldest.
  for (size_t i = 1; i < web::SessionTable::kMaxSessions; ++i) table.Open(int64_t(i));
  EXPECT_TRUE(table.Valid(first, 100));
  std::string last = table.Open(100);
  EXPECT_FALSE(table.Valid(first, 100));
  EXPECT_TRUE(table.Valid(last, 100));
  EXPECT_EQ(table.Count(), web::SessionTable::kMaxSessions);
}

TEST(WebLoginLimiter, AClientGetsItsBurstOfFailuresThenOneAttemptPerRefill) {
  web::LoginLimiter limiter;
  int64_t wait = 0;
  // Each round takes a place with Allow and loses it through a failed Judged, all at time 0, so
  // the wait afterwards is one whole refill. One refill later a single attempt is free again, and
  // client b has its own allowance throughout.
  for (int i = 0; i < int(web::LoginLimiter::kPerClient.burst); ++i) {
    EXPECT_TRUE(limiter.Allow("a", 0, wait)) << i;
    limiter.Judged("a", false, 0);
  }
  EXPECT_FALSE(limiter.Allow("a", 0, wait));
  EXPECT_EQ(wait, web::LoginLimiter::kPerClient.refillMillis);
  EXPECT_FALSE(limiter.Allow("a", web::LoginLimiter::kPerClient.refillMillis - 1, wait));
  EXPECT_TRUE(limiter.Allow("a", web::LoginLimiter::kPerClient.refillMillis, wait));
  EXPECT_TRUE(limiter.Allow("b", web::LoginLimiter::kPerClient.refillMillis, wait));
}

TEST(WebLoginLimiter, RightPasswordsCostNothingAndOthersFailuresNeverCount) {
  web::LoginLimiter limiter;
  int64_t wait = 0;
  // A flood from many addresses: each is judged; the sysop's address is untouched by it.
  for (int i = 0; i < 10000; ++i) {
    // Every i gives a distinct address: 9999 becomes 10.0.39.15. None has failed before, so each
    // must be allowed, while the table may not grow past kMaxClients.
    std::string client = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
    ASSERT_TRUE(limiter.Allow(client, i, wait)) << client;
    limiter.Judged(client, false, i);
  }
  EXPECT_LE(limiter.Clients(), web::LoginLimiter::kMaxClients);
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(limiter.Allow("192.0.2.7", 10000 + i, wait)) << i;
    // A right password gives back the place that Allow took, so these attempts never use up the
    // burst.
    limiter.Judged("192.0.2.7", true, 10000 + i);
  }
  // Attempts under way hold their place: no more run at once than the burst.
  int running = 0;
  while (limiter.Allow("c", 0, wait)) ++running;
  EXPECT_EQ(running, int(web::LoginLimiter::kPerClient.burst));
  limiter.Judged("c", true, 0);
  EXPECT_TRUE(limiter.Allow("c", 0, wait));
}

TEST(WebKnownBrowsers, ATokenIsKnownUntilItExpires) {
  web::KnownBrowsers known;
  std::string token = known.Add(0);
  EXPECT_EQ(token.size(), 64u);
  EXPECT_TRUE(known.Known(token, web::KnownBrowsers::kLifetimeMillis - 1));
  EXPECT_FALSE(known.Known(std::string(64, '0'), 0));
  // An empty token is what a browser without the cookie presents.
  EXPECT_FALSE(known.Known("", 0));
  EXPECT_FALSE(known.Known(token, web::KnownBrowsers::kLifetimeMillis));
}

TEST(WebConnectionSlots, ANewcomerAlwaysGetsInAndTheBusiestClientGivesWay) {
  // Two connections per client and four in all. Take returns the ids that must be closed to make
  // room, empty when there was room.
  web::ConnectionSlots slots(2, 4);
  EXPECT_TRUE(slots.Take(1, "a").empty());
  EXPECT_TRUE(slots.Take(2, "a").empty());
  // A third from a: its own oldest goes.
  EXPECT_EQ(slots.Take(3, "a"), std::vector<uint64_t>{1});
  EXPECT_TRUE(slots.Take(4, "b").empty());
  EXPECT_TRUE(slots.Take(5, "c").empty());
  // Now a holds 2 and 3, b holds 4 and c holds 5.
  EXPECT_EQ(slots.Count(), 4u);
  // Full: the client holding most (a) gives its oldest, never the newcomer's turn.
  EXPECT_EQ(slots.Take(6, "d"), std::vector<uint64_t>{2});
  EXPECT_TRUE(slots.Holds(6));
  EXPECT_FALSE(slots.Holds(2));
  // Giving back 6 leaves three held, so the next newcomer displaces no one.
  slots.Give(6);
  EXPECT_FALSE(slots.Holds(6));
  EXPECT_TRUE(slots.Take(7, "e").empty());
}

// A wrong kind is reported with its message but does not stop the caller, so the remaining cases
// still run.
std::vector<pc::KeyPair> KeysOf(const char* text) {
  BrowserMessage message = web::DecodeBrowserMessage(text);
  EXPECT_EQ(message.kind, BrowserMessage::Kind::Keys) << text;
  return message.keys;
}

bool Same(const std::vector<pc::KeyPair>& a, const std::vector<pc::KeyPair>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].ch != b[i].ch || a[i].scan != b[i].scan) return false;
  }
  return true;
}

TEST(WebBrowserMessages, KeysBecomeTheBiosPairsOfThePcsKeyboard) {
  using pc::ExtendedKey;
  struct Case {
    const char* message;
    std::vector<pc::KeyPair> keys;
  };
  // Keys without a character carry 0 and their scan code. The suffixes s and c set the first and
  // second modifier flags. Text arrives as UTF-8 and becomes code page 437, so é turns into 0x82,
  // and a newline becomes Enter. A character with no counterpart is dropped, leaving a Keys
  // message with no keys rather than a Bad one.
  const std::vector<Case> cases = {
      {"key F10", {pc::ExtendedKeyPair(ExtendedKey::F10)}},
      {"key F6", {pc::KeyPair{0, 0x40}}},
      {"key F7", {pc::KeyPair{0, 0x41}}},
      {"key F9", {pc::KeyPair{0, 0x43}}},
      {"key Home", {pc::KeyPair{0, 0x47}}},
      {"key F1 s", {pc::ExtendedKeyPair(ExtendedKey::F1, {true, false, false})}},
      {"key Up c", {pc::ExtendedKeyPair(ExtendedKey::Up, {false, true, false})}},
      {"key Enter", {pc::KeyPair{13, 0x1C}}},
      {"key Esc", {pc::KeyPair{27, 0x01}}},
      {"key Backspace", {pc::KeyPair{8, 0x0E}}},
      {"alt d", {pc::KeyPair{0, 0x20}}},
      {"text Hi", {pc::PlainKeyPair('H'), pc::PlainKeyPair('i')}},
      {"text \xc3\xa9\xe2\x96\x91", {pc::PlainKeyPair(0x82), pc::PlainKeyPair(0xB0)}},  // é ░
      {"text a\nb", {pc::PlainKeyPair('a'), pc::KeyPair{13, 0x1C}, pc::PlainKeyPair('b')}},
      {"text \xe2\x82\xac", {}},  // no euro sign in code page 437
  };
  for (const Case& c : cases) EXPECT_TRUE(Same(KeysOf(c.message), c.keys)) << c.message;
}

TEST(WebBrowserMessages, ViewsShellInputAndNonsense) {
  BrowserMessage open = web::DecodeBrowserMessage("open node 1");
  EXPECT_EQ(open.kind, BrowserMessage::Kind::Open);
  // The name is the rest of the message, spaces included.
  EXPECT_EQ(open.node, "node 1");
  EXPECT_EQ(web::DecodeBrowserMessage("leave").kind, BrowserMessage::Kind::Leave);
  BrowserMessage shell = web::DecodeBrowserMessage("shell ls\r");
  EXPECT_EQ(shell.kind, BrowserMessage::Kind::ShellInput);
  EXPECT_EQ(shell.bytes, "ls\r");
  // Verbs that need an argument are Bad without one, and leave is Bad with one. Unknown keys, an
  // unknown modifier, a modifier on Enter and invalid UTF-8 are refused whole, not partly obeyed.
  for (const char* bad : {"", "open", "leave now", "key F13", "key F10 x", "key Enter s", "alt",
                          "alt !", "text", "text \xff", "shell", "type x"}) {
    EXPECT_EQ(web::DecodeBrowserMessage(bad).kind, BrowserMessage::Kind::Bad) << bad;
  }
}

TEST(WebBrowserMessages, TheNodeListIsJsonThatCannotBecomeMarkup) {
  EXPECT_EQ(web::JsonString("a\"b\\c\n<img src=x onerror='1'>&"),
            "\"a\\u0022b\\u005cc\\u000a\\u003cimg src=x onerror=\\u00271\\u0027\\u003e\\u0026\"");
  // The second node carries hostile bytes in each text field. Escape (0x1b) is shown as ^[, so it
  // reaches the page as visible text, and the caller's 0x01 and 0x82 are code page 437 for ☺ and
  // é.
  std::vector<web::NodeSummary> nodes = {
      {"node2", "Tess", pc::NodeActivity::Menu, 2, "203.0.113.5:41234"},
      {"node\x1b]0;x", "\x01<b>\x82", pc::NodeActivity::Paging, 0, "<i>\x1b"},
  };
  // The paging node moves ahead of the one in a menu, though it was given last. Its node number 0
  // is written as null.
  web::SortNodes(nodes);
  EXPECT_EQ(
      web::NodeListJson(nodes),
      "{\"nodes\":[{\"name\":\"node^[]0;x\",\"caller\":\"\xe2\x98\xba\\u003cb\\u003e\xc3\xa9\","
      "\"activity\":\"paging\",\"paging\":true,\"node\":null,"
      "\"from\":\"\\u003ci\\u003e^[\"},"
      "{\"name\":\"node2\",\"caller\":\"Tess\",\"activity\":\"menu\",\"paging\":false,"
      "\"node\":2,\"from\":\"203.0.113.5:41234\"}]}");
}

}  // namespace
