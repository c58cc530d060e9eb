// The door's UART as a host line meets it in a fuzzing target: a 16-byte receive FIFO that
// takes bytes until it is full and is read empty before each pump, and the carrier as the line
// reports it.
#pragma once
#include <sys/ioctl.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/line_backend.h"

namespace tbfuzz {

class FifoUart : public pc::LineSink {
 public:
  static constexpr size_t kFifoBytes = 16;

  bool Receive(uint8_t byte) override {
    if (room_ == 0) return false;
    --room_;
    received.push_back(static_cast<char>(byte));
    return true;
  }
  void ModemLines(bool dcd, bool) override { carrier = dcd; }
  void NewPump() { room_ = kFifoBytes; }

  std::string received;
  bool carrier = false;

 private:
  size_t room_ = 0;
};

// The bytes waiting to be read on a descriptor.
inline size_t Unread(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace tbfuzz
