// The sysop's log (TOLLBELL_LOG): one line per event, naming the node and the caller, written
// to syslog (ident tollbell, facility user), appended to a file of the sysop's, written to
// standard error, or dropped.
#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "platform/core/host.h"

namespace pc {

struct SysopLogSetting {
  enum class Kind { Syslog, File, Stderr, None } kind = Kind::Syslog;
  // Syslog: the daemon's datagram socket (empty: /dev/log, and no daemon there is no error);
  // File: the file appended to.
  std::string path;
};

// Parses a TOLLBELL_LOG value ("" is the default, syslog): syslog, syslog:SOCKET, file:PATH,
// stderr, none. False and why for anything else.
bool ParseSysopLogSetting(const std::string& value, SysopLogSetting& setting, std::string& why);

// The event as one line of UTF-8: node "NODE", caller "NAME": TEXT (no caller part when no
// caller is known yet; node N for the drop file's node number). The code page 437 texts are turned
// into UTF-8; control bytes (line ends included) are shown as ^X, DEL as ^?, so the line stays one
// line and shows what was there.
std::string SysopLogLine(const SysopEvent& event);

// An RFC 3164 message as a local syslog daemon takes it: <PRI>Mmm dd hh:mm:ss tollbell[PID]: LINE
// with facility user and severity err for problems, info otherwise.
std::string SyslogDatagram(const SysopEvent& event, time_t when, long pid);

class SysopLog {
 public:
  // With no syslog daemon to take the lines, it is looked for again at most this often: every
  // event would try otherwise. Lines in between are lost, as they are while it is away.
  static constexpr int64_t kReconnectIntervalMicros = 1000 * 1000;

  // Opens the log once (the file with O_APPEND, never through a symbolic link; the syslog
  // socket). Null with why when an explicitly named file or socket cannot be opened.
  static std::shared_ptr<SysopLog> Open(const SysopLogSetting& setting, std::string& why);
  // TOLLBELL_LOG of this process.
  static std::shared_ptr<SysopLog> FromEnvironment(std::string& why);
  ~SysopLog();
  SysopLog(const SysopLog&) = delete;
  SysopLog& operator=(const SysopLog&) = delete;

  void Write(const SysopEvent& event);
  // A failure of the host before the program ran (a bad setting, a line that cannot be had),
  // with the end it makes, for the node the environment names.
  void WriteHostFailure(const std::string& line, int exitCode);
  SysopLogSetting::Kind Kind() const { return setting_.kind; }

  // The clock that spaces the looks for a missing daemon: the host's monotonic one unless
  // another is given (a test's, which moves only when the test moves it).
  using Clock = int64_t (*)();
  void UseClock(Clock clock) { clock_ = clock; }

 private:
  explicit SysopLog(SysopLogSetting setting);
  int64_t NowMicros() const;
  bool ConnectSyslog();
  void AppendToFile(const std::string& line);
  void SendToSyslog(const SysopEvent& event);

  SysopLogSetting setting_;
  int fd_ = -1;
  long pid_;  // this process's, for the syslog lines: the log is not used across a fork
  Clock clock_ = nullptr;
  bool connectFailed_ = false;       // the last look for the daemon found none ...
  int64_t failedConnectMicros_ = 0;  // ... at this time
};

}  // namespace pc
