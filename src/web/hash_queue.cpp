/*
 * Checks passwords one after another on a worker thread. Check puts a Job into jobs_ under mutex_
 * and wakes Work, which takes the front one, hashes with the mutex released and posts done to the
 * io_context. The destructor drops waiting jobs without calling their done.
 */
#include "web/hash_queue.h"

#include <sodium.h>

#include <boost/asio/post.hpp>
#include <utility>

#include "web/password_file.h"

namespace web {

namespace {

void Wipe(std::string& secret) {
  if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace

// thread_ is declared last, so the mutex, queue and flag exist before Work starts.
HashQueue::HashQueue(boost::asio::io_context& io, std::string hash)
    : io_(io), hash_(std::move(hash)), thread_([this] { Work(); }) {}

HashQueue::~HashQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (Job& job : jobs_) Wipe(job.password);
    jobs_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

bool HashQueue::Check(std::string password, bool first, std::function<void(bool)> done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!first && jobs_.size() >= kMaxWaiting) {
      Wipe(password);
      return false;
    }
    Job job{std::move(password), std::move(done)};
    if (first) {
      jobs_.push_front(std::move(job));
    } else {
      jobs_.push_back(std::move(job));
    }
  }
  wake_.notify_one();
  return true;
}

size_t HashQueue::Waiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_.size();
}

void HashQueue::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // An empty password is wrong without hashing. The lock is not held here, so Check and Waiting
    // do not block for the length of a hash.
    bool right = !job.password.empty() && PasswordMatches(hash_, job.password);
    Wipe(job.password);
    boost::asio::post(io_, [done = std::move(job.done), right] { done(right); });
  }
}

}  // namespace web
