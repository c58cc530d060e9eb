// The places for HTTP connections that have not shown a session yet (a login page, a login,
// a stranger's requests): few, counted for each client address, and never at the cost of a
// newcomer. When a place is wanted and none is free, the oldest such connection of the
// address that holds the most goes, so that a flood of idle connections, from one address or
// from many, cannot keep the sysop from loading the login page. Connections that carry a
// session are not counted here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace web {

class ConnectionSlots {
 public:
  static constexpr size_t kPerClient = 16;
  static constexpr size_t kTotal = 64;

  explicit ConnectionSlots(size_t perClient = kPerClient, size_t total = kTotal)
      : perClient_(perClient), total_(total) {}

  // Takes a place for connection id from client; the connections to close to make room (the
  // oldest of the client when it holds its share, else the oldest of the client holding most).
  std::vector<uint64_t> Take(uint64_t id, const std::string& client);
  void Give(uint64_t id);  // the connection ended, or showed a session
  bool Holds(uint64_t id) const { return clients_.count(id) != 0; }
  size_t Count() const { return clients_.size(); }

 private:
  size_t perClient_, total_;
  std::map<uint64_t, std::string> clients_;  // by id, which grows: the first is the oldest
};

}  // namespace web
