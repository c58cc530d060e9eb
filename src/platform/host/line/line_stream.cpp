#include "platform/host/line/line_stream.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/host/line/host_address.h"
#include "platform/host/line/terminal_hang_up.h"

namespace pc {

namespace {

constexpr size_t kReadChunk = StreamLine::kHeldLimit;

int64_t MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

bool IsSocket(int fd) {
  struct stat info{};
  return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

// Sockets take MSG_DONTWAIT per call; anything else needs O_NONBLOCK. The old flags are
// returned so that they can be put back.
int MakeNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK)) return -1;
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

}  // namespace

void ByteQueue::Append(const char* data, size_t size) {
  if (size_ + size > capacity_) {
    size_t capacity = std::max<size_t>(std::max<size_t>(capacity_ * 2, 4096), size_ + size);
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (size_ > 0) std::memcpy(bigger.get(), bytes_.get(), size_);
    bytes_ = std::move(bigger);
    capacity_ = capacity;
  }
  if (size > 0) std::memcpy(bytes_.get() + size_, data, size);
  size_ += size;
}

void ByteQueue::DropFront(size_t count) {
  count = std::min(count, size_);
  if (count < size_) std::memmove(bytes_.get(), bytes_.get() + count, size_ - count);
  size_ -= count;
}

int64_t StreamLine::NowMicros() const {
  return clock_ != nullptr ? clock_() : MonotonicMicros();
}

