// User-space instructions the door spends on each byte it sends to a telnet caller, counted by
// callgrind (repeatable, unlike a time): the door runs under valgrind twice, once with a few
// rounds of the bulletin and the menu redrawn after it and once with more, and the difference
// in instructions over the difference in bytes the caller received is the cost of a byte sent,
// start-up and hang-up cancelling out. The floor, in the same run and counted the same way: a
// native program that pushes the same bytes one at a time through an out-of-line port write
// into a 16-byte FIFO and hands them on in one write. Fails above kLimit instructions a byte.
// With TOLLBELL_BENCH_KEEP_PROFILES set, the door's callgrind files are left in that directory
// (for callgrind_annotate).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/door_node.h"

namespace {

constexpr int kFewRounds = 2;
constexpr int kManyRounds = 12;
constexpr double kLimit = 150;
constexpr double kTimeout = 120;  // valgrind runs the door some fifty times slower

struct Run {
  bool ok = false;
  double instructions = 0;
  double bytes = 0;  // bytes the caller received, telnet commands left out
  std::string bulletin, menu;
};

// The instruction count of a callgrind output file; -1 when it has none.
double CallgrindTotal(const std::string& path) {
  std::istringstream in(bench::ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    for (const char* key : {"summary: ", "totals: "}) {
      if (line.compare(0, std::strlen(key), key) == 0)
        return std::stod(line.substr(std::strlen(key)));
    }
  }
  return -1;
}

std::vector<std::string> Callgrind(const std::string& out) {
  return {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--dump-instr=no"};
}

bool WaitExit(pid_t pid, double seconds) {
  double end = bench::Now() + seconds;
  while (bench::Now() < end) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    bench::SleepSeconds(0.02);
  }
  return false;
}

Run DoorRun(int rounds) {
  Run run;
  std::string out =
      (std::filesystem::temp_directory_path() /
       ("tollbell-bench-callgrind-" + std::to_string(getpid()) + "-" + std::to_string(rounds)))
          .string();
  bench::Node node = bench::StartTelnetNode(38400, Callgrind(out));
  bench::TelnetCaller caller;
  double received = 0;
  auto take = [&caller, &received]() {
    received += static_cast<double>(caller.Data().size());
    caller.Data().clear();
  };
  bool ok = bench::WaitListening(node, kTimeout) && caller.Connect(node.port) &&
            caller.ReadUntil("uit To BBS", kTimeout);
  caller.ReadUntilQuiet(1.0, kTimeout);
  take();
  // The two screens as the caller receives them, then the rounds read to those sizes.
  caller.Send("B");
  caller.ReadUntilQuiet(1.0, kTimeout);
  run.bulletin = caller.Data();
  take();
  caller.Send(" ");
  caller.ReadUntilQuiet(1.0, kTimeout);
  run.menu = caller.Data();
  take();
  ok = ok && run.bulletin.find("Press A Key") != std::string::npos &&
       run.menu.find("uit To BBS") != std::string::npos;
  for (int i = 0; i < rounds && ok; ++i) {
    caller.Send("B");
    ok = caller.ReadUntilSize(run.bulletin.size(), kTimeout);
    take();
    caller.Send(" ");
    ok = ok && caller.ReadUntilSize(run.menu.size(), kTimeout);
    take();
  }
  // The caller hangs up; the door ends by itself and callgrind writes its count.
  shutdown(caller.Fd(), SHUT_RDWR);
  bool ended = WaitExit(node.pid, kTimeout);
  if (!ended) bench::Stop(node.pid);
  node.pid = -1;
  bench::StopNode(node);
  run.instructions = CallgrindTotal(out);
  const char* keep = getenv("TOLLBELL_BENCH_KEEP_PROFILES");
  if (keep != nullptr && *keep != 0) {
    std::error_code error;
    std::filesystem::copy_file(out,
                               std::string(keep) + "/door-" + std::to_string(rounds) + ".callgrind",
                               std::filesystem::copy_options::overwrite_existing, error);
  }
  std::remove(out.c_str());
  run.bytes = received;
  run.ok = ok && ended && run.instructions > 0;
  return run;
}

double FloorRun(const std::string& bytesFile, int repeats) {
  std::string out = bytesFile + ".callgrind." + std::to_string(repeats);
  pid_t pid = fork();
  if (pid == 0) {
    bench::QuietStandardDescriptors(false);
    std::vector<std::string> words = Callgrind(out);
    words.push_back(TOLLBELL_PORT_FLOOR_PROGRAM);
    words.push_back(bytesFile);
    words.push_back(std::to_string(repeats));
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double total = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? CallgrindTotal(out) : -1;
  std::remove(out.c_str());
  return total;
}

}  // namespace

int main() {
  if (std::system("valgrind --version >/dev/null 2>&1") != 0) {
    std::printf("FAIL: valgrind is not installed (scripts/bootstrap.sh installs it)\n");
    return 1;
  }
  Run few = DoorRun(kFewRounds);
  Run many = DoorRun(kManyRounds);
  if (!few.ok || !many.ok || many.bytes <= few.bytes) {
    std::printf("FAIL: the door under callgrind did not deliver its screens\n");
    return 1;
  }
  double doorPerByte = (many.instructions - few.instructions) / (many.bytes - few.bytes);

  std::string bytesFile = (std::filesystem::temp_directory_path() /
                           ("tollbell-bench-screens-" + std::to_string(getpid())))
                              .string();
  {
    std::ofstream f(bytesFile, std::ios::binary);
    f << many.bulletin << many.menu;
  }
  double screenBytes = static_cast<double>(many.bulletin.size() + many.menu.size());
  double floorFew = FloorRun(bytesFile, kFewRounds), floorMany = FloorRun(bytesFile, kManyRounds);
  std::remove(bytesFile.c_str());
  if (floorFew <= 0 || floorMany <= 0) {
    std::printf("FAIL: the native port program under callgrind\n");
    return 1;
  }
  double floorPerByte = (floorMany - floorFew) / ((kManyRounds - kFewRounds) * screenBytes);

  bool ok = doorPerByte <= kLimit;
  std::printf("screens: bulletin %zu bytes, menu %zu bytes; %d and %d rounds\n",
              many.bulletin.size(), many.menu.size(), kFewRounds, kManyRounds);
  std::printf(
      "user instructions per byte sent: door %.0f; native port program %.1f; ratio %.1f;"
      " limit %.0f  %s\n",
      doorPerByte, floorPerByte, doorPerByte / floorPerByte, kLimit, ok ? "ok" : "FAIL");
  return ok ? 0 : 1;
}
