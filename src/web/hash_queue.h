// The slow password hash, run for the logins one at a time on a thread of its own, so that
// however many logins arrive, the hash work stays one at a time (its time and memory bounded)
// and the pages keep being served meanwhile. Logins wait their turn in order rather than being
// refused; a known browser's go first, so the sysop's own browser never waits behind a stranger.
#pragma once
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace web {

class HashQueue {
 public:
  // Strangers' logins waiting beyond this many are turned away (the queue is then over a
  // few seconds of hash work long); a known browser's never are.
  static constexpr size_t kMaxWaiting = 64;

  HashQueue(boost::asio::io_context& io, std::string hash);
  ~HashQueue();  // the thread ends after the hash under way; what waits is dropped
  HashQueue(const HashQueue&) = delete;
  HashQueue& operator=(const HashQueue&) = delete;

  // Checks password against the hash; done(right) runs on the io_context's thread. False (and
  // done never runs) when the queue is full and the login is not first in line.
  bool Check(std::string password, bool first, std::function<void(bool right)> done);
  size_t Waiting();

 private:
  struct Job {
    std::string password;
    std::function<void(bool)> done;
  };
  void Work();

  boost::asio::io_context& io_;
  const std::string hash_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace web
