// The built door as a node for benchmarks: a fresh copy of the demo set-up in a temporary
// directory, the door program started in a child process (a headless telnet node on COM2, or a
// local logon with a pseudo-terminal as the sysop's console), a loopback telnet caller that
// answers option offers and the cursor-position request the way a plain client does, and what
// /proc tells about a process (CPU time, context switches, private dirty memory).
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

inline double Now() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

inline void SleepSeconds(double s) {
  if (s > 0) usleep(static_cast<useconds_t>(s * 1e6));
}

// ---- /proc ----

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Time a process has run on a CPU in seconds, to the nanosecond (its threads' scheduler
// statistics); -1 when it is gone.
inline double ProcessCpuSeconds(pid_t pid) {
  double total = 0;
  bool any = false;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::istringstream in(ReadFile(task.path().string() + "/schedstat"));
    double ns = 0;
    if (in >> ns) {
      total += ns * 1e-9;
      any = true;
    }
  }
  return any ? total : -1;
}

// A "Name:   value" field of a /proc file, as a number; -1 when missing.
inline long ProcField(const std::string& path, const std::string& name) {
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, name.size() + 1, name + ":") == 0) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

// Times any thread of the process has been put to sleep and woken, or preempted: every wake-up.
inline long ContextSwitches(pid_t pid) {
  long total = 0;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::string status = task.path().string() + "/status";
    total += ProcField(status, "voluntary_ctxt_switches") +
             ProcField(status, "nonvoluntary_ctxt_switches");
  }
  return total;
}

inline long PrivateDirtyKb(pid_t pid) {
  return ProcField("/proc/" + std::to_string(pid) + "/smaps_rollup", "Private_Dirty");
}

// The process's proportional share of the memory it maps (shared pages split among their users).
inline long ProportionalKb(pid_t pid) {
  return ProcField("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss");
}

inline long ResidentKb(pid_t pid) {
  return ProcField("/proc/" + std::to_string(pid) + "/status", "VmRSS");
}

// ---- processes ----

// A child that blocks in poll() on a pipe it holds both ends of, so nothing ever arrives: what a
// sleeping process looks like.
inline pid_t StartBlockedPoll() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    pollfd p{fds[0], POLLIN, 0};
    for (;;) poll(&p, 1, -1);
  }
  close(fds[0]);
  close(fds[1]);
  return pid;
}

// A child that wakes once a second from ppoll() and does nothing else: the least a process that
// looks at the clock once a second can cost.
inline pid_t StartSecondWaker() {
  pid_t pid = fork();
  if (pid == 0) {
    const timespec second{1, 0};
    for (;;) ppoll(nullptr, 0, &second, nullptr);
  }
  return pid;
}

