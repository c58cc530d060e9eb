// What a UTF-8 caller sends, through the caller's character set line as the door's UART sees
// it: the bytes arrive on a real socket in pieces (the first input byte gives their length),
// and the UART takes at most 16 codes at each pump, as its FIFO would. What holds:
// - the codes are those of a second reading of the bytes, one whole sequence at a time: ASCII
//   as it is, a well-formed character as its CP437 code when it has one that is not a control
//   code's, anything else nothing;
// - pieces change nothing, and no code is lost or doubled while the FIFO is full;
// - the same bytes as the answer to the charset question: the question ends once its time is
//   up, and what it keeps for the door is the caller's bytes in their order, at most its limit.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/line/caller_charset.h"
#include "platform/host/line/charset_probe.h"
#include "platform/host/codepage/cp437.h"
#include "platform/host/line/line_stream.h"
#include "support/fifo_uart.h"
#include "support/fuzz_check.h"

namespace {

using tbfuzz::Check;
using tbfuzz::Unread;
using Uart = tbfuzz::FifoUart;

constexpr int kMaxPumps = 100000;

std::string Through(const std::string& bytes, size_t piece) {
  int fds[2];
  Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
  const int caller = fds[1];
  std::string received;
  {
    pc::CharsetLine line(std::make_unique<pc::StreamLine>(fds[0], fds[0], true), true);
    Uart uart;
    line.Attach(&uart);
    for (size_t at = 0; at < bytes.size(); at += piece) {
      std::string part = bytes.substr(at, piece);
      Check(send(caller, part.data(), part.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(part.size()),
            "the socket took less than a piece");
      // Until the line has read the piece and handed over all it holds.
      int pumps = 0;
      do {
        uart.NewPump();
        line.Pump();
        Check(++pumps < kMaxPumps, "the line never took what arrived");
      } while (Unread(fds[0]) > 0 || line.WaitDescriptor() < 0);
    }
    received = uart.received;
  }
  close(caller);
  return received;
}

// The length of the well-formed UTF-8 sequence at text[at], or 0.
size_t SequenceAt(const std::string& text, size_t at, char32_t& character) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = byte(at);
  size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  character = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    character = (character << 6) | (byte(at + i) & 0x3F);
  }
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (character < smallest[length] || character > 0x10FFFF) return 0;
  if (character >= 0xD800 && character <= 0xDFFF) return 0;
  return length;
}

// The codes for bytes, read whole: a sequence that is not well formed gives nothing for its
// lead byte and the continuation bytes after it.
std::string ExpectedCodes(const std::string& bytes) {
  std::string codes;
  size_t at = 0;
  while (at < bytes.size()) {
    uint8_t b = static_cast<uint8_t>(bytes[at]);
    if (b < 0x80) {
      codes.push_back(static_cast<char>(b));
      ++at;
      continue;
    }
    char32_t character = 0;
    if (size_t length = SequenceAt(bytes, at, character)) {
      int code = pc::UnicodeToCp437(character);
      if (code >= 0x20 && code != 0x7F) codes.push_back(static_cast<char>(code));
      at += length;
      continue;
    }
    ++at;
    while (at < bytes.size() && (static_cast<uint8_t>(bytes[at]) & 0xC0) == 0x80) ++at;
  }
  return codes;
}

bool InOrderWithin(const std::string& part, const std::string& whole) {
  size_t at = 0;
  for (char c : part) {
    at = whole.find(c, at);
    if (at == std::string::npos) return false;
    ++at;
  }
  return true;
}

void CheckProbe(const std::string& sent) {
  pc::CharsetProbe probe;
  probe.Start(0);
  int64_t now = 0;
  for (char c : sent) {
    now += 1000;
    probe.Take(static_cast<uint8_t>(c), now);
    probe.Tick(now);
  }
  probe.Tick(now + pc::CharsetProbe::kAnswerMicros);
  probe.Tick(now + 2 * pc::CharsetProbe::kAnswerMicros);
  Check(probe.Result() != pc::CharsetProbe::Outcome::Asking, "the question never ended");
  const std::string& kept = probe.Kept();
  Check(kept.size() <= pc::CharsetProbe::kKeptLimit, "the question kept more than its limit");
  Check(InOrderWithin(kept, sent), "the question kept bytes the caller did not send in order");
  if (sent.find('\x1b') == std::string::npos) {
    Check(kept == sent.substr(0, pc::CharsetProbe::kKeptLimit),
          "without an answer in them, the caller's bytes were not kept as they came");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = 1 + data[0] % 64;
  std::string sent = tbfuzz::Bytes(data + 1, size - 1);

  std::string expected = ExpectedCodes(sent);
  Check(Through(sent, sent.size() + 1) == expected, "the codes differ from the bytes read whole");
  Check(Through(sent, piece) == expected, "pieces changed the codes");
  CheckProbe(sent);
  return 0;
}
