// What the sysop's terminal programs share: the raw mode they put a terminal in, and writing
// to a terminal or socket that may take its bytes slowly.
#pragma once
#include <termios.h>

#include <cstddef>

namespace pc {

// Keys as they come, no echo, no signals from the keyboard, reads that never block.
termios RawTerminalMode(const termios& original);

// Writes everything, waiting while the descriptor is full; gives up when it is gone.
void WriteFully(int fd, const char* data, size_t length);

}  // namespace pc
