// A fresh door for each test: every module's state instance back to its start value.
#pragma once

namespace tbtest {

// Resets the state of every door, console and application module. The simulated machine is
// fresh by itself (each test installs a new one).
void FreshDoor();

}  // namespace tbtest
