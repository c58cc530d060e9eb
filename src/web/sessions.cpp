/*
 * Holds open logins and decides whether another attempt may run, with the current time passed in
 * by the caller. SessionTable hands out a random token but stores only its hash and expiry;
 * expired entries go when they are looked up or when the next session opens. LoginLimiter works
 * out bucket levels from elapsed time when asked, so no timer refills them. Both live in memory
 * only, and neither takes a lock.
 */
#include "web/sessions.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace web {

namespace {

std::string Hex(const unsigned char* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

SessionTable::SessionTable() {
  if (sodium_init() < 0) std::abort();  // no random source: no session could be safe
}

// Open, Valid and End all go through this hash, so the table holds no token that could be used as
// a cookie.
std::string SessionTable::Key(const std::string& token) {
  unsigned char digest[crypto_generichash_BYTES];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  return Hex(digest, sizeof digest);
}

std::string SessionTable::Open(int64_t now) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    it = it->second <= now ? sessions_.erase(it) : std::next(it);
  }
  // All sessions get the same lifetime, so the earliest expiry belongs to the oldest login. With
  // 32 live ones, one goes and the new one makes 32 again.
  while (sessions_.size() >= kMaxSessions) {
    auto oldest =
        std::min_element(sessions_.begin(), sessions_.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    sessions_.erase(oldest);
  }
  unsigned char random[32];
  randombytes_buf(random, sizeof random);
  std::string token = Hex(random, sizeof random);
  sessions_[Key(token)] = now + kLifetimeMillis;
  return token;
}

bool SessionTable::Valid(const std::string& token, int64_t now) {
  // 32 random bytes make 64 hex digits; any other length is turned away before hashing.
  if (token.size() != 64) return false;
  auto it = sessions_.find(Key(token));
  if (it == sessions_.end()) return false;
  if (it->second <= now) {
    sessions_.erase(it);
    return false;
  }
  return true;
}

void SessionTable::End(const std::string& token) {
  sessions_.erase(Key(token));
}

// An empty per-client bucket has 0 + 5000 / 10000 = 0.5 tokens after five seconds; a long pause
// stops at burst.
double LoginLimiter::Level(const Bucket& bucket, const Rate& rate, int64_t now) {
  if (bucket.tokens < 0) return rate.burst;
  double refilled = double(now - bucket.at) / double(rate.refillMillis);
  return std::min(rate.burst, bucket.tokens + refilled);
}

bool LoginLimiter::Allow(const std::string& client, int64_t now, int64_t& waitMillis) {
  if (clients_.size() >= kMaxClients && clients_.find(client) == clients_.end()) {
    // Forget the clients whose buckets are full again; they are as good as new.
    for (auto it = clients_.begin(); it != clients_.end();) {
      it = Level(it->second, kPerClient, now) >= kPerClient.burst ? clients_.erase(it)
                                                                  : std::next(it);
    }
  }
  // A client seen for the first time gets a fresh bucket here, which Level counts as full.
  Bucket& mine = clients_[client];
  double own = Level(mine, kPerClient, now);
  double all = Level(overall_, kOverall, now);
  if (own < 1 || all < 1 || clients_.size() > kMaxClients) {
    // With 0.4 tokens left, a client waits (1 - 0.4) * 10000 = 6000 ms. The longer of the two
    // waits counts, and it is at least 1 ms even when only the full client table refuses.
    double ownWait = own < 1 ? (1 - own) * double(kPerClient.refillMillis) : 0;
    double allWait = all < 1 ? (1 - all) * double(kOverall.refillMillis) : 0;
    waitMillis = std::max<int64_t>(1, int64_t(std::ceil(std::max(ownWait, allWait))));
    // This client was new and pruning made no room, so its entry goes again to keep the table at
    // its limit.
    if (clients_.size() > kMaxClients) clients_.erase(client);
    return false;
  }
  // Both buckets pay only when both allow the attempt. A refusal stores nothing, so asking again
  // early does not lengthen the wait.
  mine = Bucket{own - 1, now};
  overall_ = Bucket{all - 1, now};
  waitMillis = 0;
  return true;
}

}  // namespace web
