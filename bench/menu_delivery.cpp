// What it costs to deliver a whole screen to a telnet caller: the bulletin (B at the menu) and
// the main menu redrawn after it (a key at the bulletin). For the menu, the time from the key
// to its last byte at the caller, median and 90th percentile over the rounds; then, with strace
// counting, the door's system calls per round (two screens) and those that hand bytes to the
// socket. The baseline, in the same run: a server that answers each key with one send() of the
// same bytes over the same kind of loopback connection, timed and counted the same way, in runs
// that alternate with the door's, the server on the door's CPU and the caller on another. Fails when a screen takes more than a handful of writes or the
// menu more than twice the time of one write (the median of the runs' ratios).
#include <cstdio>
#include <cstring>
#include <map>

#include "bench/door_node.h"

namespace {

constexpr int kRounds = 40;
constexpr int kRuns = 5;
constexpr int kCountedRounds = 10;
constexpr int kWritesPerScreenLimit = 8;
constexpr double kTimeRatioLimit = 2.0;

struct Calls {
  long total = 0;
  long writes = 0;  // write, writev, send, sendto, sendmsg
  bool ok = false;
};

// Starts strace counting the calls of pid; the result once StopCounting has run.
pid_t StartCounting(pid_t pid, const std::string& out) {
  pid_t strace = fork();
  if (strace == 0) {
    bench::QuietStandardDescriptors(false);
    std::string target = std::to_string(pid);
    execlp("strace", "strace", "-c", "-q", "-o", out.c_str(), "-p", target.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  bench::SleepSeconds(0.5);  // strace attaches
  return strace;
}

Calls StopCounting(pid_t strace, const std::string& out) {
  kill(strace, SIGINT);
  int status = 0;
  waitpid(strace, &status, 0);
  Calls calls;
  std::istringstream in(bench::ReadFile(out));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    if (f.size() < 5 || !std::isdigit(static_cast<unsigned char>(f[3][0]))) continue;
    const std::string& name = f.back();
    long count = std::stol(f[3]);
    if (name == "total") {
      calls.total = count;
      calls.ok = true;
    } else if (name == "write" || name == "writev" || name == "send" || name == "sendto" ||
               name == "sendmsg") {
      calls.writes += count;
    }
  }
  std::remove(out.c_str());
  return calls;
}

// The baseline server: accepts one connection on port; each byte it receives is answered with
// one send() of screens[0], screens[1], screens[0], ... in turn.
pid_t StartOneWriteServer(int port, const std::vector<std::string>& screens) {
  return bench::StartLoopbackServer(port, [&screens](int fd) {
    size_t next = 0;
    char key;
    while (recv(fd, &key, 1, 0) == 1) {
      const std::string& s = screens[next++ % screens.size()];
      send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    }
  });
}

struct Rounds {
  std::vector<double> menuSeconds;
  bool ok = true;
};

// kRounds (or count) rounds of B then a key, each screen read to its known size.
Rounds RunRounds(bench::TelnetCaller& caller, size_t bulletinSize, size_t menuSize, int count) {
  Rounds r;
  for (int i = 0; i < count && r.ok; ++i) {
    caller.Data().clear();
    caller.Send("B");
    r.ok &= caller.ReadUntilSize(bulletinSize, 5);
    caller.Data().clear();
    double t0 = bench::Now();
    caller.Send(" ");
    r.ok &= caller.ReadUntilSize(menuSize, 5);
    r.menuSeconds.push_back(caller.LastByteAt() - t0);
    r.ok &= caller.Data().size() == menuSize;
  }
  return r;
}

}  // namespace

int main() {
  bench::Node node = bench::StartTelnetNode(38400);
  bench::TelnetCaller caller;
  if (!bench::CallToTheMenu(node, caller)) {
    std::printf("FAIL: the telnet node did not show its menu\n");
    bench::StopNode(node);
    return 1;
  }
  caller.ReadUntilQuiet(0.5, 5);

  // The two screens as the caller receives them.
  caller.Data().clear();
  caller.Send("B");
  caller.ReadUntilQuiet(0.5, 5);
  std::string bulletin = caller.Data();
  caller.Data().clear();
  caller.Send(" ");
  caller.ReadUntilQuiet(0.5, 5);
  std::string menu = caller.Data();
  if (bulletin.find("Press A Key") == std::string::npos || menu.find("uit To BBS") == std::string::npos) {
    std::printf("FAIL: no bulletin or no menu after it\n");
    bench::StopNode(node);
    return 1;
  }

  int port = bench::FreePort();
  pid_t server = StartOneWriteServer(port, {bulletin, menu});
  bench::TelnetCaller plain;
  if (server < 0 || !plain.Connect(port)) {
    std::printf("FAIL: the baseline server\n");
    bench::Stop(server);
    bench::StopNode(node);
    return 1;
  }

  // The caller on one CPU, the door and the baseline server together on another: a wake-up on
  // the caller's own CPU costs a fraction of one across CPUs, and where the scheduler happened to
  // put each side would otherwise decide the ratio.
  std::vector<int> cpus = bench::AllowedCpus();
  if (cpus.size() >= 2) {
    bool pinned = bench::PinToCpu(0, cpus[0]) && bench::PinToCpu(node.pid, cpus[1]) &&
                  bench::PinToCpu(server, cpus[1]);
    std::printf("the caller on CPU %d, the door and the baseline server on CPU %d%s\n", cpus[0],
                cpus[1], pinned ? "" : " (not all pinned)");
  }

  // Runs of rounds on the door and on the baseline in turn, so that both meet the host in the
  // same state; each run's ratio is taken, and the median run judged.
  bool ok = true;
  double cpuSeconds = 0;
  std::vector<double> doorP50s, doorP90s, baseP50s, baseP90s, ratios;
  for (int run = 0; run < kRuns; ++run) {
    double cpu0 = bench::ProcessCpuSeconds(node.pid);
    Rounds door = RunRounds(caller, bulletin.size(), menu.size(), kRounds);
    cpuSeconds += bench::ProcessCpuSeconds(node.pid) - cpu0;
    Rounds base = RunRounds(plain, bulletin.size(), menu.size(), kRounds);
    ok &= door.ok && base.ok;
    doorP50s.push_back(bench::Percentile(door.menuSeconds, 50) * 1e3);
    doorP90s.push_back(bench::Percentile(door.menuSeconds, 90) * 1e3);
    baseP50s.push_back(bench::Percentile(base.menuSeconds, 50) * 1e3);
    baseP90s.push_back(bench::Percentile(base.menuSeconds, 90) * 1e3);
    ratios.push_back(doorP50s.back() / baseP50s.back());
  }
  double doorCpuMs = cpuSeconds * 1e3 / (2.0 * kRounds * kRuns);

  std::string out = node.dir + "/strace.out";
  pid_t strace = StartCounting(node.pid, out);
  Rounds counted = RunRounds(caller, bulletin.size(), menu.size(), kCountedRounds);
  Calls doorCalls = StopCounting(strace, out);
  bench::StopNode(node);

  std::string baseOut = (std::filesystem::temp_directory_path() /
                         ("tollbell-bench-strace-" + std::to_string(getpid())))
                            .string();
  strace = StartCounting(server, baseOut);
  Rounds baseCounted = RunRounds(plain, bulletin.size(), menu.size(), kCountedRounds);
  Calls baseCalls = StopCounting(strace, baseOut);
  bench::Stop(server);

  double doorP50 = bench::Percentile(doorP50s, 50), doorP90 = bench::Percentile(doorP90s, 50);
  double baseP50 = bench::Percentile(baseP50s, 50), baseP90 = bench::Percentile(baseP90s, 50);
  double ratio = bench::Percentile(ratios, 50);
  double screens = 2.0 * kCountedRounds;
  double doorWrites = double(doorCalls.writes) / screens, baseWrites = double(baseCalls.writes) / screens;
  double doorTotal = double(doorCalls.total) / screens, baseTotal = double(baseCalls.total) / screens;

  std::printf("screens: bulletin %zu bytes, menu %zu bytes\n", bulletin.size(), menu.size());
  std::printf("menu, key to last byte, medians of %d runs of %d rounds: door p50 %.3f ms p90 %.3f ms;"
              " one write p50 %.3f ms p90 %.3f ms; ratio of the runs' p50 %.2f (median; from %.2f"
              " to %.2f), limit %.1f\n",
              kRuns, kRounds, doorP50, doorP90, baseP50, baseP90, ratio, ratios.front(),
              ratios.back(), kTimeRatioLimit);
  std::printf("door CPU per screen %.3f ms\n", doorCpuMs);
  std::printf("system calls per screen: door %.1f (%.1f writes); one write %.1f (%.1f writes);"
              " ratio %.2f, writes %.2f\n",
              doorTotal, doorWrites, baseTotal, baseWrites, doorTotal / baseTotal,
              doorWrites / baseWrites);
  ok = ok && counted.ok && baseCounted.ok && doorCalls.ok && baseCalls.ok &&
       doorWrites <= kWritesPerScreenLimit && ratio <= kTimeRatioLimit;
  std::printf("%s\n", ok ? "ok" : "FAIL");
  return ok ? 0 : 1;
}
