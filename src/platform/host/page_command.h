// The sysop's page notification (TOLLBELL_ON_PAGE): a command run through /bin/sh when a page
// starts, never waited for. The caller's details reach it only in environment variables, so no
// caller text is ever part of the command line. Its output goes to the door's standard error.
#pragma once
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/core/host.h"

namespace pc {

class PageCommand {
 public:
  explicit PageCommand(std::string command) : command_(std::move(command)) {}
  ~PageCommand();
  PageCommand(const PageCommand&) = delete;
  PageCommand& operator=(const PageCommand&) = delete;

  bool Configured() const { return !command_.empty(); }
  // Starts the command for this page and returns at once.
  void Start(const PageNotice& notice);
  // Collects commands that have ended; what the idle wait watches to hear of their end.
  void Reap();
  std::vector<int> Descriptors() const;
  size_t Running() const { return running_.size(); }

 private:
  struct Child {
    pid_t pid;
    int processFd;  // pidfd: readable once the command has ended
  };
  std::string command_;
  std::vector<Child> running_;
};

// The environment the command gets: the door's own, with the caller's details in
// TOLLBELL_CALLER, TOLLBELL_BBS, TOLLBELL_NODE and TOLLBELL_PRIORITY (as UTF-8).
std::vector<std::string> PageCommandEnvironment(const std::vector<std::string>& inherited,
                                                const PageNotice& notice);

}  // namespace pc
