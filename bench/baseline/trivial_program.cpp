// The baseline for a node's memory: a trivial C++ program that prints nothing and waits in
// poll() until it is killed.
#include <poll.h>

#include <iostream>
#include <string>

int main() {
  std::string name = "trivial";
  std::cout << std::flush;
  for (;;) poll(nullptr, 0, -1);
  return name.empty() ? 1 : 0;
}
