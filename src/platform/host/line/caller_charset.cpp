#include "platform/host/line/caller_charset.h"

#include <utility>

#include "platform/host/codepage/cp437.h"

namespace pc {

namespace {

// The codes below 0x80 that a PC's screen acts on instead of showing their glyph.
bool IsScreenControl(uint8_t code) {
  switch (code) {
    case 0x00:  // NUL: nothing
    case 0x07:  // BEL
    case 0x08:  // BS
    case 0x09:  // HT
    case 0x0A:  // LF
    case 0x0C:  // FF: clears an ANSI-BBS screen
    case 0x0D:  // CR
    case 0x1B:  // ESC: an escape sequence begins
    case 0x7F:  // DEL: rubs out, as BS does
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string Cp437ToUtf8Bytes(uint8_t code) {
  if ((code >= 0x20 && code < 0x7F) || IsScreenControl(code)) {
    return std::string(1, static_cast<char>(code));
  }
  return EncodeUtf8(Cp437ToUnicode(code));
}

int Utf8ToCp437::Take(uint8_t byte) {
  if (missing_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      character_ = (character_ << 6) | (byte & 0x3F);
      if (--missing_ > 0) return -1;
      bool wellFormed = character_ >= smallest_ && character_ <= 0x10FFFF &&
                        (character_ < 0xD800 || character_ > 0xDFFF);
      if (!wellFormed) return -1;
      int code = UnicodeToCp437(character_);
      if (code < 0x20 || code == 0x7F) return -1;  // none, or a control code's glyph
      return code;
    }
    missing_ = 0;  // broken off: this byte starts afresh
  }
  if (byte < 0x80) return byte;
  if (byte >= 0xC2 && byte <= 0xDF) {
    character_ = byte & 0x1F;
    missing_ = 1;
    smallest_ = 0x80;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    character_ = byte & 0x0F;
    missing_ = 2;
    smallest_ = 0x800;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    character_ = byte & 0x07;
    missing_ = 3;
    smallest_ = 0x10000;
  }
  // Anything else (a stray continuation byte, 0xC0, 0xC1, 0xF5 and up) is no UTF-8 at all.
  return -1;
}

CharsetLine::CharsetLine(std::unique_ptr<LineBackend> inner, bool utf8,
                         const std::string& sentBefore)
    : inner_(std::move(inner)), utf8_(utf8) {
  for (char c : sentBefore) {
    int code = utf8_ ? decoder_.Take(static_cast<uint8_t>(c)) : static_cast<uint8_t>(c);
    if (code >= 0) held_.push_back(static_cast<uint8_t>(code));
  }
}

void CharsetLine::Attach(LineSink* sink) {
  sink_ = sink;
  inner_->Attach(this);  // the line below reports its modem lines through ModemLines
  DeliverHeld();
}

void CharsetLine::Transmit(uint8_t byte) {
  if (!utf8_) {
    inner_->Transmit(byte);
    return;
  }
  for (char c : Cp437ToUtf8Bytes(byte)) inner_->Transmit(static_cast<uint8_t>(c));
}

void CharsetLine::SetControlLines(bool dtr, bool rts) {
  inner_->SetControlLines(dtr, rts);
}

void CharsetLine::SetLineFormat(uint32_t bitsPerSecond, int dataBits, char parity,
                                int stopBits) {
  inner_->SetLineFormat(bitsPerSecond, dataBits, parity, stopBits);
}

void CharsetLine::Pump() {
  DeliverHeld();
  inner_->Pump();  // offers its bytes through Receive, which refuses them while codes wait
}

void CharsetLine::PumpWithoutNews() {
  DeliverHeld();
  inner_->PumpWithoutNews();
}

void CharsetLine::PumpWhileBusy() {
  DeliverHeld();
  inner_->PumpWhileBusy();
}

void CharsetLine::SendQueued() {
  inner_->SendQueued();
}

int CharsetLine::WaitDescriptor() const {
  // Codes held here wait for the UART, not for the host: waking on more input would spin.
  return held_.empty() ? inner_->WaitDescriptor() : -1;
}

int CharsetLine::WriteWaitDescriptor() const {
  return inner_->WriteWaitDescriptor();
}

int64_t CharsetLine::NextEventMicros() const {
  return inner_->NextEventMicros();
}

std::string CharsetLine::PeerAddress() const {
  return inner_->PeerAddress();
}

bool CharsetLine::SensesLinesByPolling() const {
  return inner_->SensesLinesByPolling();
}

bool CharsetLine::Receive(uint8_t byte) {
  if (!DeliverHeld()) return false;  // the line below keeps the byte until there is room
  int code = utf8_ ? decoder_.Take(byte) : byte;
  if (code >= 0 && (sink_ == nullptr || !sink_->Receive(static_cast<uint8_t>(code)))) {
    held_.push_back(static_cast<uint8_t>(code));
  }
  return true;
}

void CharsetLine::ModemLines(bool dcd, bool cts) {
  if (sink_ != nullptr) sink_->ModemLines(dcd, cts);
}

void CharsetLine::ReceivedAll() {
  // Codes still held here are on their way.
  if (sink_ != nullptr && held_.empty()) sink_->ReceivedAll();
}

bool CharsetLine::DeliverHeld() {
  while (!held_.empty() && sink_ != nullptr && sink_->Receive(held_.front())) held_.pop_front();
  return held_.empty();
}

}  // namespace pc
