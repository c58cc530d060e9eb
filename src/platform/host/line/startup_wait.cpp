/*
 * Waits on one descriptor in a loop that also polls and serves a registered companion, whose
 * activity alone does not end the wait.
 */
#include "platform/host/line/startup_wait.h"

#include <time.h>

#include <cerrno>
#include <cstdint>

namespace pc {

namespace {

StartupCompanion gCompanion;

int64_t MonotonicMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

void SetStartupCompanion(StartupCompanion companion) {
  gCompanion = std::move(companion);
}

short WaitServing(int fd, short events, int timeoutMillis) {
  // Fixed once, so rounds woken by the companion or a signal do not lengthen the total wait.
  const int64_t deadline = timeoutMillis < 0 ? -1 : MonotonicMillis() + timeoutMillis;
  for (;;) {
    std::vector<pollfd> polls;
    // Must go in first: polls[0] is read below as this descriptor's result.
    if (fd >= 0) polls.push_back(pollfd{fd, events, 0});
    if (gCompanion.addPolls) gCompanion.addPolls(polls);
    int wait = -1;
    if (deadline >= 0) {
      int64_t left = deadline - MonotonicMillis();
      wait = left <= 0 ? 0 : static_cast<int>(left);
    }
    int ready = poll(polls.data(), polls.size(), wait);
    if (ready < 0 && errno != EINTR) return POLLERR;
    if (gCompanion.serve) gCompanion.serve();
    if (ready > 0 && fd >= 0 && polls[0].revents != 0) return polls[0].revents;
    // Tested after polling, so a timeout of 0 still polls once.
    if (deadline >= 0 && MonotonicMillis() >= deadline) return 0;
  }
}

}  // namespace pc
