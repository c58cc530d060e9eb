/*
 * Checks how environment variables become host options, and what a host made from such options
 * does. The settings tests set variables for one scope, read them through
 * RealHostSettingsFromEnvironment and compare either the options or the error text. Whether the
 * terminal is the caller's is tried in a forked child on a pseudo-terminal, which sends its answer
 * back through a pipe. The host tests then build hosts, mostly without a console, and check
 * creation errors, clocks and waiting.
 */
#include "platform/host/real_host.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace {

// Sets a variable for as long as the object lives and then restores what was there. Objects go in
// reverse order of creation, so nested ones for the same name unwind correctly. The name is kept
// as a pointer and must outlive the object, as a literal does.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // The old value is copied before setenv, which may invalidate the pointer getenv gave.
    if (old != nullptr) old_ = old, hadOld_ = true;
    setenv(name, value, 1);
  }
  ~EnvironmentVariable() {
    if (hadOld_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  // Tells a variable that was set but empty from one that was not set; the first is restored as
  // empty, the second removed.
  bool hadOld_ = false;
};

TEST(RealHostSettings, ValuesFromTheEnvironment) {
  EnvironmentVariable console("TOLLBELL_CONSOLE", "none");
  EnvironmentVariable sound("TOLLBELL_SOUND", "none");
  pc::RealHostSettings s = pc::RealHostSettingsFromEnvironment();
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.options.console, pc::RealHostOptions::Console::None);
  EXPECT_EQ(s.options.sound, pc::RealHostOptions::Sound::None);
}

TEST(RealHostSettings, SocketConsoleAndPageCommand) {
  EnvironmentVariable console("TOLLBELL_CONSOLE", "socket:/run/tollbell/node1");
  EnvironmentVariable onPage("TOLLBELL_ON_PAGE", "notify-send \"$TOLLBELL_CALLER\"");
  pc::RealHostSettings s = pc::RealHostSettingsFromEnvironment();
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.options.console, pc::RealHostOptions::Console::Socket);
  EXPECT_EQ(s.options.socketPath, "/run/tollbell/node1");
  EXPECT_EQ(s.options.onPage, "notify-send \"$TOLLBELL_CALLER\"");
}

TEST(RealHost, ASocketThatCannotBeMadeIsNamed) {
  pc::RealHostOptions options;
  options.console = pc::RealHostOptions::Console::Socket;
  // Nothing can be created under /proc, even by root, so this fails for whoever runs the test.
  options.socketPath = "/proc/no-such-place/node1";
  std::string error;
  EXPECT_EQ(pc::MakeRealHost(options, error), nullptr);
  // Only the setting's name and value are compared; the reason after them is left open.
  EXPECT_NE(error.find("TOLLBELL_CONSOLE=socket:/proc/no-such-place/node1: "), std::string::npos)
      << error;
}

TEST(RealHost, AnUnsafeDirectoryOfSocketsIsNamed) {
  tbtest::TempDir temp;
  std::string open = temp / "open";
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  pc::RealHostOptions options;
  options.console = pc::RealHostOptions::Console::SocketDir;
  options.socketPath = open;
  std::string error;
  EXPECT_EQ(pc::MakeRealHost(options, error), nullptr);
  // The path comes twice: first as part of the setting, then as the directory that was refused.
  EXPECT_EQ(error, "TOLLBELL_CONSOLE=socket-dir:" + open + ": " + open +
                       ": others can write to it (mode 0777); make it private: chmod 700 " + open);
}

TEST(RealHostSettings, SoundDefaultsToTheBell) {
  EnvironmentVariable console("TOLLBELL_CONSOLE", "none");
  // A value inherited from the shell would hide the default.
  unsetenv("TOLLBELL_SOUND");
  pc::RealHostSettings s = pc::RealHostSettingsFromEnvironment();
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.options.sound, pc::RealHostOptions::Sound::Bell);
}

