// The set-up failure report, on the local console only: no caller is set up yet.
#include "door/setup/setup_failure.h"

#include "console/console.h"
#include "door/core/sysop_log.h"
#include "platform/core/program.h"

namespace door {

namespace {

constexpr uint8_t kBell = 7;

[[noreturn]] void Report(const std::string& line, int exitCode, void (*thenTell)()) {
  con::ConWrite(kBell);
  con::ConWrite(kBell);
  con::ConReportLine(line);
  LogSetupFailure(line);
  if (thenTell != nullptr) thenTell();
  NoteVisitEnd(VisitEnd::SetupFailure);
  pc::Halt(exitCode);
}

}  // namespace

[[noreturn]] void ReportSetupFailure(const std::string& line) {
  Report(line, kExitSetupFailure, nullptr);
}

[[noreturn]] void ReportSetupFailure(const std::string& line, int exitCode) {
  Report(line, exitCode, nullptr);
}

[[noreturn]] void ReportSetupFailure(const std::string& line, void (*thenTell)()) {
  Report(line, kExitSetupFailure, thenTell);
}

}  // namespace door
