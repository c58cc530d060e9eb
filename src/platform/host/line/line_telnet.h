// A telnet caller as the serial line: the server offers binary mode, suppress-go-ahead and its
// own echo (the door echoes what it wants shown), takes telnet commands out of what arrives,
// turns the caller's CR NUL and CR LF into CR, and doubles 0xFF in what it sends. The server
// asks for no subnegotiation but the terminal type of a client that offers to tell it, so every
// one the caller sends is taken out before the protocol library sees it: nothing is kept of one
// however long it runs (of a terminal type, its first kTerminalNameMax printable characters),
// none of it reaches the keys, and none can switch the library to inflating what the caller
// sends next (compression is the server's to offer, never the caller's).
//
// The line also learns what the character-set question can use: the round trip of its offers
// to the client's first answer to them, and the terminal type a client that offers it names.
#pragma once
#include <cstdint>
#include <string>

#include "platform/host/line/line_stream.h"

struct telnet_t;

namespace pc {

class TelnetLine : public StreamLine {
 public:
  // Takes over a connected socket and offers the options at once.
  explicit TelnetLine(int socket);
  ~TelnetLine() override;

  static constexpr size_t kTerminalNameMax = 40;

  // For the protocol library's event callback.
  void TelnetData(const char* data, size_t size);
  void TelnetSend(const char* data, size_t size) { Queue(data, size); }
  void TelnetFailed() { failed_ = true; }
  void TelnetWill(uint8_t option);  // the client enabled one of its options

  // Microseconds from the offers to the client's first answer to any of them; -1 until then.
  int64_t RoundTripMicros() const { return roundTripMicros_; }
  // Whether the client offered to name its terminal, and the name once it has (printable ASCII).
  bool TerminalTypeOffered() const { return ttypeAsked_; }
  const std::string& TerminalName() const { return terminalName_; }

 protected:
  void Decode(const char* data, size_t size) override;
  void Encode(uint8_t byte) override;
  void TakeSent(size_t count) override;

 private:
  // Follows the command structure of what arrives, to take subnegotiations out; appends what
  // the protocol library is to see.
  void Screen(uint8_t byte, std::string& pass);
  // The byte after an IAC, which was held back.
  void Command(uint8_t byte, std::string& pass);

  void SubnegotiationByte(uint8_t byte);
  void SubnegotiationEnd();

  telnet_t* telnet_ = nullptr;
  bool afterCr_ = false;  // the last data byte was CR: a NUL or LF next belongs to it
  bool failed_ = false;
  enum class Scan { Data, Iac, Option, Sb, SbIac } scan_ = Scan::Data;
  // Inside a subnegotiation: its position (0: the option byte next), and whether it is a
  // terminal type being named (TTYPE IS ...).
  size_t sbLength_ = 0;
  bool sbTerminalName_ = false;
  std::string sbName_;
  int64_t offersSentMicros_ = 0;
  int64_t roundTripMicros_ = -1;
  bool ttypeAsked_ = false;
  std::string terminalName_;
};

// A listening socket on host:port (an IPv6 address may be in brackets); -1 with the reason.
int ListenForCallers(const std::string& host, int port, std::string& why);
// The first caller on a listening socket; blocks until one comes. -1 with the reason.
int AcceptCaller(int listener, std::string& why);

}  // namespace pc
