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

// Login attempts: a bucket for each client address and one for all, each refilling at a steady
// rate. A client that empties its bucket waits; a flood from many addresses empties the shared
// one, so that the slow hash is never run more than a few times a second.
class LoginLimiter {
 public:
  struct Rate {
    double burst;          // attempts at once
    int64_t refillMillis;  // one more attempt after this long
  };
  static constexpr Rate kPerClient{5, 10000};
  static constexpr Rate kOverall{10, 1000};
  static constexpr size_t kMaxClients = 1024;

  // True when an attempt from client may go ahead now (and counts it); otherwise false with
  // the milliseconds until one would.
  bool Allow(const std::string& client, int64_t now, int64_t& waitMillis);

 private:
  struct Bucket {
    double tokens = -1;  // -1: full, not used yet
    int64_t at = 0;
  };
  static double Level(const Bucket& bucket, const Rate& rate, int64_t now);
  std::map<std::string, Bucket> clients_;
  Bucket overall_;
};

}  // namespace web
