/*
 * Carries the program's node-driver requests to the host and the sysop log. Each request runs
 * between the machine's Enter and Deliver, and Logged records its function number under 2Fh while
 * call logging is on. Activity reports and logged events leave their caller in nodeCaller, and an
 * event given without a caller goes out under the name left there.
 */
#include "platform/core/node_driver.h"

#include "platform/core/machine_access.h"
#include "platform/dos/dos_file_system_impl.h"
#include "platform/machine/host_file_names.h"
#include "platform/machine/machine_internal.h"

namespace pc::node {

namespace {

void Logged(Machine& m, uint16_t function) {
  if (m.callLogging) m.callLog.push_back({0x2F, function});
}

}  // namespace

void SetActivity(Activity activity, const std::string& caller) {
  Machine& m = TheMachine();
  m.Enter();
  Logged(m, kSetActivity);
  m.nodeCaller = caller;
  m.host.ReportNode(static_cast<NodeActivity>(activity), caller);
  m.Deliver();
}

void AnnouncePage(const std::string& caller, const std::string& bbs, bool priority) {
  Machine& m = TheMachine();
  m.Enter();
  Logged(m, kAnnouncePage);
  PageNotice notice;
  notice.caller = caller;
  notice.bbs = bbs;
  notice.node = m.setup.nodeName;
  notice.priority = priority;
  m.host.AnnouncePage(notice);
  m.Deliver();
}

void SetNodeNumber(int number) {
  Machine& m = TheMachine();
  m.Enter();
  Logged(m, kSetNodeNumber);
  m.host.NameNode(number);
  m.Deliver();
}

std::string LineName(int port) {
  Machine& m = TheMachine();
  m.Enter();
  Logged(m, kLineName);
  // Ports count from 1: port 4 reads lineNames[3], while 0 or 5 gives an empty name.
  std::string name = port >= 1 && port <= 4 ? m.setup.lineNames[port - 1] : std::string();
  m.Deliver();
  return name;
}

void LogFileFailure(const std::string& caller) {
  Machine& m = TheMachine();
  m.Enter();
  Logged(m, kLogFileFailure);
  DosFileSystem::Impl& dos = m.dos.impl();
  // The flag keeps one failure from being logged twice; nodeCaller changes only when a line is
  // written.
  if (!dos.lastFailure.empty() && !dos.lastFailureLogged) {
    m.nodeCaller = caller;
    dos.lastFailureLogged = true;
    MachineSysopLog("file error: " + dos.lastFailure, LogKind::Problem);
  }
  m.Deliver();
}

void ExplainFileNaming(const std::string& name) {
  Machine& m = TheMachine();
  m.Enter();
  Logged(m, kExplainFileNaming);
  std::string hint = FileNamingHint(m.setup.drives, name);
  MachineSysopLog(hint, LogKind::Problem);
  std::string line = "tollbell: " + hint + "\n";
  m.host.StandardError(line.data(), int(line.size()));
  m.Deliver();
}

void LogEvent(const std::string& event) {
  Machine& m = TheMachine();
  // The overload does Enter and Logged, so doing them here too would record the call twice. Its
  // caller is then nodeCaller itself, and the assignment there changes nothing.
  LogEvent(event, m.nodeCaller, LogKind::Event);
}

void LogEvent(const std::string& event, const std::string& caller, LogKind kind) {
  Machine& m = TheMachine();
  m.Enter();
  Logged(m, kLogEvent);
  m.nodeCaller = caller;
  MachineSysopLog(event, kind);
  m.Deliver();
}

void CallerGone() {
  Machine& m = TheMachine();
  m.Enter();
  Logged(m, kCallerGone);
  m.host.ReportCallerGone();
  m.Deliver();
}

}  // namespace pc::node
