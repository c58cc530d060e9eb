// 250 headless telnet nodes, each with its caller waiting at the main menu: their total CPU
// over ten seconds, as a share of one core, against 250 processes blocked in poll() measured
// the same way; and each node's private dirty memory against that of a trivial C++ program.
// The callers are one process (this one) that sleeps while the nodes idle, so it does not
// dominate; its own CPU is printed too. Fails when the nodes use 1% of a core or more, or a
// node holds more than 0.5 MB of private dirty memory.
#include <cstdio>
#include <memory>

#include "bench/door_node.h"

namespace {

constexpr int kNodes = 250;
constexpr double kSampleSeconds = 10;
constexpr double kCpuLimit = 0.01;
constexpr double kDirtyLimitMb = 0.5;

double TotalCpu(const std::vector<pid_t>& pids) {
  double total = 0;
  for (pid_t pid : pids) total += std::max(0.0, bench::ProcessCpuSeconds(pid));
  return total;
}

// The CPU share of a core the processes use over the sample, and this process's meanwhile.
std::pair<double, double> Sample(const std::vector<pid_t>& pids) {
  double c0 = TotalCpu(pids), self0 = bench::ProcessCpuSeconds(getpid()), t0 = bench::Now();
  bench::SleepSeconds(kSampleSeconds);
  double wall = bench::Now() - t0;
  return {(TotalCpu(pids) - c0) / wall, (bench::ProcessCpuSeconds(getpid()) - self0) / wall};
}

}  // namespace

int main() {
  std::vector<pid_t> blocked;
  for (int i = 0; i < kNodes; ++i) blocked.push_back(bench::StartBlockedPoll());
  bench::SleepSeconds(0.5);
  double blockedCpu = Sample(blocked).first;
  for (pid_t pid : blocked) bench::Stop(pid);

  pid_t trivial = bench::StartTrivialProgram();
  bench::SleepSeconds(0.5);
  double trivialMb = double(bench::PrivateDirtyKb(trivial)) / 1024;
  bench::Stop(trivial);

  std::vector<bench::Node> nodes(kNodes);
  std::vector<std::unique_ptr<bench::TelnetCaller>> callers;
  bool ok = true;
  double start = bench::Now();
  for (bench::Node& node : nodes) node = bench::StartTelnetNode(38400);
  for (bench::Node& node : nodes) {
    auto caller = std::make_unique<bench::TelnetCaller>();
    if (!bench::WaitListening(node, 20) || !caller->Connect(node.port)) {
      ok = false;
      break;
    }
    callers.push_back(std::move(caller));
  }
  for (auto& caller : callers) ok &= caller->ReadUntil("uit To BBS", 20);
  std::printf("%zu nodes at their menus after %.1f s\n", callers.size(), bench::Now() - start);
  if (!ok) {
    std::printf("FAIL: not every node showed its menu\n");
    for (bench::Node& node : nodes) bench::StopNode(node);
    return 1;
  }
  bench::SleepSeconds(2);  // the last screens settle
  for (auto& caller : callers) caller->ReadUntilQuiet(0.01, 1);

  std::vector<pid_t> pids;
  for (bench::Node& node : nodes) pids.push_back(node.pid);
  auto [nodesCpu, callersCpu] = Sample(pids);
  double dirtyMb = 0;
  for (pid_t pid : pids) dirtyMb += double(bench::PrivateDirtyKb(pid)) / 1024;
  dirtyMb /= kNodes;
  for (bench::Node& node : nodes) bench::StopNode(node);

  bool cpuOk = nodesCpu < kCpuLimit, memoryOk = dirtyMb <= kDirtyLimitMb;
  std::printf("%d idle nodes: %.4f of a core in total; %d blocked processes %.4f; "
              "the callers' process %.4f  %s\n",
              kNodes, nodesCpu, kNodes, blockedCpu, callersCpu, cpuOk ? "ok" : "FAIL");
  std::printf("private dirty memory per node %.2f MB; trivial C++ program %.2f MB; ratio %.2f  %s\n",
              dirtyMb, trivialMb, dirtyMb / trivialMb, memoryOk ? "ok" : "FAIL");
  return cpuOk && memoryOk ? 0 : 1;
}
