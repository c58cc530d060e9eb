// The end of a start-up that cannot go on: a bad command line, configuration or drop file.
#pragma once
#include <string>

namespace door {

// Two bells, the line, a line end on the local console; then the program ends with code 0.
[[noreturn]] void ReportSetupFailure(const std::string& line);
// The same, ending with exitCode: for a failure the BBS must notice (a caller it handed over
// that the door cannot reach).
[[noreturn]] void ReportSetupFailure(const std::string& line, int exitCode);

}  // namespace door
