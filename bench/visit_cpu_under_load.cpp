// CPU of a whole visit under load: kNodes nodes side by side, each running one door process per
// caller over and over for kSeconds; a caller takes the first menu, reads the bulletin, comes
// back to the menu and quits. The figure is the door process's own CPU time (user and system,
// from wait4) per visit. The baseline, in the same run and under the same load (each node makes
// a door visit and a replay visit in turn): a native program per visit, started the same way
// (fork and exec from the node's directory with the door's environment), that delivers the same
// bytes, telnet commands included, for the same keys and waits for the same cursor-position
// answers (bench-support/bench_replay_visit). Fails when a visit costs more than kLimit times the
// replay.
#include <sys/resource.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include "bench/door_node.h"

namespace {

// TOLLBELL_BENCH_NODES and TOLLBELL_BENCH_SECONDS change them for a look at one case.
int kNodes = 12;
double kSeconds = 15;
constexpr double kLimit = 1.5;
constexpr double kQuiet = 0.02;

const char kKeys[] = "B Q";

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}
double CpuOf(const rusage& r) {
  return Seconds(r.ru_utime) + Seconds(r.ru_stime);
}

bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Each node's own port, outside the range the system hands out for connections (so that no
// caller's end of a connection can take it between two visits); 0 when none is free.
int NodePort() {
  static std::mutex lock;
  static int next = 24000 + static_cast<int>(getpid() % 1000) * 8;
  std::lock_guard<std::mutex> hold(lock);
  for (int tries = 0; tries < 1000; ++tries) {
    int port = next++;
    int s = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = bench::LoopbackAddress(port);
    bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (free) return port;
  }
  return 0;
}

// A caller's visit on port: the screens it received, in turn, after each key of kKeys. The
// server is the child pid, which may not listen yet.
bool Visit(pid_t pid, int port, double quiet, std::vector<std::string>* screens) {
  bench::TelnetCaller caller;
  double end = bench::Now() + 20;
  while (!caller.Connect(port)) {
    if (bench::Now() > end || Ended(pid)) return false;
    caller.~TelnetCaller();
    new (&caller) bench::TelnetCaller();
    bench::SleepSeconds(0.001);
  }
  const char* marks[] = {"uit To BBS", "Press A Key", "uit To BBS", nullptr};
  for (int step = 0; step < 4; ++step) {
    if (marks[step] != nullptr && !caller.ReadUntil(marks[step], 20)) return false;
    caller.ReadUntilQuiet(marks[step] != nullptr ? quiet : 5, 20);
    if (screens != nullptr) screens->push_back(caller.Raw());
    caller.Data().clear();
    caller.Raw().clear();
    if (step < 3) caller.Send(std::string(1, kKeys[step]));
  }
  return caller.Closed();
}

struct VisitCost {
  double cpu = -1;  // seconds; -1 when the visit failed
  long userMicros = 0, minorFaults = 0;
};

// One visit of a child process made by start(port).
VisitCost MeasuredVisit(int port, const std::function<pid_t(int)>& start, double quiet,
                        std::vector<std::string>* screens = nullptr) {
  pid_t pid = start(port);
  bool ok = pid > 0 && Visit(pid, port, quiet, screens);
  if (!ok && pid > 0) kill(pid, SIGKILL);
  rusage usage{};
  int status = 0;
  VisitCost cost;
  if (pid <= 0 || wait4(pid, &status, 0, &usage) != pid) return cost;
  cost.userMicros = static_cast<long>(Seconds(usage.ru_utime) * 1e6);
  cost.minorFaults = usage.ru_minflt;
  if (ok) cost.cpu = CpuOf(usage);
  return cost;
}

pid_t StartDoor(const std::string& dir, int port) {
  pid_t pid = fork();
  if (pid == 0) {
    bench::QuietStandardDescriptors(true);
    setenv("TOLLBELL_CONSOLE", "none", 1);
    setenv("TOLLBELL_COM2", ("telnet:127.0.0.1:" + std::to_string(port)).c_str(), 1);
    bench::ExecDoor(dir, false);
  }
  return pid;
}

