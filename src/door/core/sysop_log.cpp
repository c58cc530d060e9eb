#include "door/core/sysop_log.h"

#include "door/core/door_info.h"
#include "platform/core/node_driver.h"
#include "platform/core/program_data.h"

namespace door {

SysopLogState gSysopLog;
const pc::InitialData kSysopLogData(gSysopLog);

void LogVisitEvent(const std::string& event) {
  pc::node::LogEvent(event, gDoor.UserName, pc::node::LogKind::Event);
}

void LogVisitProblem(const std::string& event) {
  pc::node::LogEvent(event, gDoor.UserName, pc::node::LogKind::Problem);
}

void LogSetupFailure(const std::string& line) {
  pc::node::LogEvent(line, gDoor.UserName, pc::node::LogKind::SetupFailure);
}

void LogPageStarted(bool priority) {
  gSysopLog.PageOpen = true;
  LogVisitEvent(priority ? "page started (a priority caller)" : "page started");
}

void LogPageOutcome(bool answered, const std::string& how) {
  if (!gSysopLog.PageOpen) return;
  gSysopLog.PageOpen = false;
  LogVisitEvent(std::string(answered ? "page answered" : "page not answered") +
                (how.empty() ? "" : " (" + how + ")"));
}

void NoteVisitEnd(VisitEnd how) {
  gSysopLog.End = how;
}

std::string VisitEndEvent(int exitCode, bool runtimeError) {
  const char* how = "unknown";
  switch (runtimeError ? VisitEnd::Unknown : gSysopLog.End) {
    case VisitEnd::Quit:
      how = "Q";
      break;
    case VisitEnd::Sysop:
      how = "F9";
      break;
    case VisitEnd::CarrierLost:
      how = "carrier lost";
      break;
    case VisitEnd::TimeUsed:
      how = "time used up";
      break;
    case VisitEnd::Inactivity:
      how = "inactivity";
      break;
    case VisitEnd::NoAnsi:
      how = "no ANSI";
      break;
    case VisitEnd::SetupFailure:
      how = "set-up failure";
      break;
    case VisitEnd::Unknown:
      how = runtimeError ? "error" : "unknown";
      break;
  }
  return std::string("end: ") + how + ", exit code " + std::to_string(exitCode);
}

}  // namespace door
