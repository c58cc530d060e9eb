// The sysop's page command: the caller's details only in its environment, never waited for,
// collected once it ends.
#include "platform/host/page_command.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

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
