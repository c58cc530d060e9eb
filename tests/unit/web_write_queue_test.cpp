// The web console's write queue against a transport that the test completes by hand: one
// write at a time, in order; a close while a write runs keeps its message whole; the bounds,
// each queue's own and the shared budget.
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <string>
#include <vector>

#include "web/write_queue.h"

namespace {

using web::WriteQueue;

// The transport's side: writes wait here until the test ends them.
struct FakeConnection {
  struct Pending {
    const std::string* bytes;  // the queue's own bytes, read when the write "ends"
    WriteQueue::Done done;
  };
  std::vector<Pending> writes;
  std::vector<std::string> sent;
  std::vector<WriteQueue::Done> finishes;
  int shuts = 0, ends = 0;

  WriteQueue::Transport Transport(bool withFinish = true) {
    WriteQueue::Transport t;
    t.write = [this](const WriteQueue::Message& m, WriteQueue::Done done) {
      writes.push_back(Pending{&m.bytes, std::move(done)});
    };
    if (withFinish) t.finish = [this](WriteQueue::Done done) { finishes.push_back(std::move(done)); };
    t.shut = [this] { ++shuts; };
    t.ended = [this] { ++ends; };
    return t;
  }
  // Ends the oldest write, reading the bytes it was given as a socket would.
  void Complete(boost::system::error_code error = {}) {
    ASSERT_FALSE(writes.empty());
    Pending pending = writes.front();
    writes.erase(writes.begin());
    sent.push_back(*pending.bytes);
    pending.done(error);
  }
};

WriteQueue::Message Text(std::string bytes) {
  return WriteQueue::Message{false, std::move(bytes)};
}

TEST(WebWriteQueue, OneWriteAtATimeInOrder) {
  FakeConnection c;
  WriteQueue queue(c.Transport(), 1000);
  EXPECT_EQ(queue.Push(Text("a")), WriteQueue::Pushed::Queued);
  EXPECT_EQ(queue.Push(Text("b")), WriteQueue::Pushed::Queued);
  EXPECT_EQ(queue.Push(Text("c")), WriteQueue::Pushed::Queued);
  EXPECT_EQ(c.writes.size(), 1u);
  c.Complete();
  EXPECT_EQ(c.writes.size(), 1u);
  c.Complete();
  c.Complete();
  EXPECT_EQ(c.sent, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(queue.QueuedBytes(), 0u);
  EXPECT_FALSE(queue.Writing());
}

TEST(WebWriteQueue, ACloseDuringAWriteKeepsItsMessageThenSaysWhyThenEnds) {
  FakeConnection c;
  web::QueueBudget budget{100000, 0};
  WriteQueue queue(c.Transport(), 100000, &budget);
  queue.Push(Text(std::string(5000, 'x')));  // under way
  queue.Push(Text("waiting"));
  queue.Close(Text("{\"closed\":\"why\"}"));
  EXPECT_EQ(queue.Push(Text("late")), WriteQueue::Pushed::Closed);
  EXPECT_EQ(c.shuts, 0);  // not while the write runs
  c.Complete();           // reads the 5000 bytes: they are still there
  EXPECT_EQ(c.sent.back(), std::string(5000, 'x'));
  c.Complete();
  EXPECT_EQ(c.sent, (std::vector<std::string>{std::string(5000, 'x'), "{\"closed\":\"why\"}"}));
  ASSERT_EQ(c.finishes.size(), 1u);
  EXPECT_EQ(c.shuts, 0);
  c.finishes[0]({});
  EXPECT_EQ(c.shuts, 1);
  EXPECT_EQ(c.ends, 1);
  EXPECT_EQ(budget.used, 0u);
}

TEST(WebWriteQueue, AShutDuringAWriteLetsTheWriteEndOnTheMessageItHas) {
  FakeConnection c;
  web::QueueBudget budget{100000, 0};
  WriteQueue queue(c.Transport(false), 100000, &budget);
  queue.Push(Text("under way"));
  queue.Push(Text("never sent"));
  queue.Close(Text("why"));
  queue.Shut();
  EXPECT_EQ(c.shuts, 1);
  EXPECT_EQ(c.ends, 1);
  c.Complete(boost::asio::error::operation_aborted);
  EXPECT_EQ(c.sent, std::vector<std::string>{"under way"});
  EXPECT_TRUE(c.writes.empty());
  EXPECT_EQ(budget.used, 0u);
  queue.Shut();
  EXPECT_EQ(c.ends, 1);
}

TEST(WebWriteQueue, AFailedWriteEndsTheConnectionOnce) {
  FakeConnection c;
  WriteQueue queue(c.Transport(), 1000);
  queue.Push(Text("a"));
  queue.Push(Text("b"));
  c.Complete(boost::asio::error::broken_pipe);
  EXPECT_EQ(c.shuts, 1);
  EXPECT_EQ(c.ends, 1);
  EXPECT_TRUE(c.writes.empty());
  EXPECT_EQ(queue.QueuedBytes(), 0u);
}

TEST(WebWriteQueue, ABehindQueueIsToldSoWithinItsOwnBoundAndTheSharedOne) {
  FakeConnection slow, other, prompt;
  web::QueueBudget budget{250, 0};
  WriteQueue stuck(slow.Transport(), 200, &budget);
  WriteQueue second(other.Transport(), 200, &budget);
  WriteQueue keeping(prompt.Transport(), 200, &budget);
  EXPECT_EQ(stuck.Push(Text(std::string(150, 's'))), WriteQueue::Pushed::Queued);
  EXPECT_EQ(stuck.Push(Text(std::string(40, 's'))), WriteQueue::Pushed::Queued);
  EXPECT_EQ(stuck.Push(Text(std::string(20, 's'))), WriteQueue::Pushed::Behind);  // its own bound
  EXPECT_EQ(stuck.QueuedBytes(), 190u);
  EXPECT_EQ(second.Push(Text(std::string(50, 'o'))), WriteQueue::Pushed::Queued);
  EXPECT_EQ(second.Push(Text(std::string(20, 'o'))), WriteQueue::Pushed::Behind);  // the budget
  // A queue with nothing waiting takes its message whatever others hold.
  EXPECT_EQ(keeping.Push(Text(std::string(100, 'p'))), WriteQueue::Pushed::Queued);
  prompt.Complete();
  EXPECT_EQ(keeping.Push(Text(std::string(100, 'p'))), WriteQueue::Pushed::Queued);
  EXPECT_EQ(budget.used, 340u);
  slow.Complete();
  EXPECT_EQ(budget.used, 190u);
}

}  // namespace
