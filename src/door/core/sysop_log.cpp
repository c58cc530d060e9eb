/*
 * Hands the visit's events to the node driver's log, each with the caller's name as the door
 * record holds it at that moment. A page is logged as a pair, its start and one outcome, tied by
 * the open flag in the shared state. The end works in two steps: the cause is noted first and
 * turned into text later, once the exit code is known.
 */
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
  // An outcome with no page open is dropped, so a second report of the same page logs nothing.
  if (!gSysopLog.PageOpen) return;
  gSysopLog.PageOpen = false;
  LogVisitEvent(std::string(answered ? "page answered" : "page not answered") +
                (how.empty() ? "" : " (" + how + ")"));
}

void NoteVisitEnd(VisitEnd how) {
  gSysopLog.End = how;
}

std::string VisitEndEvent(int exitCode, bool runtimeError) {
  // In the order of VisitEnd.
  static const char* const kHow[] = {"unknown",      "Q",          "F9",      "carrier lost",
                                     "time used up", "inactivity", "no ANSI", "set-up failure"};
  // The enum value is the index, so a new VisitEnd needs its text at the same position.
  const char* how = runtimeError ? "error" : kHow[static_cast<int>(gSysopLog.End)];
  return std::string("end: ") + how + ", exit code " + std::to_string(exitCode);
}

}  // namespace door
