/*
 * Runs the page command as a child in its own session and keeps track of it until its exit status
 * is collected. Start builds the environment, forks, and records the pid and process descriptor in
 * running_. Reap checks those pids with waitpid, drops the ones that ended and reports failures.
 * Descriptors hands out what a polling caller can watch to know when a Reap is worthwhile. Several
 * commands can run at once, since Start does not look for an earlier one.
 */
#include "platform/host/page_command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/cp437.h"
#include "platform/core/process_fd.h"
#include "platform/host/terminal_mode.h"

extern char** environ;

namespace pc {

namespace {

std::string Utf8(const std::string& cp437) {
  std::string out;
  // The cast matters where char is signed: byte 0x82 must arrive as 130, not -126.
  for (char c : cp437) out += EncodeUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

void Report(const std::string& text) {
  std::string line = "tollbell: TOLLBELL_ON_PAGE: " + text + "\n";
  WriteFully(2, line.data(), line.size());
}

bool IsCallerVariable(const std::string& entry) {
  // The '=' is part of the match, so TOLLBELL_NODE=2 is dropped while a name that merely begins
  // the same, such as TOLLBELL_NODES=2, passes.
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
  Reap();
  // Commands still running are left to finish on their own; init collects them.
  for (const Child& child : running_) close(child.processFd);
}

void PageCommand::Start(const PageNotice& notice) {
  if (command_.empty()) return;
  Reap();
  // Everything the child needs is built before fork: between fork and exec only
  // async-signal-safe calls are made.
  std::vector<std::string> inherited;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    inherited.emplace_back(*entry);
  }
  std::vector<std::string> env = PageCommandEnvironment(inherited, notice);
  std::vector<char*> envp;
  // envp points into env's strings, so env must not change from here until execve.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string shell = "/bin/sh", dashC = "-c", command = command_;
  char* argv[] = {shell.data(), dashC.data(), command.data(), nullptr};

  pid_t pid = fork();
  if (pid < 0) {
    Report(std::string("cannot start /bin/sh: ") + std::strerror(errno));
    return;
  }
  if (pid == 0) {
    // Its own session: no terminal signals from the door's terminal, nothing read from it.
    setsid();
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    dup2(2, 1);
    close_range(3, ~0U, 0);
    execve(shell.c_str(), argv, envp.data());
    // Reached only when execve failed. _exit skips the exit handlers and buffered output inherited
    // from the parent; Reap later reports the 127.
    _exit(127);
  }
  int processFd = OpenProcessDescriptor(pid);
  if (processFd >= 0) fcntl(processFd, F_SETFD, FD_CLOEXEC);
  running_.push_back(Child{pid, processFd});
}

void PageCommand::Reap() {
  for (size_t i = 0; i < running_.size();) {
    int status = 0;
    pid_t done = waitpid(running_[i].pid, &status, WNOHANG);
    // Zero means still running. An error other than EINTR, such as ECHILD, falls through, and the
    // entry is dropped without a report.
    if (done == 0 || (done < 0 && errno == EINTR)) {
      ++i;
      continue;
    }
    if (done > 0 && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      Report("the command exited with " + std::to_string(WEXITSTATUS(status)));
    } else if (done > 0 && WIFSIGNALED(status)) {
      Report("the command ended by signal " + std::to_string(WTERMSIG(status)));
    }
    if (running_[i].processFd >= 0) close(running_[i].processFd);
    // The next child slides into slot i, so i is not advanced.
    running_.erase(running_.begin() + long(i));
  }
}

std::vector<int> PageCommand::Descriptors() const {
  std::vector<int> fds;
  for (const Child& child : running_) {
    if (child.processFd >= 0) fds.push_back(child.processFd);
  }
  return fds;
}

}  // namespace pc
