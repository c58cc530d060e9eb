#include "web/write_queue.h"

#include <utility>

namespace web {

WriteQueue::WriteQueue(Transport transport, size_t ownLimit, QueueBudget* budget)
    : transport_(std::move(transport)), ownLimit_(ownLimit), budget_(budget) {}

WriteQueue::~WriteQueue() {
  Release(queued_);
}

void WriteQueue::Account(size_t bytes) {
  queued_ += bytes;
  if (budget_ != nullptr) budget_->used += bytes;
}

void WriteQueue::Release(size_t bytes) {
  queued_ -= bytes;
  if (budget_ != nullptr) budget_->used -= bytes;
}

WriteQueue::Pushed WriteQueue::Push(Message message) {
  if (closing_ || shut_) return Pushed::Closed;
  size_t size = message.bytes.size();
  if (!queue_.empty()) {
    bool overOwn = queued_ + size > ownLimit_;
    bool overAll = budget_ != nullptr && budget_->used + size > budget_->limit;
    if (overOwn || overAll) return Pushed::Behind;
  }
  Account(size);
  queue_.push_back(std::move(message));
  if (!writing_) Next();
  return Pushed::Queued;
}

void WriteQueue::Next() {
  if (shut_) return;
  if (queue_.empty()) {
    if (closing_) Finish();
    return;
  }
  writing_ = true;
  transport_.write(queue_.front(), [this](const boost::system::error_code& error) {
    Written(error);
  });
}

void WriteQueue::Written(const boost::system::error_code& error) {
  writing_ = false;
  // The message written is still the front one: nothing removes it while its write runs.
  Release(queue_.front().bytes.size());
  queue_.pop_front();
  if (shut_) return;
  if (error) {
    End();
    return;
  }
  Next();
}

void WriteQueue::Close(std::optional<Message> last) {
  if (closing_ || shut_) return;
  closing_ = true;
  // Everything but the message being written goes.
  size_t keep = writing_ ? 1 : 0;
  while (queue_.size() > keep) {
    Release(queue_.back().bytes.size());
    queue_.pop_back();
  }
  if (last) {
    Account(last->bytes.size());
    queue_.push_back(std::move(*last));
  }
  if (!writing_) Next();
}

void WriteQueue::Finish() {
  if (finishing_ || shut_) return;
  finishing_ = true;
  if (!transport_.finish) {
    End();
    return;
  }
  transport_.finish([this](const boost::system::error_code&) { End(); });
}

void WriteQueue::Shut() {
  closing_ = true;
  End();
}

void WriteQueue::End() {
  if (shut_) return;
  shut_ = true;
  // What never went out is let go; the message under way goes when its write ends.
  size_t keep = writing_ ? 1 : 0;
  while (queue_.size() > keep) {
    Release(queue_.back().bytes.size());
    queue_.pop_back();
  }
  if (transport_.shut) transport_.shut();
  if (!ended_) {
    ended_ = true;
    if (transport_.ended) transport_.ended();
  }
}

}  // namespace web
