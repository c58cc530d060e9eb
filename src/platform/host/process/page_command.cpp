#include "platform/host/process/page_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/codepage/cp437.h"
#include "platform/core/process_fd.h"
#include "platform/host/line/standard_descriptors.h"

extern char** environ;

namespace pc {

namespace {

std::string Utf8(const std::string& cp437) {
  std::string out;
  for (char c : cp437) out += EncodeUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

// What went wrong, for the sysop at standard error too; the log has it already.
void Report(const std::string& text) {
  SayLoggedLine("TOLLBELL_ON_PAGE: " + text);
}

bool IsCallerVariable(const std::string& entry) {
  for (const char* name : {"TOLLBELL_CALLER=", "TOLLBELL_BBS=", "TOLLBELL_NODE=",
                           "TOLLBELL_PRIORITY="}) {
    if (entry.compare(0, std::strlen(name), name) == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> PageCommandEnvironment(const std::vector<std::string>& inherited,
                                                const PageNotice& notice) {
  std::vector<std::string> env;
  for (const std::string& entry : inherited) {
    if (!IsCallerVariable(entry)) env.push_back(entry);
  }
  env.push_back("TOLLBELL_CALLER=" + Utf8(notice.caller));
  env.push_back("TOLLBELL_BBS=" + Utf8(notice.bbs));
  env.push_back("TOLLBELL_NODE=" + notice.node);
  env.push_back(std::string("TOLLBELL_PRIORITY=") + (notice.priority ? "1" : "0"));
  return env;
}

PageCommand::~PageCommand() {
  Stop(0);  // the owner stops it with a grace first; here nothing is left behind in any case
}

void PageCommand::Say(const std::string& event) {
  if (log_) log_("page command " + event);
}

void PageCommand::Start(const PageNotice& notice) {
  if (command_.empty()) return;
  Reap();
  if (!running_.empty()) {
    Say("not started for this page: the last one still runs (process " +
        std::to_string(running_.front().pid) + ")");
    return;
  }
  // Everything the child needs is built before fork: between fork and exec only
  // async-signal-safe calls are made.
  std::vector<std::string> inherited;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    inherited.emplace_back(*entry);
  }
  std::vector<std::string> env = PageCommandEnvironment(inherited, notice);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string shell = "/bin/sh", dashC = "-c", command = command_;
  char* argv[] = {shell.data(), dashC.data(), command.data(), nullptr};
  // Standard error may be the caller's line (a stdio door): the command's output is the
  // sysop's, never the caller's.
  bool quiet = StandardErrorIsCallerLine();

  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    Report(std::string("cannot start /bin/sh: ") + std::strerror(errno));
    return;
  }
  if (pid == 0) {
    // Its own session and process group: no terminal signals from the door's terminal,
    // nothing read from it, and the whole group can be ended with the door.
    setsid();
    // A door that ends without a word (killed outright) still takes the command with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(0);
    signal(SIGPIPE, SIG_DFL);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) dup2(null, 0);
    if (quiet && null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    } else {
      dup2(2, 1);
    }
    close_range(3, ~0U, 0);
    execve(shell.c_str(), argv, envp.data());
    _exit(127);
  }
  int processFd = OpenProcessDescriptor(pid);
  if (processFd >= 0) fcntl(processFd, F_SETFD, FD_CLOEXEC);
  running_.push_back(Child{pid, processFd});
  Say("started (process " + std::to_string(pid) + ")");
}

void PageCommand::Reap() {
  for (size_t i = 0; i < running_.size();) {
    int status = 0;
    pid_t done = waitpid(running_[i].pid, &status, WNOHANG);
    if (done == 0 || (done < 0 && errno == EINTR)) {
      ++i;
      continue;
    }
    if (done > 0 && WIFEXITED(status)) {
      Say("ended with exit code " + std::to_string(WEXITSTATUS(status)));
      if (WEXITSTATUS(status) != 0) {
        Report("the command exited with " + std::to_string(WEXITSTATUS(status)));
      }
    } else if (done > 0 && WIFSIGNALED(status)) {
      Say("ended by signal " + std::to_string(WTERMSIG(status)));
      Report("the command ended by signal " + std::to_string(WTERMSIG(status)));
    }
    if (running_[i].processFd >= 0) close(running_[i].processFd);
    running_.erase(running_.begin() + long(i));
  }
}

void PageCommand::Stop(int graceMillis) {
  Reap();
  for (const Child& child : running_) {
    Say("still runs as the door ends: sent SIGTERM (process " + std::to_string(child.pid) + ")");
    // The child is not reaped yet, so its process group's number is still its own (and a
    // child that has not reached setsid yet is signalled by its own number).
    kill(-child.pid, SIGTERM);
    kill(child.pid, SIGTERM);
  }
  for (int waited = 0; !running_.empty() && waited < graceMillis; waited += 20) {
    std::vector<pollfd> polls;
    for (const Child& child : running_) polls.push_back(pollfd{child.processFd, POLLIN, 0});
    poll(polls.data(), polls.size(), 20);
    Reap();
  }
  for (const Child& child : running_) {
    Say("did not end within " + std::to_string(graceMillis) + " ms of SIGTERM: sent SIGKILL");
    kill(-child.pid, SIGKILL);
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
    if (child.processFd >= 0) close(child.processFd);
  }
  running_.clear();
}

std::vector<int> PageCommand::Descriptors() const {
  std::vector<int> fds;
  for (const Child& child : running_) {
    if (child.processFd >= 0) fds.push_back(child.processFd);
  }
  return fds;
}

}  // namespace pc
