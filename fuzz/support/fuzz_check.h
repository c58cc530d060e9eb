// What every fuzzing target shares: failing an input, cutting an input into parts, and running
// door code as the program on a fresh simulated PC (tests/support's SimPc) for each input, so
// that no input sees what an earlier one left and each finding replays on its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/sim_host.h"
#include "support/temp_dir.h"

namespace tbfuzz {

// Ends the run with the reason on standard error: the fuzzer keeps the input as a crash, and
// the corpus replay fails.
[[noreturn]] void Fail(const std::string& what);
inline void Check(bool holds, const std::string& what) {
  if (!holds) Fail(what);
}

// The fuzzer's bytes as a string of CP437 bytes, NULs included.
inline std::string Bytes(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// The input cut at each separator into at most maxParts parts (the last one takes the rest).
std::vector<std::string> SplitInput(std::string_view input, std::string_view separator,
                                    size_t maxParts);

// A simulated PC for one input, with every door module back at its start state: a scratch
// directory as drive C:, and a scripted line with carrier and CTS up on each of COM1-COM4, so
// that whatever port a drop file names, the door's bytes go out at once. The virtual clock
// allows ten minutes: reading and start-up take none, so a run that waits longer is stuck.
class FuzzPc {
 public:
  explicit FuzzPc(std::vector<std::string> commandLine = {"C:\\TOLLBELL.EXE"});
  ~FuzzPc();
  FuzzPc(const FuzzPc&) = delete;
  FuzzPc& operator=(const FuzzPc&) = delete;

  // Host path of a file below C:\ ('/' separators).
  std::string HostPath(const std::string& relative) const { return drive_ / relative; }

 private:
  tbtest::TempDir drive_;
  pc::sim::SimHost host_;
};

// Runs body as the program on the installed PC (exit handlers included) and gives its exit code. A run-time error
// or a wait that never ends fails the input: no input may bring the door to either.
int RunWithoutRunTimeError(const std::function<void()>& body);

}  // namespace tbfuzz
