// A VT-style caller terminal (xterm, PuTTY) for tests: the caller's byte stream rendered by pyte
// as it is.
#pragma once
#include <string>
#include <vector>


namespace tbtest {

struct VtOptions {
  bool utf8 = false;         // the stream is UTF-8, not code page 437
  bool afterConnect = true;  // a telnet client's three "Connected" lines come first
};

// The 25 rows that a VT-style terminal shows after each stream, 80 characters each in UTF-8.
// Fails the test (and gives no screens) when the renderer cannot run.
std::vector<std::vector<std::string>> VtScreens(const std::vector<std::string>& streams,
                                                const VtOptions& options = {});

}  // namespace tbtest
