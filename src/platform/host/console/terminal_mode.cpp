/*
 * Derives raw-mode settings from a copy of the terminal's own, and writes a whole buffer to a
 * descriptor through interruptions and short writes.
 */
#include "platform/host/console/terminal_mode.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace pc {

termios RawTerminalMode(const termios& original) {
  termios raw = original;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;  // reads never block
  raw.c_cc[VTIME] = 0;
  return raw;
}

void WriteFully(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        // Waiting up to 100 ms for room keeps a full non-blocking descriptor from spinning this
        // loop.
        poll(&p, 1, 100);
        continue;
      }
      return;  // the terminal is gone; nothing to tell it any more
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
}

}  // namespace pc
