// Running a host program for DOS function 4Bh: the terminal is handed to the child and taken
// back, and the door waits for the child to end. The child's standard descriptors are the ones
// the host names for it (the console's), whatever the process's own are.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/devices/bus.h"
#include "platform/dos/dos_file_system_impl.h"
#include "platform/core/process_fd.h"

namespace pc {

namespace {

constexpr int kNotEnoughMemory = 8;  // DOS: no room to load the program (fork failed)

// In the child, between fork and exec: descriptors 0, 1 and 2 become the ones the host gave
// (-1: nullDevice). Each is first copied above 2, so that one given as 0-2 is not overwritten
// by another before it is used. Only async-signal-safe calls.
bool TakeStandardDescriptors(const Host::ChildDescriptors& given, int nullDevice) {
  if (given.hostTerminal) {
    // The shell leads a session whose controlling terminal is the host's one for it.
    setsid();
    ioctl(given.input, TIOCSCTTY, 0);
  }
  const int wanted[3] = {given.input, given.output, given.error};
  int copies[3];
  for (int target = 0; target < 3; ++target) {
    int source = wanted[target] >= 0 ? wanted[target] : nullDevice;
    copies[target] = source >= 0 ? fcntl(source, F_DUPFD_CLOEXEC, 3) : -1;
    if (copies[target] < 0) return false;
  }
  for (int target = 0; target < 3; ++target) {
    if (dup2(copies[target], target) < 0) return false;  // the copy at 0-2 is not close-on-exec
  }
  return true;
}

}  // namespace

std::vector<std::string> SplitAtBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

int DosFileSystem::Impl::Exec(Host& host, const std::string& program,
                              const std::string& commandTail,
                              const std::vector<std::pair<std::string, std::string>>& environment) {
  if (program.empty()) return dos::kFileNotFound;

  // Everything the child needs is built before fork: between fork and exec only
  // async-signal-safe calls are made.
  std::vector<std::string> args{program};
  for (std::string& word : SplitAtBlanks(commandTail)) args.push_back(std::move(word));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string directory = HostCurrentDirectory();
  bool searchPath = program.find('/') == std::string::npos;

  // The child reports a failed exec through this pipe; a successful exec closes it unseen.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return kNotEnoughMemory;

  // The child takes over the terminal where the door's screen leaves off, as under DOS.
  PresentScreenNow();
  SendLineOutput();  // the caller sees everything the door sent before the child runs
  Host::ChildDescriptors given = host.SuspendForChild();
  std::vector<std::string> env;
  for (const auto& [name, value] : environment) {
    bool replaced = false;
    for (const auto& [hostName, hostValue] : given.environment) replaced |= hostName == name;
    if (!replaced) env.push_back(name + "=" + value);
  }
  for (const auto& [name, value] : given.environment) env.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int nullDevice = open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    if (nullDevice >= 0) close(nullDevice);
    host.ResumeAfterChild();
    return kNotEnoughMemory;
  }
  if (child == 0) {
    close(report[0]);
    int failure = 0;
    if (!TakeStandardDescriptors(given, nullDevice)) {
      failure = errno;
    } else if (chdir(directory.c_str()) != 0) {
      failure = errno;
    } else if (searchPath) {
      execvpe(program.c_str(), argv.data(), envp.data());
      failure = errno;
    } else {
      execve(program.c_str(), argv.data(), envp.data());
      failure = errno;
    }
    ssize_t ignored = write(report[1], &failure, sizeof failure);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  if (nullDevice >= 0) close(nullDevice);
  int failure = 0;
  ssize_t n;
  do {
    n = read(report[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  int status = 0;
  if (given.hostTerminal) {
    // The host relays the child's terminal until the child ends.
    int processFd = OpenProcessDescriptor(child);
    while (waitpid(child, &status, WNOHANG) == 0) host.WaitWhileChildRuns(processFd);
    if (processFd >= 0) close(processFd);
  }
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  host.ResumeAfterChild();
  ClockMovedOn();  // the child's run took time: the program sees it at once
  // A program that could not be started, for whatever reason, is "file not found".
  return n > 0 ? dos::kFileNotFound : dos::kOk;
}

}  // namespace pc
