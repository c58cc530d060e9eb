// A fresh door for each test: every module's state instance back to its start value.
#pragma once

namespace tbtest {

// Puts the state of every door, console and application module back to its start value: each
// registers itself with the program's data (pc::InitialData). The simulated machine is fresh by
// itself (each test installs a new one).
void FreshDoor();

}  // namespace tbtest
