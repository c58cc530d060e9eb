// 250 headless telnet nodes, each with its caller waiting at the main menu, against 250
// processes that wake from ppoll() once a second and do nothing else, both running side by side
// and measured over the same windows: the nodes' total CPU as a share of the wakers'. Each
// window spans a whole inactivity interval of the door (a little more than a minute), so it
// holds the status line's redraw at the interval's end; before each window every caller types
// a key that the menu ignores, which starts a new interval (three idle intervals would end the
// visit). Three windows, the median ratio judged; the absolute figures are printed beside.
// Then each node's memory (private dirty pages and proportional set size) against that of a
// trivial C++ program. Fails when the nodes use more than 0.1 times the wakers' CPU, or a node
// more than 1.5 times the trivial program's private memory.
#include <cstdio>
#include <memory>

#include "bench/door_node.h"

namespace {

constexpr int kNodes = 250;
constexpr int kWindows = 3;
constexpr double kWindowSeconds = 62;
constexpr double kCpuRatioLimit = 0.1;
constexpr double kMemoryRatioLimit = 1.5;

double TotalCpu(const std::vector<pid_t>& pids) {
  double total = 0;
  for (pid_t pid : pids) total += std::max(0.0, bench::ProcessCpuSeconds(pid));
  return total;
}

struct Window {
  double nodes = 0, wakers = 0, callers = 0;  // shares of a core
};

Window Sample(const std::vector<pid_t>& nodes, const std::vector<pid_t>& wakers) {
  double n0 = TotalCpu(nodes), w0 = TotalCpu(wakers), self0 = bench::ProcessCpuSeconds(getpid());
  double t0 = bench::Now();
  bench::SleepSeconds(kWindowSeconds);
  double wall = bench::Now() - t0;
  return Window{(TotalCpu(nodes) - n0) / wall, (TotalCpu(wakers) - w0) / wall,
                (bench::ProcessCpuSeconds(getpid()) - self0) / wall};
}

struct Memory {
  double dirtyKb = 0, pssKb = 0;
};

Memory MemoryOf(const std::vector<pid_t>& pids) {
  Memory m;
  for (pid_t pid : pids) {
    m.dirtyKb += double(bench::PrivateDirtyKb(pid));
    m.pssKb += double(bench::ProportionalKb(pid));
  }
  m.dirtyKb /= double(pids.size());
  m.pssKb /= double(pids.size());
  return m;
}

}  // namespace

int main() {
  pid_t trivial = bench::StartTrivialProgram();
  bench::SleepSeconds(0.5);
  Memory trivialMemory = MemoryOf({trivial});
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
  std::vector<pid_t> nodePids, wakers;
  for (bench::Node& node : nodes) nodePids.push_back(node.pid);
  for (int i = 0; i < kNodes; ++i) wakers.push_back(bench::StartSecondWaker());

  std::vector<double> ratios;
  for (int w = 0; w < kWindows && ok; ++w) {
    for (auto& caller : callers) caller->Send("x");
    bench::SleepSeconds(1);
    for (auto& caller : callers) {
      caller->ReadUntilQuiet(0.001, 0.01);
      ok &= !caller->Closed();
    }
    Window window = Sample(nodePids, wakers);
    ratios.push_back(window.nodes / window.wakers);
    std::printf("window %d (%.0f s): %d idle nodes %.5f of a core (%.1f us per node and second); "
                "%d once-a-second wakers %.5f; ratio %.3f; the callers' process %.5f\n",
                w + 1, kWindowSeconds, kNodes, window.nodes, window.nodes / kNodes * 1e6, kNodes,
                window.wakers, ratios.back(), window.callers);
  }
  Memory nodeMemory = MemoryOf(nodePids);
  for (pid_t pid : wakers) bench::Stop(pid);
  for (bench::Node& node : nodes) bench::StopNode(node);
  if (!ok) {
    std::printf("FAIL: a node hung up during the windows\n");
    return 1;
  }

  double ratio = bench::Percentile(ratios, 50);
  bool cpuOk = ratio <= kCpuRatioLimit;
  double memoryRatio = nodeMemory.dirtyKb / trivialMemory.dirtyKb;
  bool memoryOk = memoryRatio <= kMemoryRatioLimit;
  std::printf("idle nodes against once-a-second wakers, median of %d windows: ratio %.3f; "
              "limit %.2f  %s\n",
              kWindows, ratio, kCpuRatioLimit, cpuOk ? "ok" : "FAIL");
  std::printf("memory per node: private dirty %.0f kB, proportional %.0f kB; trivial C++ program "
              "%.0f kB and %.0f kB; ratio %.2f (private), %.2f (proportional); limit %.1f  %s\n",
              nodeMemory.dirtyKb, nodeMemory.pssKb, trivialMemory.dirtyKb, trivialMemory.pssKb,
              memoryRatio, nodeMemory.pssKb / trivialMemory.pssKb, kMemoryRatioLimit,
              memoryOk ? "ok" : "FAIL");
  return cpuOk && memoryOk ? 0 : 1;
}