TEST(RealHostSettings, BadValuesAreNamed) {
  // A prefix with nothing after it counts as a bad value, just like an unknown word or a misspelt
  // prefix.
  for (const char* bad : {"vga", "socket:", "socket-dir:", "socketdir:/run/tollbell"}) {
    EnvironmentVariable console("TOLLBELL_CONSOLE", bad);
    EXPECT_EQ(pc::RealHostSettingsFromEnvironment().error,
              std::string("TOLLBELL_CONSOLE must be tty, none, socket:PATH or socket-dir:DIR, "
                          "not \"") +
                  bad + "\"");
  }
  {
    // Trailing slashes are dropped from the directory, so "/run/tollbell//" is stored as
    // "/run/tollbell".
    EnvironmentVariable console("TOLLBELL_CONSOLE", "socket-dir:/run/tollbell//");
    pc::RealHostSettings s = pc::RealHostSettingsFromEnvironment();
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.options.console, pc::RealHostOptions::Console::SocketDir);
    EXPECT_EQ(s.options.socketPath, "/run/tollbell");
  }
  // A valid console value leaves the sound setting as the only thing to complain about.
  EnvironmentVariable console("TOLLBELL_CONSOLE", "none");
  EnvironmentVariable sound("TOLLBELL_SOUND", "beep");
  EXPECT_EQ(pc::RealHostSettingsFromEnvironment().error,
            "TOLLBELL_SOUND must be bell or none, not \"beep\"");
}

