// Key echo at message entry over loopback telnet, at 2400, 38400 and 115200 bit/s (the speed
// the BBS hands over in DOOR.SYS): a caller at the message entry box types a letter and then a
// backspace, over and over, and times each key from its send() to the last byte of its echo;
// median and 99th percentile. The baseline, in the same run: a minimal select() echo server
// over the same kind of connection, typed to in rounds that alternate with the doors'. Fails
// when the door adds more than 0.3 ms at the 99th percentile at any speed, taken per round
// against the baseline's round and judged on the median round.
#include <sys/select.h>

#include <cstdio>
#include <memory>

#include "bench/door_node.h"

namespace {

constexpr int kKeys = 400;
constexpr int kRounds = 5;
constexpr int kSpeeds[] = {2400, 38400, 115200};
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

  // The three nodes wait at their message entry; the size of each echo is learnt once.
  struct Door {
    int speed;
    bench::Node node;
    bench::TelnetCaller caller;
    size_t letterEcho = 0, backspaceEcho = 0;
    std::vector<double> added, p50s, p99s;  // per round
    bool ok = true;
  };
  std::vector<std::unique_ptr<Door>> doors;
  for (int speed : kSpeeds) {
    auto door = std::make_unique<Door>();
    door->speed = speed;
    door->node = bench::StartTelnetNode(speed);
    if (!AtMessageEntry(door->caller, door->node)) {
      std::printf("FAIL: %d bit/s: the door did not reach message entry\n", speed);
      for (auto& d : doors) bench::StopNode(d->node);
      bench::StopNode(door->node);
      bench::Stop(server);
      return 1;
    }
    bench::TelnetCaller& caller = door->caller;
    caller.Data().clear();
    caller.Send("a");
    caller.ReadUntilQuiet(0.3, 2);
    door->letterEcho = caller.Data().size();
    caller.Data().clear();
    caller.Send("\b");
    caller.ReadUntilQuiet(0.3, 2);
    door->backspaceEcho = caller.Data().size();
    doors.push_back(std::move(door));
  }

  // Rounds of the baseline and each door in turn, so that a busy moment of the host falls on
  // one round; each round's 99th percentile is taken against the baseline's of the same round.
  bool ok = true;
  std::vector<double> baseP50s, baseP99s;
  for (int round = 0; round < kRounds; ++round) {
    Echoes base = Type(plain, 1, 1);
    ok &= base.ok;
    double baseP50 = bench::Percentile(base.ms, 50), baseP99 = bench::Percentile(base.ms, 99);
    baseP50s.push_back(baseP50);
    baseP99s.push_back(baseP99);
    for (auto& door : doors) {
      Echoes e = Type(door->caller, door->letterEcho, door->backspaceEcho);
      door->ok &= e.ok;
      door->p50s.push_back(bench::Percentile(e.ms, 50));
      door->p99s.push_back(bench::Percentile(e.ms, 99));
      door->added.push_back(door->p99s.back() - baseP99);
    }
  }
  bench::Stop(server);
  double baseP50 = bench::Percentile(baseP50s, 50), baseP99 = bench::Percentile(baseP99s, 50);
  std::printf("baseline, select() echo server, median of %d rounds of %d keys: p50 %.3f ms, "
              "p99 %.3f ms\n", kRounds, kKeys, baseP50, baseP99);
  for (auto& door : doors) {
    bench::StopNode(door->node);
    double p50 = bench::Percentile(door->p50s, 50), p99 = bench::Percentile(door->p99s, 50);
    double added = bench::Percentile(door->added, 50);
    bool fine = door->ok && door->letterEcho > 0 && door->backspaceEcho > 0 &&
                added <= kAddedLimitMs;
    std::printf("%6d bit/s (echoes of %zu and %zu bytes): door p50 %.3f ms, p99 %.3f ms; ratio to "
                "the echo server %.2f (p50), %.2f (p99); adds %.3f ms at p99 (median of the "
                "rounds, worst %.3f; limit %.1f) %s\n",
                door->speed, door->letterEcho, door->backspaceEcho, p50, p99, p50 / baseP50,
                p99 / baseP99, added, door->added.back(), kAddedLimitMs, fine ? "ok" : "FAIL");
    ok &= fine;
  }
  return ok ? 0 : 1;
}
