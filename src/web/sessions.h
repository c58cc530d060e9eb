// The web console's logins: the sessions that a login opened (each a random token held in a
// cookie) and the limit on login attempts. Times are monotonic milliseconds passed in, so that
// nothing here reads a clock or needs a timer.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace web {

class SessionTable {
 public:
  static constexpr int64_t kLifetimeMillis = int64_t{12} * 3600 * 1000;
  static constexpr size_t kMaxSessions = 32;  // the oldest goes when a login would pass this

  SessionTable();

  // A new session: its token (64 hex digits from the system's random source).
  std::string Open(int64_t now);
  // True while the token names an open session that has not expired.
  bool Valid(const std::string& token, int64_t now);
  void End(const std::string& token);
  size_t Count() const { return sessions_.size(); }

 private:
  // Sessions by a hash of their token, so that a lookup's timing says nothing of a token.
  static std::string Key(const std::string& token);
  std::map<std::string, int64_t> sessions_;  // key -> expiry
};

// Browsers that have logged in before: each holds a token of its own in a long-lived cookie
// (which alone lets nothing in). Its logins go ahead of strangers' in the queue for the slow
// hash and are never held back by the failures of others, so that the sysop's own browser
// gets in however many wrong passwords others send. Kept in memory: a restart forgets them.
class KnownBrowsers {
 public:
  static constexpr int64_t kLifetimeMillis = int64_t{90} * 24 * 3600 * 1000;
  static constexpr size_t kMaxBrowsers = 32;  // the oldest goes when a login would pass this

  std::string Add(int64_t now);
  bool Known(const std::string& token, int64_t now);

 private:
  std::map<std::string, int64_t> browsers_;  // key of the token -> expiry
};

// Wrong passwords, counted for each client address (the peer, or the address a trusted proxy
// names): a bucket of attempts that refills at a steady rate. A right password costs nothing,
// so the failures of one address never refuse another's right password, and a client that has
// never failed is always let try.
class LoginLimiter {
 public:
  struct Rate {
    double burst;          // wrong passwords at once
    int64_t refillMillis;  // one more attempt after this long
  };
  static constexpr Rate kPerClient{5, 10000};
  static constexpr size_t kMaxClients = 4096;  // beyond this the longest quiet client is forgotten

  // True when an attempt from client may go ahead now, which holds one attempt of its bucket
  // until Judged; otherwise false with the milliseconds until one would.
  bool Allow(const std::string& client, int64_t now, int64_t& waitMillis);
  // The held attempt's outcome: a right password gives it back.
  void Judged(const std::string& client, bool right, int64_t now);
  size_t Clients() const { return clients_.size(); }

 private:
  struct Bucket {
    double tokens = -1;  // -1: full, not used yet
    int64_t at = 0;
  };
  static double Level(const Bucket& bucket, int64_t now);
  std::map<std::string, Bucket> clients_;
};

}  // namespace web
