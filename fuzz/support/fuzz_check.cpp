/*
 * Gives a target its simulated PC and turns bad outcomes into crashes. A FuzzPc resets the door
 * and installs the machine, which must be in place before RunWithoutRunTimeError runs door code on
 * it. Fail aborts the process, so nothing after a failed check runs.
 */
#include "support/fuzz_check.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/machine/machine.h"
#include "platform/core/program.h"
#include "platform/sim/sim_host.h"
#include "support/fresh_door.h"

namespace tbfuzz {

void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Stops one short of maxParts so that the last part keeps any further separators: "a,b,c" cut at
// "," with maxParts 2 gives "a" and "b,c". Empty input gives one empty part.
std::vector<std::string> SplitInput(std::string_view input, std::string_view separator,
                                    size_t maxParts) {
  std::vector<std::string> parts;
  while (parts.size() + 1 < maxParts) {
    size_t at = input.find(separator);
    if (at == std::string_view::npos) break;
    parts.emplace_back(input.substr(0, at));
    input.remove_prefix(at + separator.size());
  }
  parts.emplace_back(input);
  return parts;
}

FuzzPc::FuzzPc(std::vector<std::string> commandLine)
    : host_(pc::sim::DateTime{}, int64_t{10} * 60 * 1000000) {
  tbtest::FreshDoor();
  pc::MachineSetup setup;
  setup.commandLine = std::move(commandLine);
  setup.drives.push_back(pc::DriveMapping{'C', drive_.path()});
  setup.currentDrive = 'C';
  setup.multitasker = pc::MultitaskerPreset("none");
  for (std::unique_ptr<pc::LineBackend>& line : setup.lines) {
    line = std::make_unique<pc::sim::SimLine>(host_);
  }
  pc::InstallMachine(host_, std::move(setup));
}

FuzzPc::~FuzzPc() {
  // Runs before the members are destroyed, while the host and the drive folder still exist.
  pc::RemoveMachine();
}

int RunWithoutRunTimeError(const std::function<void()>& body) {
  int code = 0;
  try {
    code = pc::RunProgram(body);
  } catch (const pc::sim::SimTimeout&) {
    Fail("the program waited for ever");
  }
  if (std::optional<pc::ErrorAddress> at = pc::GetErrorAddr()) {
    Fail("run-time error " + std::to_string(code));
  }
  return code;
}

}  // namespace tbfuzz