// The replay, started as the door is: from the node's directory, with the same environment.
pid_t StartReplay(const std::string& dir, const std::vector<std::string>& files, int port) {
  pid_t pid = fork();
  if (pid == 0) {
    bench::QuietStandardDescriptors(true);
    setenv("TOLLBELL_CONSOLE", "none", 1);
    setenv("TOLLBELL_COM2", ("telnet:127.0.0.1:" + std::to_string(port)).c_str(), 1);
    setenv("TOLLBELL_DRIVE_C", dir.c_str(), 1);
    setenv("TOLLBELL_SOUND", "none", 1);
    if (chdir(dir.c_str()) != 0) _exit(121);
    std::vector<std::string> words = {TOLLBELL_REPLAY_VISIT_PROGRAM, std::to_string(port), kKeys};
    words.insert(words.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

struct Load {
  std::vector<double> cpu;
  int failed = 0;
  long userMicros = 0, minorFaults = 0;
};

// kNodes threads making visits for kSeconds, each a door visit and a replay visit in turn, so
// that both meet the same load.
std::pair<Load, Load> UnderLoad(const std::function<pid_t(int node, int port)>& door,
                                const std::function<pid_t(int node, int port)>& replay) {
  std::pair<Load, Load> loads;
  std::mutex lock;
  double end = bench::Now() + kSeconds;
  std::vector<std::thread> nodes;
  for (int n = 0; n < kNodes; ++n) {
    nodes.emplace_back([&, n]() {
      int port = NodePort();
      for (bool doorTurn = true; bench::Now() < end; doorTurn = !doorTurn) {
        const auto& start = doorTurn ? door : replay;
        VisitCost cost = MeasuredVisit(port, [&](int p) { return start(n, p); }, kQuiet);
        std::lock_guard<std::mutex> hold(lock);
        Load& load = doorTurn ? loads.first : loads.second;
        load.userMicros += cost.userMicros;
        load.minorFaults += cost.minorFaults;
        if (cost.cpu < 0) {
          ++load.failed;
        } else {
          load.cpu.push_back(cost.cpu);
        }
      }
    });
  }
  for (std::thread& t : nodes) t.join();
  return loads;
}

double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  if (const char* n = getenv("TOLLBELL_BENCH_NODES")) kNodes = std::max(1, atoi(n));
  if (const char* t = getenv("TOLLBELL_BENCH_SECONDS")) kSeconds = std::max(1.0, atof(t));
  std::vector<std::string> dirs;
  for (int n = 0; n < kNodes; ++n) dirs.push_back(bench::MakeNodeDirectory(38400));

  // The bytes of one visit, recorded from the door, for the replay.
  std::vector<std::string> screens;
  double first = MeasuredVisit(
      NodePort(), [&](int port) { return StartDoor(dirs[0], port); }, 0.3, &screens).cpu;
  std::vector<std::string> files;
  for (size_t i = 0; i < screens.size(); ++i) {
    files.push_back(dirs[0] + "/replay-" + std::to_string(i));
    std::ofstream(files.back(), std::ios::binary) << screens[i];
  }
  if (first < 0 || screens.size() != 4) {
    std::printf("FAIL: a visit of the door did not go through\n");
    for (const std::string& d : dirs) bench::RemoveDirectory(d);
    return 1;
  }

  auto [door, replay] =
      UnderLoad([&](int n, int port) { return StartDoor(dirs[n], port); },
                [&](int n, int port) { return StartReplay(dirs[n], files, port); });
  double doorUser = double(door.userMicros) / 1e3, doorFaults = double(door.minorFaults);
  double replayUser = double(replay.userMicros) / 1e3, replayFaults = double(replay.minorFaults);
  for (const std::string& d : dirs) bench::RemoveDirectory(d);

  double doorMs = Mean(door.cpu) * 1e3, replayMs = Mean(replay.cpu) * 1e3;
  double ratio = replayMs > 0 ? doorMs / replayMs : 0;
  bool ok = door.failed == 0 && replay.failed == 0 && !door.cpu.empty() && !replay.cpu.empty() &&
            ratio <= kLimit;
  size_t bytes = 0;
  for (const std::string& s : screens) bytes += s.size();
  std::printf(
      "a visit of %zu bytes, %d nodes for %.0f s each: door %zu visits (%d failed), CPU"
      " %.2f ms per visit (p50 %.2f); native replay %zu visits (%d failed), %.2f ms;"
      " ratio %.2f; limit %.1f  %s\n",
      bytes, kNodes, kSeconds, door.cpu.size(), door.failed, doorMs,
      bench::Percentile(door.cpu, 50) * 1e3, replay.cpu.size(), replay.failed, replayMs, ratio,
      kLimit, ok ? "ok" : "FAIL");
  auto per = [](double total, const Load& l) {
    return total / double(std::max<size_t>(1, l.cpu.size() + size_t(l.failed)));
  };
  std::printf(
      "  of which user time: door %.2f ms, replay %.2f ms; page faults per visit: door %.0f,"
      " replay %.0f\n",
      per(doorUser, door), per(replayUser, replay), per(doorFaults, door),
      per(replayFaults, replay));
  return ok ? 0 : 1;
}
