// The floor of sending bytes through a port, for the instructions-per-byte benchmark: the bytes
// of a file, repeated a number of times, each handed to an out-of-line port write that puts it
// in a 16-byte FIFO, the FIFO emptied into the outgoing buffer whenever it is full, and the
// whole buffer handed to standard output in one write at the end.
//   port_floor FILE REPEATS
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr uint16_t kDataPort = 0x2F8;

struct Fifo {
  uint8_t bytes[16];
  unsigned count = 0;
};

Fifo gFifo;
std::string gWire;

void Drain() {
  gWire.append(reinterpret_cast<const char*>(gFifo.bytes), gFifo.count);
  gFifo.count = 0;
}

[[gnu::noinline]] void PortOut(uint16_t port, uint8_t value) {
  if (port != kDataPort) return;
  gFifo.bytes[gFifo.count++] = value;
  if (gFifo.count == sizeof gFifo.bytes) Drain();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: port_floor FILE REPEATS\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  long repeats = std::strtol(argv[2], nullptr, 10);
  gWire.reserve(bytes.size() * static_cast<size_t>(repeats > 0 ? repeats : 0));
  for (long r = 0; r < repeats; ++r) {
    for (unsigned char c : bytes) PortOut(kDataPort, c);
  }
  Drain();
  size_t done = 0;
  while (done < gWire.size()) {
    ssize_t n = write(STDOUT_FILENO, gWire.data() + done, gWire.size() - done);
    if (n <= 0) return 1;
    done += static_cast<size_t>(n);
  }
  return 0;
}
