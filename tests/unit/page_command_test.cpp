// The sysop's page command: the caller's details only in its environment, never waited for,
// collected once it ends.
#include "platform/host/process/page_command.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/host/line/standard_descriptors.h"
#include "support/temp_dir.h"

namespace {

bool Has(const std::vector<std::string>& env, const std::string& entry) {
  return std::find(env.begin(), env.end(), entry) != env.end();
}

TEST(PageCommand, TheCallerIsInTheEnvironmentOnly) {
  pc::PageNotice notice;
  notice.caller = "Ren\x82 $(x)";  // code page 437 e-acute
  notice.bbs = "Toll Booth";
  notice.node = "/run/tollbell/node1";
  notice.priority = true;
  std::vector<std::string> env = pc::PageCommandEnvironment(
      {"PATH=/bin", "TOLLBELL_CALLER=someone else", "TOLLBELL_PRIORITY=0"}, notice);
  EXPECT_TRUE(Has(env, "PATH=/bin"));
  EXPECT_TRUE(Has(env, "TOLLBELL_CALLER=Ren\xC3\xA9 $(x)"));
  EXPECT_TRUE(Has(env, "TOLLBELL_BBS=Toll Booth"));
  EXPECT_TRUE(Has(env, "TOLLBELL_NODE=/run/tollbell/node1"));
  EXPECT_TRUE(Has(env, "TOLLBELL_PRIORITY=1"));
  EXPECT_FALSE(Has(env, "TOLLBELL_CALLER=someone else"));  // the door's own are replaced
  EXPECT_FALSE(Has(env, "TOLLBELL_PRIORITY=0"));
}

// The command waits until the test lets it go on (or gives up after a while): Start cannot
// have waited for it if it is still running, and has not written, when Start returns.
TEST(PageCommand, StartsWithoutWaitingAndIsCollectedOnceItEnds) {
  tbtest::TempDir dir;
  std::string out = dir / "seen";
  std::string go = dir / "go";
  pc::PageCommand command("i=0; while [ ! -e '" + go + "' ] && [ $i -lt 600 ]; do sleep 0.05; " +
                          "i=$((i + 1)); done; printf '%s' \"$TOLLBELL_CALLER\" >'" + out + "'");
  ASSERT_TRUE(command.Configured());
  pc::PageNotice notice;
  notice.caller = "Tess; touch '" + dir / "ran" + "'";
  command.Start(notice);
  EXPECT_EQ(command.Running(), 1u);
  EXPECT_FALSE(tbtest::FileExistsOnHost(out)) << "Start waited for the command";
  tbtest::WriteFile(go, "");
  // Its process descriptor wakes a wait when it ends; then it is reaped.
  std::vector<int> fds = command.Descriptors();
  ASSERT_EQ(fds.size(), 1u);
  pollfd p{fds[0], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, -1), 1);
  command.Reap();
  EXPECT_EQ(command.Running(), 0u);
  EXPECT_EQ(tbtest::ReadFile(out), notice.caller);
  EXPECT_FALSE(tbtest::FileExistsOnHost(dir / "ran"));
}

TEST(PageCommand, NoneConfiguredRunsNothing) {
  pc::PageCommand command("");
  EXPECT_FALSE(command.Configured());
  command.Start(pc::PageNotice{});
  EXPECT_EQ(command.Running(), 0u);
}

}  // namespace

namespace {

// The state of a process ('R', 'S', 'Z'...), or 0 when there is none of that number.
char ProcessState(pid_t pid) {
  std::string stat = tbtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

bool Gone(pid_t pid) {
  char state = ProcessState(pid);
  return state == 0 || state == 'Z' || state == 'X';
}

pid_t NumberIn(const std::string& path) {
  for (int i = 0; i < 500 && tbtest::ReadFile(path).empty(); ++i) usleep(10000);
  return static_cast<pid_t>(std::stoi(tbtest::ReadFile(path)));
}

TEST(PageCommand, OneRunsAtATimeAndTheLogSaysWhy) {
  std::vector<std::string> log;
  pc::PageCommand command("exec sleep 30", [&log](const std::string& e) { log.push_back(e); });
  for (int page = 0; page < 5; ++page) command.Start(pc::PageNotice{});
  EXPECT_EQ(command.Running(), 1u);
  EXPECT_EQ(command.Descriptors().size(), 1u);
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].rfind("page command started (process ", 0), 0u) << log[0];
  for (int i = 1; i < 5; ++i) {
    EXPECT_EQ(log[i].rfind("page command not started for this page: the last one still runs", 0),
              0u)
        << log[i];
  }
  command.Stop(2000);
  EXPECT_EQ(command.Running(), 0u);
  EXPECT_NE(log.back().find("ended by signal 15"), std::string::npos) << log.back();
}

// Stop ends the command's whole process group: SIGTERM first, SIGKILL for one that ignores it.
TEST(PageCommand, StopEndsTheCommandAndWhatItStarted) {
  tbtest::TempDir dir;
  struct Case {
    const char* what;
    std::string script;
    const char* lastEvent;
  };
  const Case cases[] = {
      {"ends on SIGTERM", "sleep 30 & echo $! >'" + dir / "child1" + "'; wait", "signal 15"},
      {"ignores SIGTERM", "trap '' TERM; sleep 30 & echo $! >'" + dir / "child2" + "'; wait",
       "sent SIGKILL"},
  };
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    std::vector<std::string> log;
    pc::PageCommand command(c.script, [&log](const std::string& e) { log.push_back(e); });
    command.Start(pc::PageNotice{});
    pid_t grandchild = NumberIn(dir / ("child" + std::to_string(n)));
    ASSERT_FALSE(Gone(grandchild)) << c.what;
    auto start = std::chrono::steady_clock::now();
    command.Stop(300);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
    EXPECT_EQ(command.Running(), 0u) << c.what;
    EXPECT_TRUE(command.Descriptors().empty()) << c.what;
    for (int i = 0; i < 200 && !Gone(grandchild); ++i) usleep(10000);
    EXPECT_TRUE(Gone(grandchild)) << c.what << ": what the command started still runs";
    EXPECT_NE(log.back().find(c.lastEvent), std::string::npos) << c.what << ": " << log.back();
  }
}

// With standard error on the caller's line, the command's output and errors go to /dev/null.
TEST(PageCommand, NothingOfTheCommandReachesTheCallersLine) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int line[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) _exit(10);
    dup2(line[0], 2);  // the door's standard error is the caller's socket, as in a stdio door
    pc::NoteCallerLineDescriptor(line[0]);
    if (!pc::StandardErrorIsCallerLine()) _exit(11);
    pc::PageCommand command("echo out; echo err >&2; ls -l /proc/self/fd/ >&2");
    command.Start(pc::PageNotice{});
    std::vector<int> fds = command.Descriptors();
    pollfd end{fds.at(0), POLLIN, 0};
    if (poll(&end, 1, 5000) != 1) _exit(12);
    command.Reap();
    pollfd caller{line[1], POLLIN, 0};
    _exit(poll(&caller, 1, 200) == 0 ? 0 : 13);  // the caller received nothing
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
