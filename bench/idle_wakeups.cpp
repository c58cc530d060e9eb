// How often an idle door wakes up: the door's context switches per second while it waits with
// nothing typed, at the main menu of a headless telnet node, and on a local logon with the
// sysop's console at the name prompt, at the main menu and in chat; against a process blocked
// in poll() measured the same way in the same run. Fails when an idle door wakes more than
// once a second.
#include <cstdio>

#include "bench/door_node.h"

namespace {

constexpr double kSampleSeconds = 8;
constexpr double kLimitPerSecond = 1.0;

struct Sample {
  double wakeups = 0;  // per second
  double cpu = 0;      // share of a core
};

Sample Measure(pid_t pid) {
  long s0 = bench::ContextSwitches(pid);
  double c0 = bench::ProcessCpuSeconds(pid), t0 = bench::Now();
  bench::SleepSeconds(kSampleSeconds);
  double wall = bench::Now() - t0;
  return Sample{double(bench::ContextSwitches(pid) - s0) / wall,
                (bench::ProcessCpuSeconds(pid) - c0) / wall};
}

bool Report(const char* what, const Sample& door, const Sample& base) {
  // Once a second, sampled over a window that is not aligned to the seconds, can count one more.
  bool ok = door.wakeups <= kLimitPerSecond + 1 / kSampleSeconds;
  std::printf("%-28s %6.2f wake-ups/s (blocked poll %.2f/s, %+.2f/s over it)  cpu %.4f of a core  %s\n",
              what, door.wakeups, base.wakeups, door.wakeups - base.wakeups, door.cpu,
              ok ? "ok" : "FAIL");
  return ok;
}

}  // namespace

int main() {
  pid_t blocked = bench::StartBlockedPoll();
  bench::SleepSeconds(0.2);
  Sample base = Measure(blocked);
  bench::Stop(blocked);
  std::printf("baseline: a process blocked in poll(): %.2f wake-ups/s\n", base.wakeups);
  bool ok = true;

  {
    bench::Node node = bench::StartTelnetNode(38400);
    bench::TelnetCaller caller;
    if (!bench::CallToTheMenu(node, caller)) {
      std::printf("FAIL: the telnet node did not show its menu\n");
      bench::StopNode(node);
      return 1;
    }
    caller.ReadUntilQuiet(0.5, 5);
    ok &= Report("telnet node, main menu", Measure(node.pid), base);
    bench::StopNode(node);
  }

  {
    bench::Node node = bench::StartLocalNode();
    std::string prompt = bench::DrainUntilQuiet(node.console, 0.5, 1, 10);
    if (prompt.empty()) {
      std::printf("FAIL: the local logon showed nothing\n");
      bench::StopNode(node);
      return 1;
    }
    ok &= Report("local logon, name prompt", Measure(node.pid), base);
    const char name[] = "Bench Caller\r";
    if (write(node.console, name, sizeof name - 1) < 0) return 1;
    std::string menu = bench::DrainUntilQuiet(node.console, 0.8, 1000, 10);
    ok &= menu.size() >= 1000;
    ok &= Report("local logon, main menu", Measure(node.pid), base);
    if (write(node.console, "\x1b[21~", 5) < 0) return 1;  // F10: the sysop opens chat
    std::string chat = bench::DrainUntilQuiet(node.console, 0.8, 1, 10);
    ok &= !chat.empty();
    ok &= Report("local logon, chat", Measure(node.pid), base);
    bench::StopNode(node);
  }
  return ok ? 0 : 1;
}
