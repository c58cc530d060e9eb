/*
 * Plays scripted line events to the attached sink and records what is sent back. Events wait in
 * time order until Pump finds them due; received bytes pass through pending_ until the sink
 * accepts them. Sent bytes go straight to the record, or through room_ and queued_ until
 * SendQueued hands them over.
 */
#include <algorithm>

#include "platform/sim/sim_host.h"

namespace pc::sim {

SimLine::SimLine(SimHost& host) : host_(host) {}

namespace {
template <typename Events, typename Event>
void InsertByTime(Events& events, Event event) {
  // upper_bound places an event after those of the same time, so equal times play in the order
  // they were scripted.
  auto place = std::upper_bound(events.begin(), events.end(), event.at,
                                [](int64_t t, const Event& e) { return t < e.at; });
  events.insert(place, std::move(event));
}
}  // namespace

void SimLine::BytesAt(int64_t ms, const std::string& bytes) {
  InsertByTime(events_, Event{host_.StartMicros() + ms * 1000, Event::Bytes, bytes, false});
}

void SimLine::CarrierAt(int64_t ms, bool up) {
  InsertByTime(events_, Event{host_.StartMicros() + ms * 1000, Event::Carrier, {}, up});
}

void SimLine::CtsAt(int64_t ms, bool up) {
  InsertByTime(events_, Event{host_.StartMicros() + ms * 1000, Event::Cts, {}, up});
}

void SimLine::Attach(LineSink* sink) {
  TakeRoom();
  sink_ = sink;
  if (sink_ != nullptr) sink_->ModemLines(dcd_, cts_);
}

void SimLine::TakeRoom() {
  if (sendRoom_.next == nullptr) return;
  // The bytes from room_ up to next have been filled in: with next at room_ + 3, three are queued.
  // Callers do this first, so these bytes stay ahead of later ones.
  queued_.append(reinterpret_cast<const char*>(room_), size_t(sendRoom_.next - room_));
  sendRoom_ = SendRoom{};
}

void SimLine::Transmit(uint8_t byte) {
  TakeRoom();
  if (queuesOutput_) {
    queued_.push_back(char(byte));
    if (offersRoom_) sendRoom_ = SendRoom{room_, room_ + sizeof room_};
    return;
  }
  sent_.push_back(char(byte));
  sentTimes_.push_back(host_.ElapsedMicros());
}

void SimLine::SendQueued() {
  TakeRoom();
  for (char c : queued_) {
    sent_.push_back(c);
    // A queued byte gets the time of its handover, not of its Transmit.
    sentTimes_.push_back(host_.ElapsedMicros());
  }
  queued_.clear();
}

void SimLine::PumpWhileBusy() {
  TakeRoom();
  // Pump ends in SendQueued, so the queue is set aside meanwhile, including what TakeRoom just
  // added.
  std::string held = std::move(queued_);
  queued_.clear();
  Pump();
  queued_ = std::move(held);  // a busy pump hands nothing over
}

void SimLine::SetLineFormat(uint32_t bps, int dataBits, char parity, int stopBits) {
  TakeRoom();
  bps_ = bps;
  dataBits_ = dataBits;
  parity_ = parity;
  stopBits_ = stopBits;
}

void SimLine::Pump() {
  TakeRoom();
  auto flush = [this] {
    size_t taken = 0;
    // A refused byte stays at the front of pending_ and is offered again at the next flush.
    while (taken < pending_.size() && sink_ != nullptr &&
           sink_->Receive(uint8_t(pending_[taken]))) {
      ++taken;
    }
    pending_.erase(0, taken);
  };
  flush();
  while (!events_.empty() && events_.front().at <= host_.NowMicros()) {
    Event event = std::move(events_.front());
    events_.pop_front();
    switch (event.kind) {
      case Event::Bytes:
        pending_ += event.bytes;
        flush();
        break;
      case Event::Carrier:
        dcd_ = event.up;
        if (sink_ != nullptr) sink_->ModemLines(dcd_, cts_);
        break;
      case Event::Cts:
        cts_ = event.up;
        if (sink_ != nullptr) sink_->ModemLines(dcd_, cts_);
        break;
    }
  }
  if (withoutRealSpeed_ && pending_.empty() && sink_ != nullptr) sink_->ReceivedAll();
  SendQueued();
}

int64_t SimLine::NextEventMicros() const {
  // The maximum means no event is left; bytes still in pending_ do not count.
  return events_.empty() ? std::numeric_limits<int64_t>::max() : events_.front().at;
}

}  // namespace pc::sim
