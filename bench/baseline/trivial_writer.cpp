// The baseline for a program's start-up: a trivial C++ program, built the default way,
// that writes one byte to descriptor 3 (a connected socket) as soon as it runs, then waits for
// the other end to close.
#include <unistd.h>

#include <iostream>
#include <string>

int main() {
  std::string name = "trivial";
  std::cout << std::flush;
  if (write(3, "x", 1) != 1) return 1;
  char c;
  while (read(3, &c, 1) > 0) {
  }
  return name.empty() ? 1 : 0;
}