// The trivial C++ program built beside the benchmarks (it waits in poll() until killed).
inline pid_t StartTrivialProgram() {
  pid_t pid = fork();
  if (pid == 0) {
    execl(TOLLBELL_TRIVIAL_PROGRAM, TOLLBELL_TRIVIAL_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// The CPUs this process may run on, in order.
inline std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

// Keeps process pid (0: this one) on one CPU; false when it cannot.
inline bool PinToCpu(pid_t pid, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(pid, sizeof set, &set) == 0;
}

inline void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// 127.0.0.1:port (port 0: any free one) as a socket address.
inline sockaddr_in LoopbackAddress(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// In a child about to exec: standard output and error (and input, with input) to /dev/null.
inline void QuietStandardDescriptors(bool input) {
  int null = open("/dev/null", O_RDWR);
  if (input) dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
}

// In a node's child about to exec: input and output to /dev/null, standard error to
// dir/stderr.
inline void NodeStandardDescriptors(const std::string& dir) {
  int null = open("/dev/null", O_RDWR);
  int err = open((dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(null, 0);
  dup2(null, 1);
  dup2(err, 2);
}

inline int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = LoopbackAddress(0);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// A baseline to measure the door against: a child process that accepts one loopback
// connection on port (with TCP_NODELAY, as the door's telnet lines have), runs serve on it and
// exits; -1 when the port cannot be had.
inline pid_t StartLoopbackServer(int port, const std::function<void(int fd)>& serve) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = LoopbackAddress(port);
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0) {
    close(listener);
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    int fd = accept(listener, nullptr, nullptr);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    serve(fd);
    _exit(0);
  }
  close(listener);
  return pid;
}

// ---- the node ----

// A copy of the demo with a DOOR.SYS for a caller on COM2 at bitsPerSecond.
inline std::string MakeNodeDirectory(int bitsPerSecond) {
  std::string dir = (std::filesystem::temp_directory_path() / "tollbell-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return "";
  std::filesystem::copy(TOLLBELL_SOURCE_DIR "/demo", dir, std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(dir + "/bbs");
  std::ofstream out(dir + "/bbs/DOOR.SYS", std::ios::binary);
  std::vector<std::string> lines = {"COM2:", std::to_string(bitsPerSecond), "8", "1", "Y", "Y",
                                    "Y", "Y", "Y", "Bench Caller", "Springfield, IL", "555-1234",
                                    "555-5678", "SECRET", "110", "5", "12/31/99", "2700", "45",
                                    "GR"};
  for (int n = 21; n <= 35; ++n) lines.push_back("filler " + std::to_string(n));
  for (const char* l : {"Bench", "filler 37", "Y"}) lines.push_back(l);
  for (const std::string& l : lines) out << l << "\r\n";
  return dir;
}

inline void RemoveDirectory(const std::string& dir) {
  std::error_code error;
  if (!dir.empty()) std::filesystem::remove_all(dir, error);
}

struct Node {
  pid_t pid = -1;
  int port = 0;
  int console = -1;  // the pseudo-terminal's master side, for a local logon
  std::string dir;
};

// The door program the benchmarks run: the one built beside them, or TOLLBELL_BENCH_DOOR (another
// build of the door, to compare two builds with the same benchmark).
inline const char* DoorProgram() {
  const char* other = getenv("TOLLBELL_BENCH_DOOR");
  return other != nullptr && *other != 0 ? other : TOLLBELL_PROGRAM;
}

// exec of the door in dir, under the programs of wrapper when it names any (a profiler with
// its options, the door's path and arguments following); the child's standard descriptors
// must be set up already.
[[noreturn]] inline void ExecDoor(const std::string& dir, bool local,
                                  const std::vector<std::string>& wrapper = {}) {
  if (chdir(dir.c_str()) != 0) _exit(121);
  setenv("TOLLBELL_DRIVE_C", dir.c_str(), 1);
  setenv("TOLLBELL_SOUND", "none", 1);
  std::vector<std::string> words = wrapper;
  words.push_back(DoorProgram());
  words.push_back("tollbell.cfg");
  if (local) words.push_back("/L");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  if (wrapper.empty()) argv[0] = const_cast<char*>("tollbell");
  execvp(words[0].c_str(), argv.data());
  _exit(127);
}

// A headless node listening for one telnet caller on 127.0.0.1:port; its standard error goes to
// dir/stderr.
inline Node StartTelnetNode(int bitsPerSecond, const std::vector<std::string>& wrapper = {}) {
  Node node;
  node.dir = MakeNodeDirectory(bitsPerSecond);
  node.port = FreePort();
  node.pid = fork();
  if (node.pid == 0) {
    NodeStandardDescriptors(node.dir);
    setenv("TOLLBELL_CONSOLE", "none", 1);
    setenv("TOLLBELL_COM2", ("telnet:127.0.0.1:" + std::to_string(node.port)).c_str(), 1);
    ExecDoor(node.dir, false, wrapper);
  }
  return node;
}

// A telnet node handed a caller already connected on descriptor 3, as a BBS starts a door for
// the caller it has (telnet-fd:3); socket is closed in this process.
inline Node StartTelnetNodeOn(int socket, int bitsPerSecond) {
  Node node;
  node.dir = MakeNodeDirectory(bitsPerSecond);
  node.pid = fork();
  if (node.pid == 0) {
    NodeStandardDescriptors(node.dir);
    dup2(socket, 3);
    setenv("TOLLBELL_CONSOLE", "none", 1);
    setenv("TOLLBELL_COM2", "telnet-fd:3", 1);
    ExecDoor(node.dir, false);
  }
  close(socket);
  return node;
}

// Until the node says it listens (true), or it ends or the time is up.
inline bool WaitListening(const Node& node, double seconds) {
  double end = Now() + seconds;
  while (Now() < end) {
    if (ReadFile(node.dir + "/stderr").find("waiting for a telnet caller") != std::string::npos)
      return true;
    if (waitpid(node.pid, nullptr, WNOHANG) == node.pid) return false;
    SleepSeconds(0.005);
  }
  return false;
}

// A local logon on a pseudo-terminal as the sysop's console (80x25, xterm keys).
inline Node StartLocalNode() {
  Node node;
  node.dir = MakeNodeDirectory(0);
  node.console = posix_openpt(O_RDWR | O_NOCTTY);
  if (node.console < 0 || grantpt(node.console) != 0 || unlockpt(node.console) != 0) return node;
  std::string slaveName = ptsname(node.console);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(node.console, TIOCSWINSZ, &size);
  node.pid = fork();
  if (node.pid == 0) {
    close(node.console);
    setsid();
    int slave = open(slaveName.c_str(), O_RDWR);
    if (slave < 0) _exit(120);
    ioctl(slave, TIOCSCTTY, 0);
    int err = open((node.dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(err, 2);
    setenv("TERM", "xterm-256color", 1);
    setenv("TOLLBELL_CONSOLE", "tty", 1);
    ExecDoor(node.dir, true);
  }
  return node;
}

inline void StopNode(Node& node) {
  Stop(node.pid);
  node.pid = -1;
  if (node.console >= 0) close(node.console);
  node.console = -1;
  RemoveDirectory(node.dir);
}

// Reads fd until it has been quiet for quietSeconds after at least minBytes, or until
// deadlineSeconds; returns the bytes read.
inline std::string DrainUntilQuiet(int fd, double quietSeconds, size_t minBytes,
                                   double deadlineSeconds) {
  std::string got;
  double start = Now(), last = start;
  char buffer[4096];
  while (Now() - start < deadlineSeconds) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
      last = Now();
    }
    if (got.size() >= minBytes && Now() - last >= quietSeconds) break;
  }
  return got;
}

// ---- the caller ----

// A telnet caller on a loopback connection: agrees to binary and suppress-go-ahead, lets the
// server echo, refuses everything else, and answers ESC [ 6 n with a cursor position. Data()
// holds what the door sent, without the telnet commands.
class TelnetCaller {
 public:
  bool Connect(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = LoopbackAddress(port);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    // A connect to a loopback port nobody listens on yet can be given that port as its own and
    // meet itself (a simultaneous open): no server at all.
    sockaddr_in mine{};
    socklen_t length = sizeof mine;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&mine), &length);
    if (mine.sin_port == a.sin_port) return false;
    int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return true;
  }
  ~TelnetCaller() {
    if (fd_ >= 0) close(fd_);
  }
  // A terminal that never answers the cursor-position request (its telnet side still does).
  void AnswerCursorRequests(bool answer) { answersCursor_ = answer; }
  int Fd() const { return fd_; }
  bool Closed() const { return closed_; }
  std::string& Data() { return data_; }
  // Every byte received, telnet commands included.
  std::string& Raw() { return raw_; }
  double LastByteAt() const { return lastByteAt_; }
  double FirstByteAt() const { return firstByteAt_; }

  void Send(const std::string& keys) {
    if (send(fd_, keys.data(), keys.size(), MSG_NOSIGNAL) < 0) closed_ = true;
  }

  // One read if something arrives within timeoutSeconds; false when nothing did.
  bool ReadSome(double timeoutSeconds) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeoutSeconds * 1000)) <= 0) return false;
    char buffer[8192];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    lastByteAt_ = Now();
    if (raw_.empty()) firstByteAt_ = lastByteAt_;
    raw_.append(buffer, static_cast<size_t>(n));
    for (ssize_t i = 0; i < n; ++i) Take(static_cast<uint8_t>(buffer[i]));
    return true;
  }

  // Reads until Data() holds count bytes; false when the time ran out first.
  bool ReadUntilSize(size_t count, double timeoutSeconds) {
    double end = Now() + timeoutSeconds;
    while (data_.size() < count && !closed_ && Now() < end) ReadSome(end - Now());
    return data_.size() >= count;
  }
  // Reads until text is in Data().
  bool ReadUntil(const std::string& text, double timeoutSeconds) {
    double end = Now() + timeoutSeconds;
    while (data_.find(text) == std::string::npos && !closed_ && Now() < end) ReadSome(end - Now());
    return data_.find(text) != std::string::npos;
  }
  // Reads until nothing came for quietSeconds.
  void ReadUntilQuiet(double quietSeconds, double timeoutSeconds) {
    double end = Now() + timeoutSeconds;
    while (!closed_ && Now() < end && ReadSome(quietSeconds)) {
    }
  }

 private:
  static constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251,
                           kSb = 250, kSe = 240;
  void Reply(uint8_t verb, uint8_t option) {
    uint8_t r[3] = {kIac, verb, option};
    send(fd_, r, 3, MSG_NOSIGNAL);
  }
  void Take(uint8_t b) {
    switch (state_) {
      case 0:
        if (b == kIac) {
          state_ = 1;
        } else {
          Data(b);
        }
        return;
      case 1:
        if (b == kIac) {
          Data(b);
          state_ = 0;
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          state_ = 2;
        } else {
          state_ = b == kSb ? 3 : 0;
        }
        return;
      case 2: {
        bool known = b == 0 || b == 3 || (b == 1 && verb_ == kWill);
        if (verb_ == kWill) Reply(known ? kDo : kDont, b);
        if (verb_ == kDo) Reply(known ? kWill : kWont, b);
        state_ = 0;
        return;
      }
      case 3:
        if (b == kIac) state_ = 4;
        return;
      case 4:
        state_ = b == kSe ? 0 : 3;
        return;
    }
  }
  void Data(uint8_t b) {
    data_.push_back(static_cast<char>(b));
    if (answersCursor_ && data_.size() >= 4 && data_.compare(data_.size() - 4, 4, "\x1b[6n") == 0) {
      Send("\x1b[1;1R");
    }
  }

  int fd_ = -1;
  bool answersCursor_ = true;
  bool closed_ = false;
  int state_ = 0;
  uint8_t verb_ = 0;
  std::string data_, raw_;
  double lastByteAt_ = 0, firstByteAt_ = 0;
};

// Connects caller to a telnet node once it listens and reads until its main menu has arrived.
inline bool CallToTheMenu(const Node& node, TelnetCaller& caller) {
  return WaitListening(node, 10) && caller.Connect(node.port) && caller.ReadUntil("uit To BBS", 10);
}

// Percentile p (0..100) of samples (sorted in place).
inline double Percentile(std::vector<double>& samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(i, samples.size() - 1)];
}

}  // namespace bench
