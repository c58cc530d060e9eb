// A simulated PC for a test: a temporary directory as drive C:, a simulated host with a virtual
// clock and scripted keyboard, optionally a scripted serial line on one COM port. The machine is
// installed while the object lives.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/sim/sim_host.h"
#include "support/temp_dir.h"

namespace tbtest {

struct SimPcOptions {
  pc::sim::DateTime start;
  int64_t limitMicros = int64_t{4} * 3600 * 1000000;  // virtual time before SimTimeout
  int linePort = 0;  // 1-4: a SimLine on that COM port; 0: nothing attached anywhere
  // 0 or more: the SimLine is on no port at start; the program attaches it through the line
  // attach service by this handle, as a telnet socket (any other handle is refused). Takes
  // the place of linePort.
  int lineHandle = -1;
  std::vector<std::string> commandLine = {"C:\\TOLLBELL.EXE"};
  std::vector<std::pair<std::string, std::string>> environment;
  pc::MultitaskerHost multitasker = pc::MultitaskerPreset("none");
  bool monochrome = false;
  std::vector<pc::DriveMapping> moreDrives;  // drives besides C:
};

class SimPc {
 public:
  explicit SimPc(SimPcOptions options = {});
  ~SimPc();
  SimPc(const SimPc&) = delete;
  SimPc& operator=(const SimPc&) = delete;

  pc::sim::SimHost& host() { return host_; }
  pc::sim::SimLine& line();  // the scripted line; the test fails when there is none
  bool HasLine() const { return line_ != nullptr; }
  const TempDir& drive() const { return drive_; }  // drive C:
  std::string HostPath(const std::string& relative) const { return drive_ / relative; }
  // The program's private folder (journals and lock files), its own drive on the PC.
  const TempDir& privateFolder() const { return private_; }

  // The local screen; columns 1-80, rows 1-25.
  uint8_t CharAt(int column, int row) const;
  uint8_t AttrAt(int column, int row) const;
  std::string RowText(int row) const;  // all 80 characters
  int CursorColumn() const;            // 1-based, from the BIOS data area
  int CursorRow() const;
  const std::vector<pc::sim::Tone>& Tones() const { return host_.Tones(); }
  int64_t ElapsedMicros() const { return host_.ElapsedMicros(); }

 private:
  TempDir drive_;
  TempDir private_;
  pc::sim::SimHost host_;
  pc::sim::SimLine* line_ = nullptr;  // owned by the machine
  // The line waiting to be attached by its handle (lineHandle), then empty.
  std::shared_ptr<std::unique_ptr<pc::sim::SimLine>> unattached_;
  uint16_t videoSegment_;
};

// Runs body as the program on the installed machine: exit handlers, the run-time error line,
// and the exit code it ends with.
int RunAsProgram(const std::function<void()>& body);

}  // namespace tbtest
