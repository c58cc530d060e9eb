// The door's events for the sysop's log, for the caller in the door record: what a visit did
// and how it ended. No event holds what the caller typed.
#pragma once
#include <cstdint>
#include <string>

namespace door {

// How the visit ended, as the end event names it.
enum class VisitEnd : uint8_t {
  Unknown,
  Quit,   // the caller's Q
  Sysop,  // the sysop's F9
  CarrierLost,
  TimeUsed,
  Inactivity,
  NoAnsi,  // the caller's terminal has no ANSI
  SetupFailure,
};

struct SysopLogState {
  VisitEnd End = VisitEnd::Unknown;
  bool PageOpen = false;  // a page ended on a key at the console: a chat now answers it
  std::string DropFile;   // the drop file's kind and DOS path, once the configuration named it
};
extern SysopLogState gSysopLog;

void LogVisitEvent(const std::string& event);
void LogVisitProblem(const std::string& event);
// A set-up failure: logged, and shown to the sysop once the door has ended.
void LogSetupFailure(const std::string& line);
// A page: its start, and its outcome once (a chat opened while it is open answers it).
void LogPageStarted(bool priority);
void LogPageOutcome(bool answered, const std::string& how);
// Says how the visit is ending; the exit handler logs it with the exit code.
void NoteVisitEnd(VisitEnd how);
// "end: Q, exit code 0"; a run-time error counts as "error" whatever was noted before.
std::string VisitEndEvent(int exitCode, bool runtimeError);

}  // namespace door
