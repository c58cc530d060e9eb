#include "platform/host/line/line_telnet.h"

#include <stddef.h>  // before libtelnet.h, which uses size_t without including it

#include <libtelnet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/line/host_address.h"
#include "platform/host/line/startup_wait.h"

namespace pc {

namespace {

// How to answer what the caller asks for; everything else is refused. The server's own
// offers are made explicitly when the line starts.
// A client that offers its terminal type is asked for it (the server never offers one itself).
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

int64_t MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

void OnTelnetEvent(telnet_t*, telnet_event_t* event, void* user) {
  TelnetLine& line = *static_cast<TelnetLine*>(user);
  switch (event->type) {
    case TELNET_EV_DATA:
      line.TelnetData(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      line.TelnetSend(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_ERROR:
      line.TelnetFailed();
      break;
    case TELNET_EV_WILL:
      line.TelnetWill(event->neg.telopt);
      break;
    default:
      break;  // negotiation is answered by the library; other commands are dropped
  }
}

}  // namespace

TelnetLine::TelnetLine(int socket) : StreamLine(socket, socket, true) {
  telnet_ = telnet_init(kOptions, OnTelnetEvent, 0, this);
  if (telnet_ == nullptr) {
    ConnectionLost();
    return;
  }
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  offersSentMicros_ = MonotonicMicros();
  Flush();
}

void TelnetLine::TelnetWill(uint8_t option) {
  if (option != TELNET_TELOPT_TTYPE || ttypeAsked_) return;
  ttypeAsked_ = true;
  telnet_ttype_send(telnet_);
}

TelnetLine::~TelnetLine() {
  TakeRoom();  // encoded while this is still a telnet line; the stream flushes it
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetLine::TelnetData(const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    char c = data[i];
    if (afterCr_ && (c == '\0' || c == '\n')) {
      afterCr_ = false;
      continue;
    }
    afterCr_ = c == '\r';
    HandOver(&c, 1);
  }
}

void TelnetLine::Decode(const char* data, size_t size) {
  if (telnet_ == nullptr) return;
  std::string pass;
  pass.reserve(size + 2);
  for (size_t i = 0; i < size; ++i) Screen(static_cast<uint8_t>(data[i]), pass);
  if (!pass.empty()) telnet_recv(telnet_, pass.data(), pass.size());
  if (failed_) ConnectionLost();  // the stream can no longer be followed
}

void TelnetLine::Command(uint8_t byte, std::string& pass) {
  if (byte == TELNET_SB) {
    scan_ = Scan::Sb;  // neither IAC SB nor anything up to the end reaches the library
    sbLength_ = 0;
    sbTerminalName_ = false;
    return;
  }
  pass += static_cast<char>(TELNET_IAC);
  pass += static_cast<char>(byte);
  bool option = byte == TELNET_WILL || byte == TELNET_WONT || byte == TELNET_DO ||
                byte == TELNET_DONT;
  // The client's first answer to the offers: one round trip of the connection, client included.
  if (option && roundTripMicros_ < 0) roundTripMicros_ = MonotonicMicros() - offersSentMicros_;
  scan_ = option ? Scan::Option : Scan::Data;
}

void TelnetLine::SubnegotiationByte(uint8_t byte) {
  size_t at = sbLength_++;
  if (at == 0) {
    sbTerminalName_ = byte == TELNET_TELOPT_TTYPE && ttypeAsked_;
    sbName_.clear();
  } else if (at == 1) {
    sbTerminalName_ = sbTerminalName_ && byte == TELNET_TTYPE_IS;
  } else if (sbTerminalName_ && sbName_.size() < kTerminalNameMax && byte > 0x20 && byte < 0x7F) {
    sbName_ += static_cast<char>(byte);
  }
}

void TelnetLine::SubnegotiationEnd() {
  if (sbTerminalName_ && sbLength_ >= 2) terminalName_ = sbName_;
  sbTerminalName_ = false;
  sbLength_ = 0;
}

void TelnetLine::Screen(uint8_t byte, std::string& pass) {
  switch (scan_) {
    case Scan::Data:
      if (byte == TELNET_IAC) {
        scan_ = Scan::Iac;  // held back until the command shows what it is
      } else {
        pass += static_cast<char>(byte);
      }
      return;
    case Scan::Iac:
      Command(byte, pass);
      return;
    case Scan::Option:
      pass += static_cast<char>(byte);
      scan_ = Scan::Data;
      return;
    case Scan::Sb:
      if (byte == TELNET_IAC) {
        scan_ = Scan::SbIac;
      } else {
        SubnegotiationByte(byte);
      }
      return;
    case Scan::SbIac:
      if (byte == TELNET_IAC) {
        scan_ = Scan::Sb;  // a doubled 0xFF inside it
        SubnegotiationByte(byte);
      } else if (byte == TELNET_SE) {
        scan_ = Scan::Data;
        SubnegotiationEnd();
      } else {
        sbTerminalName_ = false;
        Command(byte, pass);  // a command that breaks it off counts as itself
      }
      return;
  }
}

void TelnetLine::Encode(uint8_t byte) {
  if (telnet_ == nullptr) return;
  // Only IAC needs the library (it is doubled); the line never compresses, so every other byte
  // goes out as it is.
  if (byte != TELNET_IAC) {
    QueueByte(byte);
    return;
  }
  char c = static_cast<char>(byte);
  telnet_send(telnet_, &c, 1);
}

void TelnetLine::TakeSent(size_t count) {
  // The bytes lie in place after the queue; a batch without IAC stays as it is, one that has
  // one goes again through Encode, which doubles it.
  const char* sent = SentInPlace();
  if (telnet_ != nullptr && std::memchr(sent, TELNET_IAC, count) == nullptr) {
    KeepSentAsIs(count);
    return;
  }
  std::string batch(sent, count);
  for (char c : batch) Encode(static_cast<uint8_t>(c));
}

int ListenForCallers(const std::string& host, int port, std::string& why) {
  addrinfo* found = ResolveHostPort(host, port, true, "listen on", why);
  if (found == nullptr) return -1;
  const std::string where = HostPortText(host, port);
  int error = 0;
  int listener = -1;
  for (addrinfo* a = found; a != nullptr && listener < 0; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 1) == 0) {
      listener = fd;
    } else {
      error = errno;
      close(fd);
    }
  }
  freeaddrinfo(found);
  if (listener < 0) why = "cannot listen on " + where + ": " + std::strerror(error);
  return listener;
}

int AcceptCaller(int listener, std::string& why) {
  for (;;) {
    // The console's viewers are answered while nobody has called yet.
    WaitServing(listener, POLLIN, -1);
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    // A caller that hung up while still in the queue is no reason to stop waiting.
    if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
    why = std::string("cannot take a caller: ") + std::strerror(errno);
    return -1;
  }
}

}  // namespace pc
