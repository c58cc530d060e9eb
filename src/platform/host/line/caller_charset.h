// The caller's character set, on the caller's line: a line decorator that lets a caller whose
// terminal works in UTF-8 see and type the PC's code page 437. What the program writes is CP437
// text, control bytes and escape sequences; the text goes out as UTF-8 and the rest as it is.
// What the caller types in UTF-8 comes in as the CP437 code of the same character, or not at
// all when code page 437 has none. The program above the line never knows.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/core/line_backend.h"

namespace pc {

// The bytes a UTF-8 terminal needs for one byte the program sends. The controls that a PC's
// screen acts on (NUL, BEL, BS, HT, LF, FF, CR, ESC, DEL) pass as they are, and so does
// printable ASCII, which is all an escape sequence is made of; every other code is a glyph,
// those below 0x20 included (the smileys, card suits and arrows), and goes out as its character.
std::string Cp437ToUtf8Bytes(uint8_t code);

// What a UTF-8 terminal's keys send, one byte at a time, as CP437 codes.
class Utf8ToCp437 {
 public:
  // Takes one received byte: the code for a completed character, or -1 while a character is
  // still arriving or when it is dropped. ASCII, control bytes included, passes as it is. A
  // character outside code page 437, one whose code is a control code's (the smiley is 0x01:
  // the program would take it for Ctrl-A), and a malformed sequence are dropped; a sequence
  // broken off by a new lead byte or by ASCII is dropped and that byte counts on its own.
  int Take(uint8_t byte);

 private:
  char32_t character_ = 0;
  char32_t smallest_ = 0;  // below it, the sequence was longer than it needed to be
  int missing_ = 0;        // continuation bytes still to come
};

// The line as the caller's terminal needs it: CP437 both ways (the bytes pass untouched), or
// UTF-8. Bytes the caller sent before the line was handed over (while the terminal was being
// asked what it shows) come first, in the line's character set.
class CharsetLine : public LineBackend, private LineSink {
 public:
  CharsetLine(std::unique_ptr<LineBackend> inner, bool utf8, const std::string& sentBefore = {});

  bool Utf8() const { return utf8_; }

  void Attach(LineSink* sink) override;
  void Transmit(uint8_t byte) override;
  void SetControlLines(bool dtr, bool rts) override;
  void SetLineFormat(uint32_t bitsPerSecond, int dataBits, char parity, int stopBits) override;
  void Pump() override;
  void PumpWithoutNews() override;
  void PumpWhileBusy() override;
  void SendQueued() override;
  int WaitDescriptor() const override;
  int WriteWaitDescriptor() const override;
  int64_t NextEventMicros() const override;
  bool SensesLinesByPolling() const override;
  std::string PeerAddress() const override;

 private:
  // From the line below.
  bool Receive(uint8_t byte) override;
  void ModemLines(bool dcd, bool cts) override;
  void ReceivedAll() override;

  // Offers held codes to the UART; true when none is left.
  bool DeliverHeld();

  std::unique_ptr<LineBackend> inner_;
  bool utf8_;
  Utf8ToCp437 decoder_;
  // Codes the UART had no room for: the ones sent before the hand-over, and at most one more
  // (each received byte completes at most one code, and no byte is taken while one waits).
  std::deque<uint8_t> held_;
  LineSink* sink_ = nullptr;
};

}  // namespace pc
