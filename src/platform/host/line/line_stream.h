// A serial line carried by a host byte stream (a socket, a pipe pair, a terminal): no modem
// lines of its own, so DCD is up while the stream is open and CTS is up unless the host is
// still busy with what was sent. Sent bytes are queued and handed to the host in one write at
// the next pump or before the machine waits. Everything a caller can make it hold is bounded:
// the outgoing queue (CTS drops at a soft limit; past a hard one the line hangs up) and the
// received bytes the UART has not taken yet. The telnet, pty and device lines build on it.
#pragma once
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/core/line_backend.h"

namespace pc {

// Bytes waiting for the wire, in order: one block that grows by doubling, so that the common
// append of one byte is a store and a count.
class ByteQueue {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* data() const { return bytes_.get(); }
  // Appends c when there is room without growing; false otherwise.
  bool TryPush(char c) {
    if (size_ == capacity_) return false;
    bytes_[size_++] = c;
    return true;
  }
  void Append(const char* data, size_t size);
  void DropFront(size_t count);
  // The free room after the queued bytes, for bytes stored in place; Commit counts them in.
  char* Spare() { return bytes_.get() + size_; }
  size_t SpareSize() const { return capacity_ - size_; }
  void Commit(size_t count) { size_ += count; }
  void clear() { size_ = 0; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0, capacity_ = 0;
};

// A line's bytes for the wire and the send room after them. What the room holds is taken in
// before anything reaches the queue: Outgoing() does it and is the only way to the queue, so
// no method of a line can see or change the queue while the room holds bytes it lacks.
class RoomedLine : public LineBackend {
 protected:
  ByteQueue& Outgoing() {
    TakeRoom();
    return outgoing_;
  }
  // What waits for the wire, the room's bytes included, without taking them in.
  size_t WaitingBytes() const { return outgoing_.size() + RoomBytes(); }
  // Takes in what the send room holds and closes it.
  void TakeRoom() {
    if (sendRoom_.next == nullptr) return;
    size_t count = RoomBytes();
    sendRoom_ = SendRoom{};
    if (count > 0) TakeSent(count);
  }
  // The door's bytes stored in the send room since it opened, count of them: they go on the
  // queue as they are (KeepSentAsIs), or as the line's encoding would put them there.
  virtual void TakeSent(size_t count) = 0;
  // For TakeSent: where the room's bytes lie, and counting them in as they are.
  const char* SentInPlace() const { return outgoing_.data() + outgoing_.size(); }
  void KeepSentAsIs(size_t count) { outgoing_.Commit(count); }
  // Room in place after a queue already started, for bytes up to one short of limit in all
  // (the byte that reaches it comes through Transmit).
  void OpenRoom(size_t limit);

 private:
  size_t RoomBytes() const {
    return sendRoom_.next == nullptr
               ? 0
               : size_t(sendRoom_.next -
                        reinterpret_cast<const uint8_t*>(outgoing_.data() + outgoing_.size()));
  }

  // Bytes for the wire, in order. Everything the caller receives passes here: a cap on what
  // a caller who never reads can make it hold belongs in StreamLine::Queue.
  ByteQueue outgoing_;
};

class StreamLine : public RoomedLine {
 public:
  // Bytes sent but not yet taken by the host; CTS is low while this many wait.
  static constexpr size_t kOutgoingLimit = 16 * 1024;
  // The door stops at the soft limit; only telnet's own answers can go on filling the queue, for
  // a caller who sends commands without reading. Past this the line hangs up.
  static constexpr size_t kOutgoingHardLimit = 64 * 1024;
  // Received bytes held for the UART: input is read only while fewer than this wait.
  static constexpr size_t kHeldLimit = 4096;
  // While the program runs, queued output waits for its next wait (one write for a whole
  // screen) unless this much is queued or its first byte has waited this long.
  static constexpr size_t kBatchBytes = kOutgoingLimit / 2;
  static constexpr int64_t kBatchAgeMicros = 5000;
  // While the program runs, a read that found nothing is not repeated for this long.
  static constexpr int64_t kBusyReadIntervalMicros = 5000;

  // Reads readFd and writes writeFd (often the same descriptor). With ownDescriptors the line
  // closes them at the end. Descriptors that are not sockets are made non-blocking for the
  // run; their flags are put back at the end, since a parent program may share them.
  StreamLine(int readFd, int writeFd, bool ownDescriptors);
  ~StreamLine() override;
  StreamLine(const StreamLine&) = delete;
  StreamLine& operator=(const StreamLine&) = delete;

