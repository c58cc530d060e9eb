// CPU used by the whole door while it waits at its main menu with nothing typed, on the real
// host. The door runs in a child process on a pseudo-terminal as the sysop's console, with a
// local logon from a small configuration in a temporary directory: the bench types the name,
// waits until the menu is drawn and the door has gone quiet, then samples the child's CPU time
// over ten seconds of wall time, and finally ends the door with Q from the menu. Printed as CPU
// time over wall time, and as a ratio to a spinning loop measured in the same run; the program
// fails when the door uses more than 1% of a core.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/cpu_meter.h"
#include "pager/pager_main.h"
#include "platform/host/process/host_setup.h"
#include "platform/host/real_host.h"
#include "platform/machine/machine.h"
#include "platform/core/program.h"

namespace {

using bench::Usage;
using bench::WallSeconds;

constexpr double kLimit = 0.01;
constexpr double kWaitSeconds = 10;

// User plus system time of a running process, from /proc (clock-tick resolution).
double ChildCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::vector<std::string> f;
  for (std::string field; fields >> field;) f.push_back(field);
  if (f.size() < 13) return -1;
  // After the name: state is field 3 of the file, utime 14 and stime 15.
  double ticks = std::stod(f[11]) + std::stod(f[12]);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void WriteConfig(const std::string& dir) {
  std::ofstream out(dir + "/tollbell.cfg", std::ios::binary);
  for (const char* line : {"GAP", "C:\\", "Bench BBS", "Bench Sysop", "0", "Y", "", "", "", ""}) {
    out << line << "\r\n";
  }
}

// The child: the door as main() runs it, with the pseudo-terminal as its controlling terminal.
[[noreturn]] void RunDoor(const std::string& slaveName, const std::string& dir) {
  setsid();
  int slave = open(slaveName.c_str(), O_RDWR);
  if (slave < 0) _exit(120);
  ioctl(slave, TIOCSCTTY, 0);
  dup2(slave, 0);
  dup2(slave, 1);
  dup2(slave, 2);
  if (slave > 2) close(slave);
  if (chdir(dir.c_str()) != 0) _exit(121);
  setenv("TERM", "xterm-256color", 1);
  setenv("TOLLBELL_DRIVE_C", dir.c_str(), 1);
  setenv("TOLLBELL_CONSOLE", "tty", 1);
  setenv("TOLLBELL_SOUND", "none", 1);
  char arg0[] = "tollbell", arg1[] = "tollbell.cfg", arg2[] = "/L";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  pc::SetupResult setup = pc::SetupFromEnvironment(3, argv);
  pc::RealHostSettings hostSettings = pc::RealHostSettingsFromEnvironment();
  if (!setup.error.empty() || !hostSettings.error.empty()) _exit(122);
  std::unique_ptr<pc::Host> host = pc::MakeRealHost(hostSettings.options);
  pc::InstallMachine(*host, std::move(setup.setup));
  int code = pc::RunProgram(tollbell::PagerMain);
  pc::RemoveMachine();
  _exit(code);
}

// Reads what the door writes until it has been quiet for quietSeconds (after at least minBytes)
// or until the deadline; returns the bytes read.
std::size_t DrainUntilQuiet(int master, double quietSeconds, std::size_t minBytes,
                            double deadlineSeconds) {
  std::size_t total = 0;
  double start = WallSeconds(), last = start;
  char buffer[4096];
  while (WallSeconds() - start < deadlineSeconds) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) > 0 && (p.revents & POLLIN) != 0) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
      last = WallSeconds();
    } else if (p.revents & (POLLHUP | POLLERR)) {
      break;
    }
    if (total >= minBytes && WallSeconds() - last >= quietSeconds) break;
  }
  return total;
}

bool ExitedWithin(pid_t pid, double seconds, int& status) {
  double start = WallSeconds();
  while (WallSeconds() - start < seconds) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    usleep(20000);
  }
  return false;
}

}  // namespace

int main() {
  Usage spin = bench::SpinBaseline();
  std::printf("spinning loop: cpu %.3f s / wall %.3f s = %.3f of a core\n", spin.cpu, spin.wall,
              spin.Share());

  std::string dir = (std::filesystem::temp_directory_path() / "tollbell-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return 1;
  WriteConfig(dir);

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 1;
  std::string slaveName = ptsname(master);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &size);

  std::fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    close(master);
    RunDoor(slaveName, dir);
  }

  // The logon prompt, the name, then the menu.
  DrainUntilQuiet(master, 0.5, 1, 10);
  const char name[] = "Bench Caller\r";
  if (write(master, name, sizeof name - 1) < 0) return 1;
  std::size_t menuBytes = DrainUntilQuiet(master, 1.0, 1000, 10);

  double cpu0 = ChildCpuSeconds(pid), wall0 = WallSeconds();
  std::size_t idleBytes = DrainUntilQuiet(master, kWaitSeconds + 1, SIZE_MAX, kWaitSeconds);
  Usage door{ChildCpuSeconds(pid) - cpu0, WallSeconds() - wall0};

  // Q ends the door from the menu; its exit handler pauses two seconds.
  if (write(master, "q", 1) < 0) return 1;
  int status = 0;
  bool exited = false;
  double start = WallSeconds();
  while (!exited && WallSeconds() - start < 10) {
    DrainUntilQuiet(master, 0.2, 0, 0.2);
    exited = ExitedWithin(pid, 0.05, status);
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  std::remove((dir + "/tollbell.cfg").c_str());
  rmdir(dir.c_str());
  int code = exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;

  double ratio = spin.Share() > 0 ? door.Share() / spin.Share() : 1.0;
  bool ok = cpu0 >= 0 && menuBytes >= 1000 && ratio <= kLimit && door.wall >= kWaitSeconds - 1 &&
            code == 0;
  std::printf(
      "door waiting at the menu: cpu %.3f s / wall %.3f s; ratio to spinning %.5f (limit %.2f); "
      "menu %zu bytes, %zu bytes while idle; exit code %d %s\n",
      door.cpu, door.wall, ratio, kLimit, menuBytes, idleBytes, code, ok ? "ok" : "FAIL");
  return ok ? 0 : 1;
}
