// The end of a start-up that cannot go on: a bad command line, configuration or drop file.
#pragma once
#include <string>

namespace door {

// The exit code of a start-up that could not go on, so that a BBS or a service manager sees
// the failure (one code for every set-up failure the door reports with a line).
constexpr int kExitSetupFailure = 78;

// Two bells, the line, a line end on the local console, the line in the sysop's log (and on
// the sysop's terminal after the end); then the program ends with kExitSetupFailure.
[[noreturn]] void ReportSetupFailure(const std::string& line);
// The same, ending with exitCode: for a failure the BBS must notice (a caller it handed over
// that the door cannot reach).
[[noreturn]] void ReportSetupFailure(const std::string& line, int exitCode);
// The same, and then thenTell tells the sysop more, after the line and before the end.
[[noreturn]] void ReportSetupFailure(const std::string& line, void (*thenTell)());

}  // namespace door
