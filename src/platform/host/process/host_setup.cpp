/*
 * Gathers this process's arguments, environment and current directory and passes them, with
 * OpenHostLine as the line opener, to the SetupFromSettings overload that takes one.
 */
#include "platform/host/process/host_setup.h"

#include <unistd.h>  // environ: the process environment is copied whole

#include <filesystem>
#include <system_error>

#include "platform/host/line/line_factory.h"

namespace fs = std::filesystem;

namespace pc {

SetupResult SetupFromSettings(const std::vector<std::string>& commandLine,
                              const Environment& environment, const std::string& currentDirectory) {
  return SetupFromSettings(commandLine, environment, currentDirectory, OpenHostLine);
}

Environment ProcessEnvironment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string text = *entry;
    // Only the first '=' splits, so A=b=c becomes A and b=c; an entry without one is skipped.
    size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    environment.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
  return environment;
}

SetupResult SetupFromEnvironment(int argc, char** argv) {
  std::vector<std::string> commandLine(argv, argv + argc);
  Environment environment = ProcessEnvironment();
  std::error_code ec;
  // With ec given, a failed lookup yields an empty string instead of an exception.
  std::string currentDirectory = fs::current_path(ec).string();
  return SetupFromSettings(commandLine, environment, currentDirectory);
}

}  // namespace pc
