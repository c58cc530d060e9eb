// The console on a socket, measured on the real host: what an attached viewer costs an idle
// door, and how soon a screen change reaches the viewer.
//
// The door runs in a child process with TOLLBELL_CONSOLE=socket:PATH and a local logon from a
// small configuration in a temporary directory; the bench is its viewer, speaking the console
// wire itself. It types the name, waits until the menu is drawn and the door has gone quiet,
// then takes the door's CPU time (scheduler nanoseconds) over ten seconds with no viewer and
// ten seconds with a viewer attached and reading, printed as a ratio of the two. Then it presses
// Home (which flips the status line) a few hundred times and takes the time from the key leaving
// to the changed cells arriving, printed as p50/p99 and as a ratio to a plain round trip over a
// Unix socket pair measured in the same run. Fails when the viewer costs the idle door more than
// a tenth of a percent of a core, or the p99 is above 10 ms.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/cpu_meter.h"
#include "pager/pager_main.h"
#include "platform/core/program.h"
#include "platform/host/console/console_wire.h"
#include "platform/host/process/host_setup.h"
#include "platform/host/console/key_decoder.h"
#include "platform/host/real_host.h"
#include "platform/machine/machine.h"

namespace {

namespace wire = pc::wire;
using bench::WallSeconds;

constexpr double kIdleSeconds = 10;
constexpr int kSamples = 300;
constexpr double kCpuLimit = 0.001;   // of a core, added by the viewer
constexpr double kLatencyLimitMs = 10;

// Time the process has run on a CPU, from the scheduler's statistics (nanoseconds).
double ChildCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double nanos = -1;
  in >> nanos;
  return nanos < 0 ? -1 : nanos * 1e-9;
}

void WriteConfig(const std::string& dir) {
  std::ofstream out(dir + "/tollbell.cfg", std::ios::binary);
  for (const char* line : {"GAP", "C:\\", "Bench BBS", "Bench Sysop", "0", "Y", "", "", "", ""}) {
    out << line << "\r\n";
  }
}

[[noreturn]] void RunDoor(const std::string& dir, const std::string& socketPath) {
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  if (chdir(dir.c_str()) != 0) _exit(121);
  setsid();  // no terminal: the socket is the console
  setenv("TOLLBELL_DRIVE_C", dir.c_str(), 1);
  setenv("TOLLBELL_CONSOLE", ("socket:" + socketPath).c_str(), 1);
  setenv("TOLLBELL_SOUND", "none", 1);
  char arg0[] = "tollbell", arg1[] = "tollbell.cfg", arg2[] = "/L";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  pc::RealHostSettings hostSettings = pc::RealHostSettingsFromEnvironment();
  std::string error;
  std::unique_ptr<pc::Host> host = pc::MakeRealHost(hostSettings.options, error);
  pc::SetupResult setup = pc::SetupFromEnvironment(3, argv);
  if (!host || !setup.error.empty()) _exit(122);
  pc::InstallMachine(*host, std::move(setup.setup));
  int code = pc::RunProgram(tollbell::PagerMain);
  pc::RemoveMachine();
  host.reset();
  _exit(code);
}

// The bench's side of the wire.
class Viewer {
 public:
  bool Connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
      return false;
    }
    in_.clear();
    return Send(wire::EncodeHello({}));
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool Send(const std::string& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  bool Type(const std::string& text) {
    return Send(wire::EncodeKeys(pc::DecodeTerminalKeys(text, {}, true).keys));
  }
  // Frames that arrive within timeoutMillis; false when the door closed or sent garbage.
  bool Read(int timeoutMillis, std::vector<wire::Frame>& frames) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMillis) <= 0) return true;
    char buffer[65536];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    in_.append(buffer, size_t(n));
    return wire::TakeFrames(in_, frames);
  }
  // Reads until no cells have come for quietMillis; the number of cell frames seen.
  int DrainUntilQuiet(int quietMillis, double deadlineSeconds) {
    int cells = 0;
    double start = WallSeconds(), last = start;
    while (WallSeconds() - start < deadlineSeconds && (WallSeconds() - last) * 1000 < quietMillis) {
      std::vector<wire::Frame> frames;
      if (!Read(20, frames)) break;
      for (const wire::Frame& f : frames) {
        if (f.type == wire::Type::Cells) {
          ++cells;
          last = WallSeconds();
        }
      }
    }
    return cells;
  }

 private:
  int fd_ = -1;
  std::string in_;
};

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  size_t index = std::min(values.size() - 1, size_t(p * double(values.size())));
  return values[index];
}

// The baseline: one byte there and back over a Unix socket pair to a child process.
std::vector<double> SocketRoundTrips() {
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  pid_t echo = fork();
  if (echo == 0) {
    close(pair[0]);
    char c;
    while (read(pair[1], &c, 1) == 1 && write(pair[1], &c, 1) == 1) {
    }
    _exit(0);
  }
  close(pair[1]);
  std::vector<double> millis;
  for (int i = 0; i < kSamples; ++i) {
    char c = 'x';
    double start = WallSeconds();
    if (write(pair[0], &c, 1) != 1 || read(pair[0], &c, 1) != 1) break;
    millis.push_back((WallSeconds() - start) * 1000);
    usleep(2000);
  }
  close(pair[0]);
  waitpid(echo, nullptr, 0);
  return millis;
}

}  // namespace

