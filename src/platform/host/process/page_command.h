// The sysop's page notification (TOLLBELL_ON_PAGE): a command run through /bin/sh when a page
// starts, never waited for. The caller's details reach it only in environment variables, so no
// caller text is ever part of the command line. Its output goes to the door's standard error,
// or to /dev/null when standard error is the caller's line; no descriptor of the line reaches
// it. One runs at a time: a page while the last one's command still runs starts none. When the
// door ends, a command still running (with the processes of its group) gets SIGTERM, then
// SIGKILL after a short grace.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/host.h"

namespace pc {

class PageCommand {
 public:
  // log takes the events for the sysop's log (started, not started, ended).
  using Log = std::function<void(const std::string&)>;
  explicit PageCommand(std::string command, Log log = {})
      : command_(std::move(command)), log_(std::move(log)) {}
  ~PageCommand();
  PageCommand(const PageCommand&) = delete;
  PageCommand& operator=(const PageCommand&) = delete;

  bool Configured() const { return !command_.empty(); }
  // Starts the command for this page and returns at once; none while the last one runs.
  void Start(const PageNotice& notice);
  // Collects commands that have ended; what the idle wait watches to hear of their end.
  void Reap();
  std::vector<int> Descriptors() const;
  size_t Running() const { return running_.size(); }
  // Ends a command still running: SIGTERM to its process group, SIGKILL after graceMillis.
  void Stop(int graceMillis);

 private:
  void Say(const std::string& event);

  struct Child {
    pid_t pid;
    int processFd;  // pidfd: readable once the command has ended
  };
  std::string command_;
  Log log_;
  std::vector<Child> running_;  // one at most
};

// The environment the command gets: the door's own, with the caller's details in
// TOLLBELL_CALLER, TOLLBELL_BBS, TOLLBELL_NODE and TOLLBELL_PRIORITY (as UTF-8).
std::vector<std::string> PageCommandEnvironment(const std::vector<std::string>& inherited,
                                                const PageNotice& notice);

}  // namespace pc
