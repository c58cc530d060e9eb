// Waiting before the machine runs (for a telnet caller, for a terminal program to open a
// pseudo-terminal) without leaving the console socket's viewers unanswered: the host that serves
// them registers here, and the waits of the line set-up go through WaitServing.
#pragma once
#include <poll.h>

#include <functional>
#include <vector>

namespace pc {

struct StartupCompanion {
  std::function<void(std::vector<pollfd>&)> addPolls;  // what it waits on
  std::function<void()> serve;                         // called after every wake
};

// Replaces the companion; an empty one (the default) means nothing else is served.
void SetStartupCompanion(StartupCompanion companion);

// Blocks until fd shows one of events, or timeoutMillis pass (-1: no limit), serving the
// companion in the meantime. Returns fd's revents, 0 when the time ran out.
short WaitServing(int fd, short events, int timeoutMillis);

}  // namespace pc
