/*
 * Renders byte streams by handing them as files to a Python script and splitting what it prints
 * into screens. Each stream becomes one argument, in order, so screen i belongs to stream i. The
 * files live in a temporary directory that must last until the script has ended.
 */
#include "support/vt_terminal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "support/temp_dir.h"

namespace tbtest {

std::vector<std::vector<std::string>> VtScreens(const std::vector<std::string>& streams,
                                                const VtOptions& options) {
  TempDir dir;
  std::string command = std::string("/usr/bin/python3 ") + TOLLBELL_TEST_SOURCE_DIR +
                        "/support/vt_screen.py";
  if (options.utf8) command += " --utf8";
  if (options.afterConnect) command += " --after-connect";
  for (size_t i = 0; i < streams.size(); ++i) {
    std::string name = dir / ("stream" + std::to_string(i));
    WriteFile(name, streams[i]);
    command += " '" + name + "'";
  }
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // The output is read to its end before this wait, as a script blocked on a full pipe would not
  // exit.
  int status = pclose(pipe);
  if (status != 0) {
    ADD_FAILURE() << command << " failed (" << status << "): " << output;
    return {};
  }
  // One screen is open from the start and each "--" opens another: two screens, each followed by
  // "--", leave three entries, the last of them empty.
  std::vector<std::vector<std::string>> screens(1);
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "--") {
      screens.emplace_back();
    } else {
      screens.back().push_back(line);
    }
  }
  screens.pop_back();  // after the last "--"
  if (screens.size() != streams.size()) {
    ADD_FAILURE() << "the renderer gave " << screens.size() << " screens for " << streams.size();
    return {};
  }
  return screens;
}

}  // namespace tbtest
