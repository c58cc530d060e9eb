// The emulated DOS's files and drives (platform-internal): the drive table that maps drive
// letters to host directories, the current drive and each drive's current directory, and the
// open file handles. The functions of dos.h act on the machine's instance.
#pragma once
#include <memory>
#include <vector>

#include "platform/core/cpu.h"
#include "platform/core/machine_setup.h"

namespace pc {

class DosFileSystem {
 public:
  // privateFolder: the host folder of the program's own (MachineSetup), "" for none.
  DosFileSystem(const std::vector<DriveMapping>& drives, char currentDrive,
                const std::string& privateFolder = "");
  ~DosFileSystem();
  DosFileSystem(const DosFileSystem&) = delete;
  DosFileSystem& operator=(const DosFileSystem&) = delete;

  // int 21h AH=19h (get current drive) and AH=0Eh (set current drive).
  void DriveCall(Regs& regs);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc
