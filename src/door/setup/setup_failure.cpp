// The set-up failure report, on the local console only: no caller is set up yet.
#include "door/setup/setup_failure.h"

#include "console/console.h"
#include "door/core/sysop_log.h"
#include "platform/core/program.h"

namespace door {

namespace {

constexpr uint8_t kBell = 7;

}  // namespace

[[noreturn]] void ReportSetupFailure(const std::string& line) {
  ReportSetupFailure(line, kExitSetupFailure);
}

[[noreturn]] void ReportSetupFailure(const std::string& line, int exitCode) {
  con::ConWrite(kBell);
  con::ConWrite(kBell);
  con::ConReportLine(line);
  LogSetupFailure(line);
  NoteVisitEnd(VisitEnd::SetupFailure);
  pc::Halt(exitCode);
}

}  // namespace door
