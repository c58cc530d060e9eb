#include "platform/host/process/sysop_log.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/write_lock.h"
#include "platform/host/codepage/cp437.h"
#include "platform/host/console/terminal_mode.h"
#include "platform/host/line/standard_descriptors.h"
#include "platform/host/process/host_setup.h"

namespace pc {

namespace {

constexpr const char* kIdent = "tollbell";
constexpr const char* kSystemLogSocket = "/dev/log";
constexpr const char* kFileWayOut = "set TOLLBELL_LOG=file:PATH to keep the log in a file";
constexpr int kFacilityUser = 1;
constexpr int kSeverityError = 3;
constexpr int kSeverityInfo = 6;
// The same lock as the callers log takes: every byte a DOS file can have.
constexpr off_t kWholeFile = 0xFFFFFFFF;
constexpr int kLockTries = 100;  // 10 ms apart: another writer holds it only for one line
constexpr long kLockRetryNanos = 10 * 1000 * 1000;

void AppendVisible(std::string& out, uint8_t code, bool codePage437) {
  // Adding 64 gives the caret form: line feed, 10, becomes ^J and escape, 27, becomes ^[. The test
  // comes before the conversion, so control bytes are shown this way in both modes.
  if (code < 32 || code == 127) {
    out += '^';
    out += static_cast<char>(code == 127 ? '?' : code + 64);
  } else if (codePage437) {
    out += EncodeUtf8(Cp437ToUnicode(code));
  } else {
    out += static_cast<char>(code);
  }
}

std::string Visible(const std::string& text, bool codePage437) {
  std::string out;
  for (char c : text) AppendVisible(out, static_cast<uint8_t>(c), codePage437);
  return out;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The sysop's log file, open for appending: a plain file of this user (made 0640 when it is not
// there). Another user may own the folder, or put something in place of the log: a link is not
// followed, and the open of a pipe never waits for a reader; what was opened is looked at on the
// descriptor. -1 with why otherwise.
int OpenLogFile(const std::string& path, std::string& why) {
  int fd = open(path.c_str(),
                O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                0640);
  if (fd < 0) {
    int error = errno;
    why = error == ELOOP   ? "cannot open: a symbolic link, not followed"
          : error == ENXIO ? "cannot open: not a plain file (a pipe or socket)"
                           : std::string("cannot open: ") + std::strerror(error);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    why = std::string("cannot open: ") + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a plain file";
  } else if (st.st_uid != geteuid()) {
    why = "owned by another user (uid " + std::to_string(st.st_uid) + "), not the door's";
  } else if (st.st_nlink != 1) {
    why = "a file with another name (a hard link), not the door's own";
  } else {
    // Writes to a plain file never wait for a reader: the flag is no longer needed.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  close(fd);
  return -1;
}

}  // namespace

bool ParseSysopLogSetting(const std::string& value, SysopLogSetting& setting, std::string& why) {
  // Reset first, so a refused value leaves the defaults, and plain syslog needs nothing more than
  // the return.
  setting = SysopLogSetting{};
  if (value.empty() || strcasecmp(value.c_str(), "syslog") == 0) return true;
  if (strcasecmp(value.c_str(), "stderr") == 0) {
    setting.kind = SysopLogSetting::Kind::Stderr;
    return true;
  }
  if (strcasecmp(value.c_str(), "none") == 0) {
    setting.kind = SysopLogSetting::Kind::None;
    return true;
  }
  // A prefix with nothing after it is refused: "syslog:" alone is 7 characters long and falls
  // through to the error. The kind is already Syslog from the reset.
  if (StartsWith(value, "syslog:") && value.size() > 7) {
    setting.path = value.substr(7);
    return true;
  }
  if (StartsWith(value, "file:") && value.size() > 5) {
    setting.kind = SysopLogSetting::Kind::File;
    setting.path = value.substr(5);
    return true;
  }
  why = "must be syslog, syslog:SOCKET, file:PATH, stderr or none";
  return false;
}

std::string SysopLogLine(const SysopEvent& event) {
  std::string line = event.nodeNumber > 0 ? "node " + std::to_string(event.nodeNumber)
                                          : "node \"" + Visible(event.node, false) + "\"";
  if (!event.caller.empty()) line += ", caller \"" + Visible(event.caller, true) + "\"";
  return line + ": " + Visible(event.text, true);
}

std::string SyslogDatagram(const SysopEvent& event, time_t when, long pid) {
  int severity = event.kind == SysopEvent::Kind::Event ? kSeverityInfo : kSeverityError;
  tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  // RFC 3164's TIMESTAMP: the day of the month is padded with a blank, not a zero.
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  char head[96];
  // The priority is facility times 8 plus severity: 1 * 8 + 6 = 14 for an ordinary event, 1 * 8 +
  // 3 = 11 for any other kind.
  std::snprintf(head, sizeof head, "<%d>%s %s[%ld]: ", kFacilityUser * 8 + severity, stamp, kIdent,
                pid);
  return head + SysopLogLine(event);
}

std::shared_ptr<SysopLog> SysopLog::FromEnvironment(std::string& why) {
  const char* value = std::getenv("TOLLBELL_LOG");
  // An unset variable and an empty one both select the default.
  std::string text = value == nullptr ? "" : value;
  SysopLogSetting setting;
  std::string parseWhy;
  if (!ParseSysopLogSetting(text, setting, parseWhy)) {
    why = "TOLLBELL_LOG " + parseWhy + ", not \"" + text + "\"";
    return nullptr;
  }
  std::string openWhy;
  std::shared_ptr<SysopLog> log = Open(setting, openWhy);
  if (!log) why = "TOLLBELL_LOG=" + text + ": " + openWhy;
  return log;
}

std::shared_ptr<SysopLog> SysopLog::Open(const SysopLogSetting& setting, std::string& why) {
  std::shared_ptr<SysopLog> log(new SysopLog(setting));
  if (setting.kind == SysopLogSetting::Kind::Stderr) NoteLogOnStandardError();
  if (setting.kind == SysopLogSetting::Kind::File) {
    log->fd_ = OpenLogFile(setting.path, why);
    if (log->fd_ < 0) return nullptr;
  } else if (setting.kind == SysopLogSetting::Kind::Syslog) {
    // A host with no syslog daemon at /dev/log loses the lines, as syslog(3) does, and the
    // sysop is told once; a socket the sysop named must be there.
    if (!log->ConnectSyslog()) {
      std::string reason = std::strerror(errno);
      if (!setting.path.empty()) {
        why = "cannot reach the syslog socket: " + reason + "; " + kFileWayOut;
        return nullptr;
      }
      SaySysopLine(std::string("the sysop's log goes nowhere: no syslog daemon at ") +
                   kSystemLogSocket + " (" + reason + "); " + kFileWayOut);
    }
  }
  return log;
}

SysopLog::SysopLog(SysopLogSetting setting) : setting_(std::move(setting)), pid_(long{getpid()}) {}

int64_t SysopLog::NowMicros() const {
  if (clock_ != nullptr) return clock_();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

SysopLog::~SysopLog() {
  if (fd_ >= 0) close(fd_);
}

bool SysopLog::ConnectSyslog() {
  if (fd_ >= 0) close(fd_);
  // The two arms differ in type, so the result is a temporary string, which the reference keeps
  // alive to the end of the function.
  const std::string& path = setting_.path.empty() ? kSystemLogSocket : setting_.path;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An equal length is refused too, which leaves at least one zero byte of the cleared address as
  // terminator.
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    fd_ = -1;
    return false;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // close and the clock may change errno, and Open builds its message from it, so it is put back
    // before returning.
    int saved = errno;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    connectFailed_ = true;
    failedConnectMicros_ = NowMicros();
    errno = saved;
    return false;
  }
  connectFailed_ = false;
  return true;
}

void SysopLog::Write(const SysopEvent& event) {
  switch (setting_.kind) {
    case SysopLogSetting::Kind::None:
      return;
    case SysopLogSetting::Kind::Syslog:
      SendToSyslog(event);
      return;
    case SysopLogSetting::Kind::Stderr: {
      // Never onto the caller's connection.
      if (StandardErrorIsCallerLine()) return;
      std::string line = std::string(kIdent) + ": " + SysopLogLine(event) + "\n";
      WriteStandardError(line.data(), line.size());
      return;
    }
    case SysopLogSetting::Kind::File: {
      time_t now = time(nullptr);
      tm local{};
      localtime_r(&now, &local);
      char stamp[40];
      std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
      char head[96];
      std::snprintf(head, sizeof head, "%s %s[%ld]: ", stamp, kIdent, pid_);
      AppendToFile(head + SysopLogLine(event) + "\n");
      return;
    }
  }
}

void SysopLog::WriteHostFailure(const std::string& line, int exitCode) {
  SysopEvent event{NodeNameFromSettings(ProcessEnvironment()), "", line, SysopEvent::Kind::Problem};
  Write(event);
  // The same event is used again: the failure went out as a problem, and the end of the run
  // follows as an ordinary event.
  event.text = "end: set-up failure, exit code " + std::to_string(exitCode);
  event.kind = SysopEvent::Kind::Event;
  Write(event);
}

void SysopLog::AppendToFile(const std::string& line) {
  if (fd_ < 0) return;
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = kWholeFile;
  bool locked = false;
  for (int attempt = 0; attempt < kLockTries; ++attempt) {
    if (fcntl(fd_, F_OFD_SETLK, &region) == 0) {
      locked = true;
      break;
    }
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) break;
    // A reader's lock holds up no line: it keeps out no other writer.
    if (errno != EINTR && OnlyReadLocked(fd_, 0, kWholeFile)) break;
    timespec pause{0, kLockRetryNanos};
    nanosleep(&pause, nullptr);
  }
  // One write with O_APPEND: the line goes in whole at the end even where the lock was not had.
  WriteFully(fd_, line.data(), line.size());
  if (locked) {
    region.l_type = F_UNLCK;
    fcntl(fd_, F_OFD_SETLK, &region);
  }
}

void SysopLog::SendToSyslog(const SysopEvent& event) {
  // Within a second of a failed connect the event is dropped before its message is built. A failed
  // send does not set connectFailed_, so the reconnect below is not held back by this test.
  if (fd_ < 0 && connectFailed_ && NowMicros() - failedConnectMicros_ < kReconnectIntervalMicros) {
    return;  // no daemon a moment ago
  }
  std::string message = SyslogDatagram(event, time(nullptr), pid_);
  // The second round serves either a shortened message or a fresh connection; after it the event
  // is given up.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (fd_ < 0 && !ConnectSyslog()) return;
    if (send(fd_, message.data(), message.size(), MSG_NOSIGNAL) >= 0) return;
    if (errno == EMSGSIZE) {
      message.resize(1024);  // RFC 3164's limit
      continue;
    }
    // The daemon was restarted (its socket is new): connect again once.
    close(fd_);
    // With -1 here the next round, or the next event, connects again.
    fd_ = -1;
  }
}

}  // namespace pc