long WriteWithoutSigpipe(int fd, const void* data, size_t size) {
  sigset_t pipeSignal, old, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigpending(&pending);
  bool alreadyPending = sigismember(&pending, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipeSignal, &old);
  ssize_t n = write(fd, data, size);
  int error = errno;
  if (n < 0 && error == EPIPE && !alreadyPending) {
    timespec zero{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return n;
}

StreamLine::StreamLine(int readFd, int writeFd, bool ownDescriptors)
    : readFd_(readFd), writeFd_(writeFd), own_(ownDescriptors) {
  readSocket_ = IsSocket(readFd_);
  writeSocket_ = writeFd_ == readFd_ ? readSocket_ : IsSocket(writeFd_);
  if (!readSocket_) savedReadFlags_ = MakeNonBlocking(readFd_);
  if (!writeSocket_ && writeFd_ != readFd_) savedWriteFlags_ = MakeNonBlocking(writeFd_);
  if (writeSocket_) {
    // Output leaves in whole screens already; Nagle would hold all but the first piece back
    // for the caller's delayed acknowledgement. Not a TCP socket: the call fails, harmlessly.
    int on = 1;
    setsockopt(writeFd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
}

StreamLine::~StreamLine() {
  if (connected_) Flush();  // the last words, as far as the host takes them now
  if (savedReadFlags_ >= 0) fcntl(readFd_, F_SETFL, savedReadFlags_);
  if (savedWriteFlags_ >= 0) fcntl(writeFd_, F_SETFL, savedWriteFlags_);
  if (own_) {
    close(readFd_);
    if (writeFd_ != readFd_) close(writeFd_);
  }
}

void StreamLine::Attach(LineSink* sink) {
  sink_ = sink;
  reported_ = false;
  ReportLines();
}

void StreamLine::Transmit(uint8_t byte) {
  if (!connected_) {  // no carrier: the byte goes nowhere
    TakeRoom();
    return;
  }
  Encode(byte);
  // A byte sent changes the lines only when it fills the queue to the limit (CTS drops) or
  // the connection went with it (DCD drops); the other lines change only at a pump. Else the
  // next bytes go to the room (which CTS going down leaves closed).
  if (Outgoing().size() >= kOutgoingLimit || !connected_) {
    ReportLines();
  } else {
    OpenRoom(kOutgoingLimit);
  }
}

void RoomedLine::OpenRoom(size_t limit) {
  TakeRoom();
  // The first byte of a queue notes its time (StreamLine::QueueByte): no room before it.
  if (outgoing_.empty() || outgoing_.size() + 1 >= limit) return;
  size_t room = std::min(outgoing_.SpareSize(), limit - 1 - outgoing_.size());
  uint8_t* start = reinterpret_cast<uint8_t*>(outgoing_.Spare());
  sendRoom_ = SendRoom{start, start + room};
}

void StreamLine::Pump() { PumpSteps(false); }

void StreamLine::PumpWhileBusy() { PumpSteps(true); }

void StreamLine::PumpSteps(bool busy) {
  DeliverHeld();
  int64_t now = busy ? NowMicros() : 0;
  bool readNow = !busy || now - emptyReadMicros_ >= kBusyReadIntervalMicros;
  // One read at most, and only once the UART has taken what was held: the bytes held for it
  // never exceed one read, however much the caller sends.
  if (connected_ && held_.empty()) {
    if (readNow) ReadOnce();
  } else if (connected_ && PeerHungUp()) {
    // Bytes still wait for the UART, so nothing more is read; the hang-up must show all the
    // same, or a caller who pasted a screenful and left would keep the carrier up.
    ConnectionLost();
  }
  DeliverHeld();
  bool due = !busy || Outgoing().size() >= kBatchBytes || now - firstQueuedMicros_ >= kBatchAgeMicros;
  if (connected_ && due) Flush();
  SenseLines();
  ReportLines();
}

void StreamLine::PumpWithoutNews() {
  DeliverHeld();
  if (connected_) Flush();
  if (SensesLinesByPolling()) SenseLines();
  ReportLines();
}

void StreamLine::SendQueued() {
  if (connected_) Flush();
  ReportLines();
}

int StreamLine::WaitDescriptor() const {
  // Bytes held back wait for the UART, not for the host: waking on more input would spin.
  return connected_ && held_.empty() ? readFd_ : -1;
}

int StreamLine::WriteWaitDescriptor() const {
  return connected_ && WaitingBytes() != 0 ? writeFd_ : -1;
}

std::string StreamLine::PeerAddress() const {
  return readSocket_ ? PeerAddressText(readFd_) : std::string();
}

bool StreamLine::PeerHungUp() const {
  pollfd p{readFd_, POLLIN | POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

void StreamLine::Encode(uint8_t byte) {
  QueueByte(byte);
}

void StreamLine::ConnectionLost() {
  ByteQueue& outgoing = Outgoing();
  connected_ = false;
  outgoing.clear();
}

void StreamLine::HandOver(const char* data, size_t size) {
  held_.insert(held_.end(), reinterpret_cast<const uint8_t*>(data),
               reinterpret_cast<const uint8_t*>(data) + size);
}

void StreamLine::Queue(const char* data, size_t size) {
  if (!connected_) {
    TakeRoom();
    return;
  }
  if (Outgoing().size() + size > kOutgoingHardLimit) {
    Flush();
    if (!connected_) return;
    if (Outgoing().size() + size > kOutgoingHardLimit) {
      HangUp();  // a caller who sends without ever reading
      return;
    }
  }
  ByteQueue& outgoing = Outgoing();
  if (outgoing.empty()) firstQueuedMicros_ = NowMicros();
  outgoing.Append(data, size);
}

void StreamLine::QueueOne(uint8_t byte) {
  char c = static_cast<char>(byte);
  Queue(&c, 1);
}

void StreamLine::HangUp() {
  ConnectionLost();
  // The caller sees the end too; a pipe or terminal is left to its owner.
  if (readSocket_) shutdown(readFd_, SHUT_RDWR);
  if (writeSocket_ && writeFd_ != readFd_) shutdown(writeFd_, SHUT_RDWR);
}

void StreamLine::Flush() {
  ByteQueue& outgoing = Outgoing();
  size_t sent = 0;
  while (connected_ && sent < outgoing.size()) {
    const char* data = outgoing.data() + sent;
    size_t size = outgoing.size() - sent;
    ssize_t n = writeSocket_ ? send(writeFd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                             : WriteWithoutSigpipe(writeFd_, data, size);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      ConnectionLost();
      return;
    }
  }
  outgoing.DropFront(sent);
}

void StreamLine::ReadOnce() {
  char buffer[kReadChunk];
  for (;;) {
    ssize_t n = readSocket_ ? recv(readFd_, buffer, sizeof buffer, MSG_DONTWAIT)
                            : read(readFd_, buffer, sizeof buffer);
    if (n > 0) {
      // A short read took everything the host had: the next one would most likely find nothing.
      if (static_cast<size_t>(n) < sizeof buffer) emptyReadMicros_ = NowMicros();
      Decode(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      emptyReadMicros_ = NowMicros();  // nothing new
    } else {
      ConnectionLost();  // end of file, or the other side is gone (EIO on a pty)
    }
    return;
  }
}

void StreamLine::DeliverHeld() {
  if (sink_ == nullptr) return;
  while (!held_.empty() && sink_->Receive(held_.front())) held_.pop_front();
  if (held_.empty() && !PacedByWire()) sink_->ReceivedAll();
}

void StreamLine::ReportLines() {
  if (sink_ == nullptr) return;
  bool dcd = Dcd(), cts = Cts();
  if (reported_ && dcd == reportedDcd_ && cts == reportedCts_) return;
  reported_ = true;
  reportedDcd_ = dcd;
  reportedCts_ = cts;
  sink_->ModemLines(dcd, cts);
}

StdioLine::StdioLine() : StreamLine(STDIN_FILENO, STDOUT_FILENO, false) {
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
    termios raw = saved_;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    restoreTerminal_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  terminal_ = isatty(STDIN_FILENO) || isatty(STDOUT_FILENO);
  if (terminal_) WatchTerminalHangUp();
}

StdioLine::~StdioLine() {
  if (restoreTerminal_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  if (terminal_) StopWatchingTerminalHangUp();
}

void StdioLine::SenseLines() {
  // The terminal's SIGHUP: the caller is gone, whatever its reads still say.
  if (terminal_ && Connected() && TerminalHungUp()) ConnectionLost();
}

}  // namespace pc
