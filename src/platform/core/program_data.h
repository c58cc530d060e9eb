// The program's initialised data, as the loader lays out a DOS program's data segment: each
// module's state instance registers itself with its start value, and a fresh start of the
// program (a test's new door) puts every registered instance back. Nobody keeps a list.
#pragma once
#include <functional>

namespace pc {

void RegisterProgramData(std::function<void()> reset);
// Every registered state instance back to its start value.
void ResetProgramData();

// Defined beside a module's state instance, after it:
//   ConsoleState gConsole;
//   const pc::InitialData kConsoleData(gConsole);
class InitialData {
 public:
  template <typename State>
  explicit InitialData(State& state) {
    RegisterProgramData([&state] { state = State{}; });
  }
};

}  // namespace pc
