// The password checks of the web console: one at a time on their own thread, in order, a known
// browser's first, the answers back on the server's loop; strangers past the bound turned away.
#include <gtest/gtest.h>
#include <sodium.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "web/hash_queue.h"

namespace {

std::string HashWithMemory(const std::string& password, size_t memory) {
  char out[crypto_pwhash_STRBYTES];
  EXPECT_EQ(sodium_init() < 0, false);
  EXPECT_EQ(crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_MIN,
                              memory),
            0);
  return out;
}

std::string CheapHash(const std::string& password) {
  return HashWithMemory(password, crypto_pwhash_MEMLIMIT_MIN);
}

TEST(WebHashQueue, ChecksInTurnWithAKnownBrowserFirst) {
  boost::asio::io_context io;
  auto busy = boost::asio::make_work_guard(io);  // the answers come from another thread
  web::HashQueue queue(io, CheapHash("right one"));
  std::vector<std::string> order;
  // Queued before the loop runs, so that none has its answer yet when the others come.
  for (int i = 0; i < 4; ++i) {
    std::string name = "stranger" + std::to_string(i);
    ASSERT_TRUE(queue.Check(i == 2 ? "right one" : "wrong", false,
                            [&order, name](bool right) { order.push_back(name + (right ? "+" : "-")); }));
  }
  ASSERT_TRUE(queue.Check("right one", true,
                          [&order](bool right) { order.push_back(std::string("known") + (right ? "+" : "-")); }));
  for (int i = 0; i < 5 && order.size() < 5; ++i) io.run_one_for(std::chrono::seconds(10));
  // The first stranger's check may have begun before the known browser came; no other.
  std::vector<std::string> expected = {"known+", "stranger0-", "stranger1-", "stranger2+",
                                       "stranger3-"};
  if (order[0] != "known+") std::swap(expected[0], expected[1]);
  EXPECT_EQ(order, expected);
}

TEST(WebHashQueue, StrangersPastTheBoundAreTurnedAwayAKnownBrowserNever) {
  boost::asio::io_context io;
  auto busy = boost::asio::make_work_guard(io);
  // Each check takes some 10 ms (16 MiB of hash memory), so that the checks cannot drain the
  // queue while it is filled, however the machine schedules the two threads.
  web::HashQueue queue(io, HashWithMemory("right one", 16u << 20));
  size_t taken = 0, answered = 0;
  for (size_t i = 0; i < web::HashQueue::kMaxWaiting + 10; ++i) {
    taken += queue.Check("wrong", false, [&answered](bool) { ++answered; });
  }
  EXPECT_GE(taken, web::HashQueue::kMaxWaiting);
  EXPECT_LT(taken, web::HashQueue::kMaxWaiting + 10);
  EXPECT_TRUE(queue.Check("right one", true, [&answered](bool) { ++answered; }));
  for (size_t i = 0; i <= taken && answered < taken + 1; ++i) {
    io.run_one_for(std::chrono::seconds(10));
  }
  EXPECT_EQ(answered, taken + 1);
}

}  // namespace