  void Attach(LineSink* sink) override;
  void Transmit(uint8_t byte) override;
  void SetControlLines(bool, bool) override {}
  void SetLineFormat(uint32_t, int, char, int) override {}
  void Pump() override;
  void PumpWithoutNews() override;
  void PumpWhileBusy() override;
  void SendQueued() override;
  int WaitDescriptor() const override;
  int WriteWaitDescriptor() const override;
  std::string PeerAddress() const override;

  // The clock that batches output and spaces reads while the program runs: the host's monotonic
  // one unless another is given (a test's, which moves only when the test moves it).
  using Clock = int64_t (*)();
  void UseClock(Clock clock) { clock_ = clock; }

  bool Connected() const { return connected_; }
  size_t QueuedBytes() const { return WaitingBytes(); }
  size_t HeldBackBytes() const { return held_.size(); }

 protected:
  // What arrived on the wire, and one byte for it: a plain stream passes both through.
  virtual void Decode(const char* data, size_t size) { HandOver(data, size); }
  virtual void Encode(uint8_t byte);
  // The far side went away (end of file, or an error reading or writing).
  virtual void ConnectionLost();
  // Looks at the host for line changes the stream itself does not show (at every pump).
  virtual void SenseLines() {}
  // A line with a real speed (a serial device) keeps the UART's timing of received bytes.
  virtual bool PacedByWire() const { return false; }
  virtual bool Dcd() const { return connected_; }
  // Without a connection bytes go nowhere at once, as after a modem hangs up: CTS stays up so
  // that a door still writing does not wait out its budget for every byte.
  virtual bool Cts() const { return QueuedBytes() < kOutgoingLimit; }
  // A plain stream keeps the room's bytes as they are; a telnet line encodes them.
  void TakeSent(size_t count) override { KeepSentAsIs(count); }

  void HandOver(const char* data, size_t size);  // received bytes, for the UART
  void Queue(const char* data, size_t size);     // bytes for the wire
  // One byte for the wire; the common case (a queue already started, far from its limit) is
  // one append.
  void QueueByte(uint8_t byte) {
    ByteQueue& outgoing = Outgoing();
    size_t size = outgoing.size();
    if (connected_ && size != 0 && size < kOutgoingHardLimit &&
        outgoing.TryPush(static_cast<char>(byte))) {
      return;
    }
    QueueOne(byte);
  }
  void Flush();
  // The caller is treated as gone: the connection is dropped as a hang-up.
  void HangUp();
  void ReportLines();
  void SetConnected(bool up) { connected_ = up; }
  void DropOutgoing() { Outgoing().clear(); }

  int ReadFd() const { return readFd_; }

 private:
  void PumpSteps(bool busy);
  void ReadOnce();
  [[gnu::noinline]] void QueueOne(uint8_t byte);
  void DeliverHeld();
  bool PeerHungUp() const;  // the far side has gone, seen without reading

  // The line's clock: the host's monotonic one, or the one given to UseClock.
  int64_t NowMicros() const;

  int readFd_;
  int writeFd_;
  bool own_;
  Clock clock_ = nullptr;  // nullptr: the host's monotonic clock
  bool readSocket_ = false, writeSocket_ = false;
  int savedReadFlags_ = -1, savedWriteFlags_ = -1;  // -1: left as they were
  bool connected_ = true;
  int64_t firstQueuedMicros_ = 0;  // host monotonic time at which the queue stopped being empty
  // When a read last found nothing or took everything there was.
  int64_t emptyReadMicros_ = -kBusyReadIntervalMicros;
  std::deque<uint8_t> held_;  // received, not yet taken by the UART's FIFO
  LineSink* sink_ = nullptr;
  bool reported_ = false;
  bool reportedDcd_ = false, reportedCts_ = false;
};

// Raw bytes on standard input and output; a terminal there is in raw mode for the run, and its
// SIGHUP is the caller's hang-up (terminal_hang_up.h).
class StdioLine : public StreamLine {
 public:
  StdioLine();
  ~StdioLine() override;

 protected:
  void SenseLines() override;

 private:
  bool terminal_ = false;
  bool restoreTerminal_ = false;
  termios saved_{};
};

// write() that turns a closed pipe into EPIPE without the process-ending SIGPIPE.
long WriteWithoutSigpipe(int fd, const void* data, size_t size);

}  // namespace pc
