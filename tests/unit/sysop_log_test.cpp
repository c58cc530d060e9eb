// The sysop's log on the host: the TOLLBELL_LOG values, the one line an event becomes (node,
// caller, code page 437 as UTF-8, control bytes made visible), the RFC 3164 message, the file
// appended in whole lines and never through a link, the syslog socket, and the test of whether
// standard error is the caller's line.
#include "platform/host/process/sysop_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/line/standard_descriptors.h"
#include "support/temp_dir.h"

namespace {

using pc::SysopEvent;
using pc::SysopLogSetting;
using Kind = SysopLogSetting::Kind;

TEST(SysopLogSetting, TheValues) {
  struct Case {
    const char* value;
    bool ok;
    Kind kind;
    const char* path;
  };
  const Case cases[] = {
      {"", true, Kind::Syslog, ""},
      {"syslog", true, Kind::Syslog, ""},
      {"SysLog", true, Kind::Syslog, ""},
      {"syslog:/run/log.sock", true, Kind::Syslog, "/run/log.sock"},
      {"file:/var/log/tollbell.log", true, Kind::File, "/var/log/tollbell.log"},
      {"file:relative.log", true, Kind::File, "relative.log"},
      {"stderr", true, Kind::Stderr, ""},
      {"NONE", true, Kind::None, ""},
      {"journal", false, Kind::Syslog, ""},
      {"file:", false, Kind::Syslog, ""},
      {"syslog:", false, Kind::Syslog, ""},
      {"files:/x", false, Kind::Syslog, ""},
      {"stderr ", false, Kind::Syslog, ""},
  };
  for (const Case& c : cases) {
    SysopLogSetting setting;
    std::string why;
    ASSERT_EQ(pc::ParseSysopLogSetting(c.value, setting, why), c.ok) << c.value;
    if (!c.ok) {
      EXPECT_EQ(why, "must be syslog, syslog:SOCKET, file:PATH, stderr or none") << c.value;
      continue;
    }
    EXPECT_EQ(setting.kind, c.kind) << c.value;
    EXPECT_EQ(setting.path, c.path) << c.value;
  }
}

TEST(SysopLogLine, NamesTheNodeAndTheCallerAndShowsControlBytes) {
  struct Case {
    SysopEvent event;
    const char* line;
  };
  const Case cases[] = {
      {{"COM1 telnet-fd:0", "Sam Caller", "page started", SysopEvent::Kind::Event},
       "node \"COM1 telnet-fd:0\", caller \"Sam Caller\": page started"},
      // The drop file's node number names the node, whatever its line.
      {{"COM1 telnet-fd:0", "Sam Caller", "page started", SysopEvent::Kind::Event, 3},
       "node 3, caller \"Sam Caller\": page started"},
      {{"local", "", "\xfe ERROR: D:\\DOOR32.SYS not found!", SysopEvent::Kind::SetupFailure},
       "node \"local\": \xe2\x96\xa0 ERROR: D:\\DOOR32.SYS not found!"},
      // A name from a hostile drop file: an escape sequence, a line end, a bell, DEL.
      {{"local", "Eve\x1b[2J\r\nroot\x07\x7f", "start", SysopEvent::Kind::Event},
       "node \"local\", caller \"Eve^[[2J^M^Jroot^G^?\": start"},
      // Code page 437 letters become UTF-8; the node is the host's own text.
      {{"/run/tollbell/n\xc3\xa9", "Jos\x82 \x9b", "chat started", SysopEvent::Kind::Event},
       "node \"/run/tollbell/n\xc3\xa9\", caller \"Jos\xc3\xa9 \xc2\xa2\": chat started"},
      {{"local", "Sam", "end:\tQ\n", SysopEvent::Kind::Event},
       "node \"local\", caller \"Sam\": end:^IQ^J"},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::SysopLogLine(c.event), c.line);
}

TEST(SyslogDatagram, IsAnRfc3164UserMessage) {
  setenv("TZ", "UTC", 1);
  tzset();
  const time_t when = 1798183851;   // 2026-12-25 07:30:51 UTC
  const time_t early = 1767747600;  // 2026-01-07 01:00:00 UTC: the day is padded with a blank
  SysopEvent event{"local", "Sam", "page started", SysopEvent::Kind::Event};
  EXPECT_EQ(pc::SyslogDatagram(event, when, 4321),
            "<14>Dec 25 07:30:51 tollbell[4321]: node \"local\", caller \"Sam\": page started");
  event.kind = SysopEvent::Kind::Problem;
  EXPECT_EQ(pc::SyslogDatagram(event, early, 7).substr(0, 36),
            "<11>Jan  7 01:00:00 tollbell[7]: nod");
  event.kind = SysopEvent::Kind::SetupFailure;
  EXPECT_EQ(pc::SyslogDatagram(event, early, 7).substr(0, 4), "<11>");
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(SysopLogFile, TwoWritersAppendWholeLines) {
  tbtest::TempDir dir;
  std::string path = dir.path() + "/sysop.log";
  SysopLogSetting setting{Kind::File, path};
  std::string why;
  auto first = pc::SysopLog::Open(setting, why);
  auto second = pc::SysopLog::Open(setting, why);
  ASSERT_TRUE(first && second) << why;
  for (int i = 0; i < 50; ++i) {
    (i % 2 ? first : second)
        ->Write({"node" + std::to_string(i % 2), "Sam", "event " + std::to_string(i),
                 SysopEvent::Kind::Event});
  }
  std::vector<std::string> lines = Lines(ReadAll(path));
  ASSERT_EQ(lines.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    std::string tail = "tollbell[" + std::to_string(getpid()) + "]: node \"node" +
                       std::to_string(i % 2) + "\", caller \"Sam\": event " + std::to_string(i);
    ASSERT_GE(lines[i].size(), tail.size());
    EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail);
    EXPECT_EQ(lines[i][4], '-') << "a date first: " << lines[i];
  }
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0007, 0u) << "a log others may read";
}

