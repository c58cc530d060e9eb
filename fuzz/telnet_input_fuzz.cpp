// What a telnet caller sends, through the telnet line as the door's UART sees it: the bytes
// arrive on a real socket in pieces (the first input byte gives their length), and the UART
// takes at most 16 bytes at each pump, as its FIFO would. What holds:
// - the bytes handed to the UART never outnumber those sent, and the door's answers never
//   outnumber its own offers plus what the caller sent (no amplification);
// - a caller who sends no telnet command other than doubled IACs gets exactly their bytes,
//   IAC IAC as one 0xFF, CR NUL and CR LF as CR;
// - pieces change nothing: while the connection stands, the bytes are those of one piece;
//   when a broken command makes the line give up, what came through is a start of them.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/host/line/line_telnet.h"
#include "support/fifo_uart.h"
#include "support/fuzz_check.h"

namespace {

using tbfuzz::Check;
using tbfuzz::Unread;
using Uart = tbfuzz::FifoUart;

constexpr uint8_t kIac = 255;
constexpr int kMaxPumps = 100000;

struct Result {
  std::string received;
  size_t answered = 0;  // bytes the door sent back
  bool connected = false;
};

size_t Drain(int fd) {
  size_t total = 0;
  char buffer[4096];
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) return total;
    total += static_cast<size_t>(n);
  }
}

Result Feed(const std::string& bytes, size_t piece) {
  int fds[2];
  Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
  const int doorSide = fds[0], caller = fds[1];
  Result result;
  {
    pc::TelnetLine line(doorSide);  // takes doorSide over
    Uart uart;
    line.Attach(&uart);
    result.answered += Drain(caller);
    for (size_t at = 0; at < bytes.size(); at += piece) {
      std::string part = bytes.substr(at, piece);
      Check(send(caller, part.data(), part.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(part.size()),
            "the socket took less than a piece");
      int pumps = 0;
      do {
        uart.NewPump();
        line.Pump();
        result.answered += Drain(caller);
        Check(++pumps < kMaxPumps, "the line never took what arrived");
      } while (line.Connected() && (Unread(doorSide) > 0 || line.HeldBackBytes() > 0));
      if (!line.Connected()) break;
    }
    // What is still held goes to the UART even after the line gave up.
    for (int pumps = 0; line.HeldBackBytes() > 0; ++pumps) {
      Check(pumps < kMaxPumps, "held bytes never reached the UART");
      uart.NewPump();
      line.Pump();
    }
    result.answered += Drain(caller);
    result.connected = line.Connected();
    Check(uart.carrier == result.connected, "the carrier does not show the connection");
    result.received = uart.received;
  }
  close(caller);
  return result;
}

// The bytes a caller gets through when they send no telnet command but doubled IACs; nothing
// when there is another command.
std::optional<std::string> PlainBytes(const std::string& sent) {
  std::string out;
  bool afterCr = false;
  for (size_t i = 0; i < sent.size(); ++i) {
    char c = sent[i];
    if (static_cast<uint8_t>(c) == kIac) {
      if (i + 1 == sent.size() || static_cast<uint8_t>(sent[i + 1]) != kIac) return std::nullopt;
      ++i;
    }
    if (afterCr && (c == '\0' || c == '\n')) {
      afterCr = false;
      continue;
    }
    afterCr = c == '\r';
    out.push_back(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = 1 + data[0] % 64;
  std::string sent = tbfuzz::Bytes(data + 1, size - 1);

  Result once = Feed(sent, sent.size() + 1);
  Result pieces = Feed(sent, piece);
  Result offersOnly = Feed("", 1);

  for (const Result* r : {&once, &pieces}) {
    Check(r->received.size() <= sent.size(), "more bytes came through than were sent");
    Check(r->answered <= offersOnly.answered + sent.size(),
          "the door answered " + std::to_string(r->answered) + " bytes to " +
              std::to_string(sent.size()));
  }
  if (std::optional<std::string> plain = PlainBytes(sent)) {
    Check(once.connected, "plain bytes broke the connection");
    Check(once.received == *plain, "plain bytes came through changed");
  }
  Check(once.connected == pieces.connected, "pieces changed whether the connection stands");
  if (once.connected) {
    Check(pieces.received == once.received, "pieces changed the bytes that came through");
  } else {
    Check(once.received.compare(0, pieces.received.size(), pieces.received) == 0,
          "in pieces other bytes came through before the line gave up");
  }
  return 0;
}
