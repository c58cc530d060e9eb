/*
 * The constructor turns a DoorRun into machine options and builds the simulated PC first, because
 * the host paths of the files it then writes come from that PC. Run joins the start-up and the
 * test's body into one function for RunProgram, which resets the module state before it and keeps
 * the exit code. The readers below then take their results from the screen cells, the files and
 * the line's sent bytes.
 */
#include "support/door_scenario.h"

#include "console/console.h"
#include "console/utility.h"
#include "door/startup/door_startup.h"
#include "support/fresh_door.h"
#include "support/temp_dir.h"

namespace tbtest {

namespace {

std::string WithLineEnds(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

SimPcOptions DoorScenario::OptionsFor(const DoorRun& run) {
  SimPcOptions options;
  options.start = run.start;
  options.linePort = run.linePort;
  options.lineHandle = run.lineHandle;
  options.commandLine = {"C:\\TOLLBELL.EXE"};
  options.commandLine.insert(options.commandLine.end(), run.args.begin(), run.args.end());
  options.environment = run.environment;
  options.moreDrives = run.moreDrives;
  options.multitasker = pc::MultitaskerPreset(run.multitasker);
  return options;
}

DoorScenario::DoorScenario(const DoorRun& run) : pc_(OptionsFor(run)) {
  if (!run.config.empty()) WriteFile(pc_.HostPath(kConfigName), WithLineEnds(run.config));
  MakeDirs(pc_.HostPath(kDropDir));
  for (const auto& [name, bytes] : run.dropFiles) {
    WriteFile(pc_.HostPath(std::string(kDropDir) + "/" + name), bytes);
  }
}

int DoorScenario::Run(const std::function<void()>& afterStartup) {
  return RunProgram([&afterStartup] {
    con::ConInit();
    con::UtilityStartup();
    door::DoorStartup();
    if (afterStartup) afterStartup();
  });
}

int DoorScenario::RunProgram(const std::function<void()>& body) {
  FreshDoor();
  exitCode_ = RunAsProgram(body);
  return *exitCode_;
}

std::string DoorScenario::Text(int column, int row, int length) const {
  std::string text;
  for (int i = 0; i < length; ++i) {
    // Counts cells from 0 across rows, so a text may run past column 80: column 79, row 1, length
    // 4 reads columns 79 and 80 of row 1, then 1 and 2 of row 2.
    int cell = (row - 1) * 80 + (column - 1) + i;
    text.push_back(static_cast<char>(pc_.CharAt(cell % 80 + 1, cell / 80 + 1)));
  }
  return text;
}

std::string DoorScenario::FileText(const std::string& relative) const {
  return ReadFile(pc_.HostPath(relative));
}

std::string WithoutColours(const std::string& bytes) {
  std::string plain;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = bytes.find_first_not_of("0123456789;", i + 2);
      // Anything but a closing m, or no closing byte at all, falls through and is copied from the
      // ESC on, so ESC[23;1H stays whole.
      if (end != std::string::npos && bytes[end] == 'm') {
        i = end + 1;
        continue;
      }
    }
    plain.push_back(bytes[i++]);
  }
  return plain;
}

int64_t DoorScenario::ReceivedAtMs(const std::string& text) {
  // Searches the raw bytes, so a colour sequence inside the text prevents a match. The index of a
  // sent byte is also the index of its time in microseconds.
  std::size_t at = line().Sent().find(text);
  if (at == std::string::npos) return -1;
  return line().SentTimes()[at] / 1000;
}

}  // namespace tbtest