// What another user may put in place of the log is refused at once, with a reason, and nothing
// is written through it: a link (to a file that is there or not), a pipe with or without a
// reader, a folder, a file with a second name, and (run as root) a file of another user.
TEST(SysopLogFile, WhatIsNoPlainFileOfTheDoorsUserIsRefused) {
  enum class Planted { Link, DanglingLink, Pipe, PipeWithReader, Folder, SecondName, OtherUser };
  struct Case {
    const char* what;
    Planted planted;
    const char* why;
  };
  const Case cases[] = {
      {"a link to a file", Planted::Link, "cannot open: a symbolic link, not followed"},
      {"a link to nothing", Planted::DanglingLink, "cannot open: a symbolic link, not followed"},
      {"a pipe nobody reads", Planted::Pipe, "cannot open: not a plain file (a pipe or socket)"},
      {"a pipe someone reads", Planted::PipeWithReader, "not a plain file"},
      {"a folder", Planted::Folder, "cannot open: Is a directory"},
      {"a file with a second name", Planted::SecondName,
       "a file with another name (a hard link), not the door's own"},
      {"a file of another user", Planted::OtherUser,
       "owned by another user (uid 65534), not the door's"},
  };
  for (const Case& c : cases) {
    if (c.planted == Planted::OtherUser && geteuid() != 0) continue;  // root gives files away
    tbtest::TempDir dir;
    std::string target = dir.path() + "/elsewhere";
    std::string path = dir.path() + "/sysop.log";
    int reader = -1;
    switch (c.planted) {
      case Planted::Link:
        tbtest::WriteFile(target, "theirs\n");
        [[fallthrough]];
      case Planted::DanglingLink:
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        break;
      case Planted::Pipe:
      case Planted::PipeWithReader:
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
        if (c.planted == Planted::PipeWithReader) {
          reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        break;
      case Planted::Folder:
        tbtest::MakeDirs(path);
        break;
      case Planted::SecondName:
        tbtest::WriteFile(target, "theirs\n");
        ASSERT_EQ(link(target.c_str(), path.c_str()), 0);
        break;
      case Planted::OtherUser:
        tbtest::WriteFile(path, "theirs\n");
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        break;
    }
    std::string why;
    EXPECT_EQ(pc::SysopLog::Open({Kind::File, path}, why), nullptr) << c.what;
    EXPECT_EQ(why, c.why) << c.what;
    if (c.planted == Planted::DanglingLink) {
      struct stat st {};
      EXPECT_NE(lstat(target.c_str(), &st), 0) << "the link's target was created";
    }
    if (c.planted == Planted::Link || c.planted == Planted::SecondName) {
      EXPECT_EQ(tbtest::ReadFile(target), "theirs\n") << c.what;
    }
    if (c.planted == Planted::OtherUser) {
      EXPECT_EQ(tbtest::ReadFile(path), "theirs\n");
    }
    if (reader >= 0) close(reader);
  }
}

// A program that may only read the log holds at most a read lock on it: the door's lines do not
// wait for it to go.
TEST(SysopLogFile, AReadersLockHoldsUpNoLine) {
  tbtest::TempDir dir;
  std::string path = dir.path() + "/sysop.log";
  std::string why;
  auto log = pc::SysopLog::Open({Kind::File, path}, why);
  ASSERT_TRUE(log) << why;
  int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct flock whole {};
  whole.l_type = F_RDLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(reader, F_OFD_SETLK, &whole), 0);
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (int i = 0; i < 5; ++i) log->Write({"local", "Sam", "event", SysopEvent::Kind::Event});
  clock_gettime(CLOCK_MONOTONIC, &end);
  double seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
  EXPECT_EQ(Lines(ReadAll(path)).size(), 5u);
  // A line that waited out the lock would take a second on its own.
  EXPECT_LT(seconds, 0.5);
  close(reader);
}