// The console the settings give in a child whose standard input and output and controlling
// terminal are a new pseudo-terminal, as a BBS runs a door on one: "tty", "none" or "socket",
// or the error. The environment is the parent's with the given settings.
std::string ConsoleOnAPseudoTerminal(const char* com1, const char* console) {
  // The answer travels through a pipe of its own, because the child's standard output is the
  // pseudo-terminal under test.
  int result[2];
  if (pipe(result) != 0) return "no pipe";
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) return "no pseudo-terminal";
  if (child == 0) {
    close(result[0]);
    // Changed in the child only, so the parent's environment needs no restoring.
    com1 != nullptr ? setenv("TOLLBELL_COM1", com1, 1) : unsetenv("TOLLBELL_COM1");
    console != nullptr ? setenv("TOLLBELL_CONSOLE", console, 1) : unsetenv("TOLLBELL_CONSOLE");
    pc::RealHostSettings s = pc::RealHostSettingsFromEnvironment();
    // Every console that is neither Tty nor None is reported as "socket".
    std::string answer = !s.error.empty()                                          ? s.error
                         : s.options.console == pc::RealHostOptions::Console::Tty  ? "tty"
                         : s.options.console == pc::RealHostOptions::Console::None ? "none"
                                                                                   : "socket";
    ssize_t ignored = write(result[1], answer.data(), answer.size());
    (void)ignored;
    // Leaves at once, so the child neither runs the remaining tests nor the parent's exit
    // handlers.
    _exit(0);
  }
  // The parent's copy of the write end must be closed first, or the read loop would never see the
  // end of the pipe.
  close(result[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  close(result[0]);
  waitpid(child, nullptr, 0);
  // Kept open until the child has ended: closing the master hangs up the terminal, which could
  // kill the child before it answers.
  close(master);
  return answer;
}

// With the caller on standard input and output, their terminal is never the sysop's console.
TEST(RealHostSettings, TheCallersTerminalIsNeverTheConsole) {
  // A null pointer means the variable is unset in the child.
  struct Case {
    const char* com1;
    const char* console;
    std::string expected;
  };
  const std::string refused =
      "TOLLBELL_CONSOLE=tty: the terminal is the caller's line (TOLLBELL_COM1=";
  // Without a console setting, a caller on descriptor 0 or 1 turns the default from "tty" into
  // "none". An explicit tty is refused instead of being changed silently, and "TTY" counts as the
  // same value, with the message giving it in lower case.
  const Case cases[] = {
      {nullptr, nullptr, "tty"},  // a sysop at their own terminal
      {"stdio", nullptr, "none"},
      {"fd:0", nullptr, "none"},
      {"telnet-fd:0", nullptr, "none"},
      {"fd:1", nullptr, "none"},
      {"fd:5", nullptr, "tty"},  // the caller is elsewhere
      {"stdio", "none", "none"},
      {"stdio", "socket:/tmp/tollbell-unused.sock", "socket"},
      {"stdio", "tty",
       refused + "stdio), so the sysop's screen would be drawn on it; set "
                 "TOLLBELL_CONSOLE=none or socket:PATH"},
      {"fd:0", "TTY",
       refused + "fd:0), so the sysop's screen would be drawn on it; set "
                 "TOLLBELL_CONSOLE=none or socket:PATH"},
      {nullptr, "tty", "tty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.com1 ? c.com1 : "(no line)") + ", " +
                 (c.console ? c.console : "(no console setting)"));
    EXPECT_EQ(ConsoleOnAPseudoTerminal(c.com1, c.console), c.expected);
  }
}

// Hosts made with these options leave alone the terminal the tests are run from.
pc::RealHostOptions NoConsole() {
  pc::RealHostOptions options;
  options.console = pc::RealHostOptions::Console::None;
  return options;
}

TEST(RealHost, WithoutConsoleThereIsNoScreenAndNoKeyboard) {
  std::unique_ptr<pc::Host> host = pc::MakeRealHost(NoConsole());
  EXPECT_FALSE(host->HasLocalScreen());
  std::deque<pc::KeyPair> keys;
  host->TakeKeys(keys);
  EXPECT_TRUE(keys.empty());
}

TEST(RealHost, TheWallClockIsLocalTime) {
  EnvironmentVariable tz("TZ", "EST5");  // five hours behind UTC, no daylight saving time
  // Makes the C library take up the new TZ before the host is made.
  tzset();
  std::unique_ptr<pc::Host> host = pc::MakeRealHost(NoConsole());
  // Widened to 64 bits before the multiplication. At 20000 seconds UTC the local time is 20000 -
  // 18000 = 2000 seconds, or 2000000000 microseconds.
  int64_t expected = (int64_t{std::time(nullptr)} - 5 * 3600) * 1000000;
  // Two seconds of tolerance: time() drops up to one second of fraction, and the calls themselves
  // take some time.
  EXPECT_NEAR(static_cast<double>(host->LocalTimeMicros()), static_cast<double>(expected), 2e6);
}

// The clock the machine counts on is the host's monotonic one, which no wall-clock step moves.
TEST(RealHost, TheCountingClockIsMonotonic) {
  std::unique_ptr<pc::Host> host = pc::MakeRealHost(NoConsole());
  // The host's reading is held between two direct ones. Nanoseconds are divided rounding down, so
  // 3 s and 1999 ns count as 3000001 microseconds.
  timespec before{}, after{};
  clock_gettime(CLOCK_MONOTONIC, &before);
  int64_t now = host->NowMicros();
  clock_gettime(CLOCK_MONOTONIC, &after);
  EXPECT_GE(now, int64_t{before.tv_sec} * 1000000 + before.tv_nsec / 1000);
  EXPECT_LE(now, int64_t{after.tv_sec} * 1000000 + after.tv_nsec / 1000);
}

TEST(RealHost, WaitReturnsAtOnceWhenADescriptorHasInput) {
  std::unique_ptr<pc::Host> host = pc::MakeRealHost(NoConsole());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  auto start = std::chrono::steady_clock::now();
  // The deadline is a point on the NowMicros clock, not a duration. It lies 30 seconds ahead, so
  // returning within 5 seconds shows that the waiting byte ended the wait.
  uint32_t news = host->WaitForEvents(host->NowMicros() + 30 * int64_t{1000000}, {{fds[0]}});
  EXPECT_EQ(news, 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  close(fds[0]);
  close(fds[1]);
}

TEST(RealHost, WaitReturnsAtOnceForAPastDeadline) {
  std::unique_ptr<pc::Host> host = pc::MakeRealHost(NoConsole());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // never readable
  auto start = std::chrono::steady_clock::now();
  // Both pipe ends stay open during the wait, since a closed write end would count as a hang-up
  // and could end it in place of the deadline.
  host->WaitForEvents(host->NowMicros() - 1000, {{fds[0]}});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
