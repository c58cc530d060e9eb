// The first menu for a caller whose terminal never answers the cursor-position request (its
// telnet client answers the option offers at once, as every client does), with the caller's
// character set left to the door (auto): from connect() to the menu's last byte, median over
// runs. The baseline, in the same run: the same door and caller with a terminal that answers.
// Fails when the silent terminal's menu takes more than kLimitMs on loopback.
#include <cstdio>

#include "bench/door_node.h"

namespace {

constexpr int kRuns = 7;
constexpr double kLimitMs = 300;

// Milliseconds from connect() to the whole first menu; -1 when it did not come.
double FirstMenuMs(bool answers) {
  bench::Node node = bench::StartTelnetNode(38400);
  bench::TelnetCaller caller;
  caller.AnswerCursorRequests(answers);
  double connect = 0;
  bool ok = bench::WaitListening(node, 10);
  if (ok) {
    connect = bench::Now();
    ok = caller.Connect(node.port) && caller.ReadUntil("uit To BBS", 10);
  }
  caller.ReadUntilQuiet(0.3, 5);
  bench::StopNode(node);
  return ok ? (caller.LastByteAt() - connect) * 1e3 : -1;
}

}  // namespace

int main() {
  std::vector<double> silent, answering;
  for (int run = 0; run < kRuns; ++run) {
    double s = FirstMenuMs(false), a = FirstMenuMs(true);
    if (s < 0 || a < 0) {
      std::printf("FAIL: the node did not show its menu\n");
      return 1;
    }
    silent.push_back(s);
    answering.push_back(a);
  }
  double s = bench::Percentile(silent, 50), a = bench::Percentile(answering, 50);
  bool ok = s <= kLimitMs;
  std::printf(
      "connect to the whole first menu, charset auto: a terminal that never answers p50"
      " %.1f ms (max %.1f); one that answers p50 %.2f ms; ratio %.0f; limit %.0f ms  %s\n",
      s, silent.back(), a, s / a, kLimitMs, ok ? "ok" : "FAIL");
  return ok ? 0 : 1;
}
