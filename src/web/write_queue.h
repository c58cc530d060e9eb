// The messages waiting to go out on one connection (a page's WebSocket, a door's console
// socket), written one at a time and in order. The message being written stays where it is
// until its write has ended, whatever happens meanwhile: a close keeps it, drops only what
// waits behind it, and ends the connection once that write is done, so that no write ever
// reads memory that was let go. The bytes waiting on every queue that shares a QueueBudget are
// bounded together: a connection that falls behind is told so (Push says Behind) and its owner
// closes it, rather than the server growing with it.
#pragma once
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace web {

// The bytes queued on all the queues that share it, and their bound.
struct QueueBudget {
  size_t limit = 0;
  size_t used = 0;
};

class WriteQueue {
 public:
  struct Message {
    bool binary = false;
    std::string bytes;
  };
  using Done = std::function<void(const boost::system::error_code&)>;
  // How the queue reaches its connection. write starts one write of a whole message and calls
  // its Done once (the message's bytes stay untouched until then); finish starts a clean end
  // (a WebSocket's close handshake) and calls its Done; shut closes the socket at once, which
  // makes a write or finish under way end with an error. ended is called once, when the
  // connection is over: after shut, for whatever reason.
  struct Transport {
    std::function<void(const Message&, Done)> write;
    std::function<void(Done)> finish;  // may be empty: shut follows the last write directly
    std::function<void()> shut;
    std::function<void()> ended;
  };
  enum class Pushed { Queued, Behind, Closed };

  // ownLimit bounds this queue's bytes; budget, when given, the bytes of every queue sharing it.
  WriteQueue(Transport transport, size_t ownLimit, QueueBudget* budget = nullptr);
  ~WriteQueue();
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // Queues a message. Behind (and nothing queued) when it would take this queue past its bound,
  // or the budget past its own while this queue already waits for its peer: a queue that is
  // empty always takes one message, so a peer that keeps up is never refused for another's
  // sake. Closed once Close or Shut was called.
  Pushed Push(Message message);
  // Ends the connection cleanly: what waits is dropped except the message being written, then
  // last (when given) is written, then the transport's finish, then shut.
  void Close(std::optional<Message> last = std::nullopt);
  // Ends the connection now (a peer that does not even take the end): shut at once.
  void Shut();

  bool Closing() const { return closing_; }
  bool Writing() const { return writing_; }
  size_t QueuedBytes() const { return queued_; }

 private:
  void Next();
  void Written(const boost::system::error_code& error);
  void Finish();
  void End();
  void Account(size_t bytes);
  void Release(size_t bytes);

  Transport transport_;
  size_t ownLimit_;
  QueueBudget* budget_;
  std::deque<Message> queue_;
  size_t queued_ = 0;
  bool writing_ = false, closing_ = false, finishing_ = false, shut_ = false, ended_ = false;
};

}  // namespace web
