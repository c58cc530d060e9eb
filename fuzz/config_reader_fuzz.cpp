// The configuration file as the fuzzer writes it, with a good DOOR.SYS in C:\DROP for a
// configuration that gets that far: start-up and the pager's reads of lines 3 and 6 to 10.
#include <cstddef>
#include <cstdint>

#include "support/fuzz_check.h"
#include "support/setup_fixtures.h"
#include "support/startup_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string kDoorSys = tbtest::DosLines(tbtest::DoorSysLines());
  tbfuzz::RunStartupAndCheck(tbfuzz::Bytes(data, size), {{"DOOR.SYS", kDoorSys}});
  return 0;
}
