// Key echo at message entry over loopback telnet, at 2400, 38400 and 115200 bit/s (the speed
// the BBS hands over in DOOR.SYS): a caller at the message entry box types a letter and then a
// backspace, over and over, and times each key from its send() to the last byte of its echo;
// median and 99th percentile. The baseline, in the same run: a minimal select() echo server
// over the same kind of connection. Fails when the door adds more than 0.3 ms at the 99th
// percentile at any speed.
#include <sys/select.h>

#include <cstdio>

#include "bench/door_node.h"

namespace {

constexpr int kKeys = 400;
constexpr double kAddedLimitMs = 0.3;

pid_t StartEchoServer(int port) {
  return bench::StartLoopbackServer(port, [](int fd) {
    char buffer[512];
    for (;;) {
      fd_set in;
      FD_ZERO(&in);
      FD_SET(fd, &in);
      if (select(fd + 1, &in, nullptr, nullptr, nullptr) < 0) _exit(1);
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      send(fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
    }
  });
}

struct Echoes {
  std::vector<double> ms;
  bool ok = true;
};

// kKeys keys, a letter and a backspace in turn, each read to the size of its echo.
Echoes Type(bench::TelnetCaller& caller, size_t letterEcho, size_t backspaceEcho) {
  Echoes e;
  for (int i = 0; i < kKeys && e.ok; ++i) {
    bool letter = i % 2 == 0;
    caller.Data().clear();
    double t0 = bench::Now();
    caller.Send(letter ? "a" : "\b");
    e.ok &= caller.ReadUntilSize(letter ? letterEcho : backspaceEcho, 2);
    e.ms.push_back((caller.LastByteAt() - t0) * 1e3);
  }
  return e;
}

bool AtMessageEntry(bench::TelnetCaller& caller, const bench::Node& node) {
  if (!bench::CallToTheMenu(node, caller)) return false;
  caller.ReadUntilQuiet(0.3, 5);
  caller.Send("L");
  if (!caller.ReadUntil("Who Do You Want", 5)) return false;
  caller.ReadUntilQuiet(0.3, 5);
  caller.Data().clear();
  caller.Send("1");
  if (!caller.ReadUntil("Ends & Saves Message", 5)) return false;
  caller.ReadUntilQuiet(0.3, 5);
  return true;
}

}  // namespace

int main() {
  int port = bench::FreePort();
  pid_t server = StartEchoServer(port);
  bench::TelnetCaller plain;
  if (server < 0 || !plain.Connect(port)) {
    std::printf("FAIL: the echo server\n");
    bench::Stop(server);
    return 1;
  }
  Echoes base = Type(plain, 1, 1);
  bench::Stop(server);
  double baseP50 = bench::Percentile(base.ms, 50), baseP99 = bench::Percentile(base.ms, 99);
  std::printf("baseline, select() echo server: p50 %.3f ms, p99 %.3f ms\n", baseP50, baseP99);
  bool ok = base.ok;

  for (int speed : {2400, 38400, 115200}) {
    bench::Node node = bench::StartTelnetNode(speed);
    bench::TelnetCaller caller;
    if (!AtMessageEntry(caller, node)) {
      std::printf("FAIL: %d bit/s: the door did not reach message entry\n", speed);
      bench::StopNode(node);
      return 1;
    }
    // The size of each echo, learnt once.
    caller.Data().clear();
    caller.Send("a");
    caller.ReadUntilQuiet(0.3, 2);
    size_t letterEcho = caller.Data().size();
    caller.Data().clear();
    caller.Send("\b");
    caller.ReadUntilQuiet(0.3, 2);
    size_t backspaceEcho = caller.Data().size();
    Echoes door = Type(caller, letterEcho, backspaceEcho);
    bench::StopNode(node);
    double p50 = bench::Percentile(door.ms, 50), p99 = bench::Percentile(door.ms, 99);
    bool fine = door.ok && letterEcho > 0 && backspaceEcho > 0 && p99 - baseP99 <= kAddedLimitMs;
    std::printf("%6d bit/s (echoes of %zu and %zu bytes): door p50 %.3f ms, p99 %.3f ms; ratio to "
                "the echo server %.2f (p50), %.2f (p99); adds %.3f ms at p99 (limit %.1f) %s\n",
                speed, letterEcho, backspaceEcho, p50, p99, p50 / baseP50, p99 / baseP99, p99 - baseP99, kAddedLimitMs,
                fine ? "ok" : "FAIL");
    ok &= fine;
  }
  return ok ? 0 : 1;
}
