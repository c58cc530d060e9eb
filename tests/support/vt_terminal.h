// A VT-style caller terminal (xterm, PuTTY) for tests: the caller's byte stream rendered by pyte
// as it is, and the local screen in the same form, to compare the two cell by cell.
#pragma once
#include <string>
#include <vector>

#include "support/pager_fixtures.h"

namespace tbtest {

struct VtOptions {
  bool utf8 = false;         // the stream is UTF-8, not code page 437
  bool afterConnect = true;  // a telnet client's three "Connected" lines come first
};

// The 25 rows that a VT-style terminal shows after each stream, 80 characters each in UTF-8.
// Fails the test (and gives no screens) when the renderer cannot run.
std::vector<std::vector<std::string>> VtScreens(const std::vector<std::string>& streams,
                                                const VtOptions& options = {});

// Row 1-25 of a local screen copy in UTF-8, as the sysop sees it (code 0 shows as a blank).
std::string LocalRowUtf8(const ScreenCopy& screen, int row);

}  // namespace tbtest
