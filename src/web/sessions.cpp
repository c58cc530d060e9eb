/*
 * Keeps the tables behind a login: open sessions, browsers known from before, and a bucket of
 * password attempts for each client. Both token tables store a hash of the token with its expiry,
 * and the token itself goes only to the caller. Nothing runs in the background: stale entries go
 * when a call comes across them. An attempt passes Allow first, and its outcome then goes to
 * Judged.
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

// A token's key in a table: a hash of it, so that a lookup's timing says nothing of a token.
std::string TokenKey(const std::string& token) {
  unsigned char digest[crypto_generichash_BYTES];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  return Hex(digest, sizeof digest);
}

}  // namespace

SessionTable::SessionTable() {
  if (sodium_init() < 0) std::abort();  // no random source: no session could be safe
}

std::string SessionTable::Key(const std::string& token) {
  return TokenKey(token);
}

// Expired sessions go first, so a live one is pushed out only when 32 live ones remain. All have
// the same lifetime, so the earliest expiry belongs to the oldest.
std::string SessionTable::Open(int64_t now) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    it = it->second <= now ? sessions_.erase(it) : std::next(it);
  }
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
  // Open makes 32 random bytes into 64 hex digits; any other length is refused before the cost of
  // hashing it.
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

std::string KnownBrowsers::Add(int64_t now) {
  for (auto it = browsers_.begin(); it != browsers_.end();) {
    it = it->second <= now ? browsers_.erase(it) : std::next(it);
  }
  while (browsers_.size() >= kMaxBrowsers) {
    auto oldest =
        std::min_element(browsers_.begin(), browsers_.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    browsers_.erase(oldest);
  }
  unsigned char random[32];
  randombytes_buf(random, sizeof random);
  std::string token = Hex(random, sizeof random);
  browsers_[TokenKey(token)] = now + kLifetimeMillis;
  return token;
}

bool KnownBrowsers::Known(const std::string& token, int64_t now) {
  if (token.size() != 64) return false;
  auto it = browsers_.find(TokenKey(token));
  if (it == browsers_.end()) return false;
  if (it->second <= now) {
    browsers_.erase(it);
    return false;
  }
  return true;
}

// Works out the refill on demand: 2 tokens left 25000 ms ago are 2 + 2.5 = 4.5 now, and the level
// stops at the burst of 5.
double LoginLimiter::Level(const Bucket& bucket, int64_t now) {
  if (bucket.tokens < 0) return kPerClient.burst;
  double refilled = double(now - bucket.at) / double(kPerClient.refillMillis);
  return std::min(kPerClient.burst, bucket.tokens + refilled);
}

bool LoginLimiter::Allow(const std::string& client, int64_t now, int64_t& waitMillis) {
  if (clients_.size() >= kMaxClients && clients_.find(client) == clients_.end()) {
    // Forget the clients whose buckets are full again, and if none is, the one quiet longest.
    for (auto it = clients_.begin(); it != clients_.end();) {
      it = Level(it->second, now) >= kPerClient.burst ? clients_.erase(it) : std::next(it);
    }
    if (clients_.size() >= kMaxClients) {
      clients_.erase(std::min_element(
          clients_.begin(), clients_.end(),
          [](const auto& a, const auto& b) { return a.second.at < b.second.at; }));
    }
  }
  Bucket& mine = clients_[client];
  double own = Level(mine, now);
  if (own < 1) {
    // Rounded up, so that an attempt after the wait succeeds: a level of 0.25 gives 0.75 * 10000 =
    // 7500 ms. A refusal leaves the bucket as it was, so retrying early does not lengthen the
    // wait.
    waitMillis = std::max<int64_t>(1, int64_t(std::ceil((1 - own) * double(kPerClient.refillMillis))));
    return false;
  }
  mine = Bucket{own - 1, now};
  waitMillis = 0;
  return true;
}

// A wrong password needs no work, because Allow has already taken the attempt. A client no longer
// in the table counts as full, so there is nothing to give back.
void LoginLimiter::Judged(const std::string& client, bool right, int64_t now) {
  if (!right) return;
  auto it = clients_.find(client);
  if (it == clients_.end()) return;
  // A first attempt goes from 5 to 4 in Allow; if right, it is back at 5 here and the entry is
  // dropped.
  double level = Level(it->second, now) + 1;
  if (level >= kPerClient.burst) {
    clients_.erase(it);  // as good as new
  } else {
    it->second = Bucket{level, now};
  }
}

}  // namespace web