TEST(SysopLogSyslog, SendsOneDatagramPerEventToTheNamedSocket) {
  tbtest::TempDir dir;
  std::string path = dir.path() + "/log.sock";
  int listener = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string why;
  auto log = pc::SysopLog::Open({Kind::Syslog, path}, why);
  ASSERT_TRUE(log) << why;
  log->Write({"local", "Sam", "page started", SysopEvent::Kind::Event});
  log->Write({"local", "Sam", "file error: open x", SysopEvent::Kind::Problem});
  char buffer[512];
  for (const char* wanted : {"<14>", "<11>"}) {
    ssize_t n = recv(listener, buffer, sizeof buffer, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    std::string message(buffer, static_cast<size_t>(n));
    EXPECT_EQ(message.substr(0, 4), wanted) << message;
    EXPECT_NE(message.find(" tollbell[" + std::to_string(getpid()) + "]: node \"local\""),
              std::string::npos)
        << message;
  }
  close(listener);
  // A socket the sysop named that is not there is an error; the system's absent /dev/log is not.
  EXPECT_EQ(pc::SysopLog::Open({Kind::Syslog, dir.path() + "/none.sock"}, why), nullptr);
  EXPECT_EQ(why.find("cannot reach the syslog socket: "), 0u) << why;
}

// A datagram socket bound at path, or -1.
int BindDatagramSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The texts of the datagrams waiting on fd.
std::vector<std::string> Received(int fd) {
  std::vector<std::string> texts;
  char buffer[512];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
    std::string message(buffer, static_cast<size_t>(n));
    texts.push_back(message.substr(message.rfind(": ") + 2));
  }
  return texts;
}

int64_t gLogClock = 0;

TEST(SysopLogSyslog, AMissingDaemonIsLookedForAgainOnceAnIntervalAndFoundWhenBack) {
  tbtest::TempDir dir;
  std::string path = dir.path() + "/log.sock";
  int daemon = BindDatagramSocket(path);
  ASSERT_GE(daemon, 0);
  std::string why;
  auto log = pc::SysopLog::Open({Kind::Syslog, path}, why);
  ASSERT_TRUE(log) << why;
  log->UseClock([] { return gLogClock; });
  gLogClock = 0;
  auto write = [&log](const char* text) {
    log->Write({"local", "Sam", text, SysopEvent::Kind::Event});
  };
  write("one");
  EXPECT_EQ(Received(daemon), std::vector<std::string>{"one"});

  // The daemon goes away: the send fails, and the look for a new one finds nothing.
  close(daemon);
  unlink(path.c_str());
  write("lost while away");
  // Back at once; the next look is not due yet, so this line is not sent either.
  daemon = BindDatagramSocket(path);
  ASSERT_GE(daemon, 0);
  gLogClock += pc::SysopLog::kReconnectIntervalMicros - 1;
  write("too soon");
  EXPECT_TRUE(Received(daemon).empty());
  // The next look finds it, and the connection is kept from then on.
  gLogClock += 1;
  write("two");
  write("three");
  EXPECT_EQ(Received(daemon), (std::vector<std::string>{"two", "three"}));
  close(daemon);
}

// In a child, with standard error on one end of a socket pair.
int StandardErrorChild(bool noteTheSameSocket) {
  pid_t child = fork();
  if (child == 0) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) _exit(100);
    int other[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, other) != 0) _exit(100);
    dup2(pair[0], 2);
    pc::NoteCallerLineDescriptor(other[0]);  // another connection is no reason
    int before = pc::StandardErrorIsCallerLine() ? 1 : 0;
    pc::NoteCallerLineDescriptor(noteTheSameSocket ? pair[0] : other[1]);
    int after = pc::StandardErrorIsCallerLine() ? 2 : 0;
    _exit(before | after);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST(StandardErrorIsCallerLine, OnlyTheCallersOwnConnection) {
  EXPECT_EQ(StandardErrorChild(true), 2);
  EXPECT_EQ(StandardErrorChild(false), 0);
}

}  // namespace