int main() {
  bench::Usage spin = bench::SpinBaseline();
  char pattern[] = "/tmp/tollbell-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  std::string dir = pattern;
  std::string socketPath = dir + "/node";
  WriteConfig(dir);

  std::fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) RunDoor(dir, socketPath);

  Viewer viewer;
  bool connected = false;
  for (int i = 0; i < 200 && !connected; ++i) {
    connected = viewer.Connect(socketPath);
    if (!connected) usleep(25000);
  }
  bool ok = connected;
  // The logon prompt, the name, then the menu.
  if (ok) viewer.DrainUntilQuiet(500, 10);
  ok = ok && viewer.Type("Bench Caller\r");
  int menuCells = ok ? viewer.DrainUntilQuiet(1500, 15) : 0;
  viewer.Close();
  usleep(500000);

  double cpu0 = ChildCpuSeconds(pid), wall0 = WallSeconds();
  usleep(useconds_t(kIdleSeconds * 1e6));
  bench::Usage alone{ChildCpuSeconds(pid) - cpu0, WallSeconds() - wall0};

  ok = ok && viewer.Connect(socketPath);
  if (ok) viewer.DrainUntilQuiet(300, 5);
  cpu0 = ChildCpuSeconds(pid);
  wall0 = WallSeconds();
  int idleCells = 0;
  while (ok && WallSeconds() - wall0 < kIdleSeconds) {
    std::vector<wire::Frame> frames;
    ok = viewer.Read(200, frames);
    for (const wire::Frame& f : frames) idleCells += f.type == wire::Type::Cells;
  }
  bench::Usage watched{ChildCpuSeconds(pid) - cpu0, WallSeconds() - wall0};

  // Home flips the status line: from the key leaving to the cells arriving.
  std::vector<double> latency;
  for (int i = 0; ok && i < kSamples; ++i) {
    double start = WallSeconds();
    ok = viewer.Send(wire::EncodeKeys({{0, 0x47}}));
    bool seen = false;
    while (ok && !seen && WallSeconds() - start < 2) {
      std::vector<wire::Frame> frames;
      ok = viewer.Read(100, frames);
      for (const wire::Frame& f : frames) seen = seen || f.type == wire::Type::Cells;
    }
    if (!seen) ok = false;
    latency.push_back((WallSeconds() - start) * 1000);
    viewer.DrainUntilQuiet(5, 1);
  }
  std::vector<double> roundTrips = SocketRoundTrips();

  // Q ends the door from the menu; its exit handler pauses two seconds.
  if (ok) viewer.Type("q");
  int status = 0;
  bool exited = false;
  double quitAt = WallSeconds();
  while (!exited && WallSeconds() - quitAt < 10) {
    std::vector<wire::Frame> frames;
    if (!viewer.Read(50, frames)) usleep(50000);  // the door has closed the connection
    exited = waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  viewer.Close();
  bool socketGone = access(socketPath.c_str(), F_OK) != 0;
  std::remove((dir + "/tollbell.cfg").c_str());
  rmdir(dir.c_str());

  double added = watched.Share() - alone.Share();
  double cpuRatio = alone.Share() > 0 ? watched.Share() / alone.Share() : 1.0;
  double p50 = latency.empty() ? -1 : Percentile(latency, 0.50);
  double p99 = latency.empty() ? -1 : Percentile(latency, 0.99);
  double rtt99 = roundTrips.empty() ? -1 : Percentile(roundTrips, 0.99);
  bool cpuOk = added <= kCpuLimit;
  bool latencyOk = p99 >= 0 && p99 <= kLatencyLimitMs;
  ok = ok && menuCells > 0 && exited && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
       socketGone && cpuOk && latencyOk;

  std::printf("spinning loop: %.3f of a core\n", spin.Share());
  std::printf("idle door, no viewer: cpu %.4f s / wall %.2f s = %.5f of a core\n", alone.cpu,
              alone.wall, alone.Share());
  std::printf("idle door, a viewer attached: cpu %.4f s / wall %.2f s = %.5f of a core "
              "(%d cell frames)\n",
              watched.cpu, watched.wall, watched.Share(), idleCells);
  std::printf("viewer / no viewer: ratio %.2f; added %.5f of a core (limit %.4f) %s\n", cpuRatio,
              added, kCpuLimit, cpuOk ? "ok" : "FAIL");
  std::printf("screen update to viewer: p50 %.3f ms, p99 %.3f ms over %zu updates (limit %.0f ms) "
              "%s\n",
              p50, p99, latency.size(), kLatencyLimitMs, latencyOk ? "ok" : "FAIL");
  std::printf("socket round trip baseline: p99 %.3f ms; update p99 / round trip p99 = %.1f\n",
              rtt99, rtt99 > 0 ? p99 / rtt99 : 0.0);
  std::printf("menu %d cell frames; door exit %d; socket removed: %s; %s\n", menuCells,
              exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1, socketGone ? "yes" : "no",
              ok ? "ok" : "FAIL");
  return ok ? 0 : 1;
}
