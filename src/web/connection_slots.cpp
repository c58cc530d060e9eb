/*
 * Keeps a table from connection id to client address and, when a newcomer finds no place, removes
 * the oldest entry of one address and returns its id for the caller to close.
 */
#include "web/connection_slots.h"

namespace web {

std::vector<uint64_t> ConnectionSlots::Take(uint64_t id, const std::string& client) {
  std::vector<uint64_t> evicted;
  std::map<std::string, size_t> counts;
  for (const auto& [other, address] : clients_) ++counts[address];
  auto oldestOf = [this](const std::string& address) {
    for (const auto& [other, owner] : clients_) {
      if (owner == address) return other;
    }
    return uint64_t{0};
  };
  if (counts[client] >= perClient_) {
    evicted.push_back(oldestOf(client));
  } else if (clients_.size() >= total_) {
    std::string most;
    size_t held = 0;
    for (const auto& [address, count] : counts) {
      // Strictly greater, so on a tie the address that sorts first in the map loses its oldest
      // connection.
      if (count > held) {
        most = address;
        held = count;
      }
    }
    evicted.push_back(oldestOf(most));
  }
  for (uint64_t gone : evicted) clients_.erase(gone);
  clients_[id] = client;
  return evicted;
}

void ConnectionSlots::Give(uint64_t id) {
  clients_.erase(id);
}

}  // namespace web
