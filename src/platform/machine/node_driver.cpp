/*
 * Hands the program's node calls straight to the host. Each function keeps one order: Enter for
 * clock, input and interrupts that are due, then the call log, then the host, then Deliver, so
 * that an interrupt pending by then reaches its handler before the program goes on, provided the
 * interrupt flag is set.
 */
#include "platform/core/node_driver.h"

#include "platform/machine/machine_internal.h"

namespace pc::node {

namespace {

// Logged under int 2Fh, although these functions never go through MultiplexCall.
void Logged(Machine& m, uint16_t function) {
  if (m.callLogging) m.callLog.push_back({0x2F, function});
}

}  // namespace

void SetActivity(Activity activity, const std::string& caller) {
  Machine& m = TheMachine();
  m.Enter();
  Logged(m, kSetActivity);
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

void LogEvent(const std::string& event) {
  Machine& m = TheMachine();
  m.Enter();
  Logged(m, kLogEvent);
  m.host.SysopLog(event);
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
