// Start-up of a headless telnet node to its whole first menu: from the caller's connect() to
// the last byte of the menu (the caller answers the cursor-position request at once), median
// over runs; the time from starting the program to its listening is printed beside it. The
// baseline, in the same run: a server that sends the same bytes in one send() on accepting,
// timed from connect() to their last byte. Fails when the menu takes 10 ms or more.
#include <cstdio>

#include "bench/door_node.h"

namespace {

constexpr int kRuns = 15;
constexpr double kLimitMs = 10;

pid_t StartGreetingServer(int port, const std::string& greeting) {
  return bench::StartLoopbackServer(port, [&greeting](int fd) {
    send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL);
    char c;
    while (recv(fd, &c, 1, 0) > 0) {
    }
  });
}

}  // namespace

int main() {
  std::vector<double> menuMs, listenMs, baseMs;
  size_t menuBytes = 0;
  for (int run = 0; run < kRuns; ++run) {
    double t0 = bench::Now();
    bench::Node node = bench::StartTelnetNode(38400);
    bool up = bench::WaitListening(node, 10);
    double listening = bench::Now();
    bench::TelnetCaller caller;
    double connect = bench::Now();
    if (!up || !caller.Connect(node.port) || !caller.ReadUntil("uit To BBS", 10)) {
      std::printf("FAIL: the node did not show its menu\n");
      bench::StopNode(node);
      return 1;
    }
    caller.ReadUntilQuiet(0.3, 5);
    menuBytes = caller.Data().size();
    menuMs.push_back((caller.LastByteAt() - connect) * 1e3);
    listenMs.push_back((listening - t0) * 1e3);
    bench::StopNode(node);
  }

  std::string greeting(menuBytes, 'x');
  for (int run = 0; run < kRuns; ++run) {
    int port = bench::FreePort();
    pid_t server = StartGreetingServer(port, greeting);
    bench::TelnetCaller plain;
    double connect = bench::Now();
    if (server < 0 || !plain.Connect(port) || !plain.ReadUntilSize(menuBytes, 5)) {
      std::printf("FAIL: the baseline server\n");
      bench::Stop(server);
      return 1;
    }
    baseMs.push_back((plain.LastByteAt() - connect) * 1e3);
    bench::Stop(server);
  }

  double menu = bench::Percentile(menuMs, 50), base = bench::Percentile(baseMs, 50);
  bool ok = menu < kLimitMs;
  std::printf("start to listening: p50 %.1f ms\n", bench::Percentile(listenMs, 50));
  std::printf("connect to the whole first menu (%zu bytes): door p50 %.2f ms (max %.2f); "
              "one send of as many bytes p50 %.3f ms; ratio %.1f; limit %.0f ms  %s\n",
              menuBytes, menu, menuMs.back(), base, menu / base, kLimitMs, ok ? "ok" : "FAIL");
  return ok ? 0 : 1;
}
