// The DOS calls of dos.h on the installed machine's file system, environment and command line.
#include "platform/bios/video_bios.h"
#include "platform/core/cpu.h"
#include "platform/core/host.h"
#include "platform/core/machine_access.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_file_system_impl.h"

namespace pc::dos {

namespace {

DosFileSystem::Impl& Fs() {
  return MachineDos().impl();
}

// DOS hands a program one command tail; the run-time splits it at blanks. The host's words are
// joined into that tail first, so a host argument with a blank in it becomes two parameters.
std::vector<std::string> Parameters() {
  std::vector<std::string> words;
  const std::vector<std::string>& line = MachineSetupInfo().commandLine;
  for (size_t i = 1; i < line.size(); ++i) {
    for (std::string& word : SplitAtBlanks(line[i])) words.push_back(std::move(word));
  }
  return words;
}

}  // namespace

int Open(const std::string& path, OpenMode mode, uint16_t& handle) {
  return Fs().Open(path, mode, handle);
}
int Create(const std::string& path, uint16_t& handle) {
  return Fs().Create(path, handle);
}
int CreateNew(const std::string& path, uint16_t& handle) {
  return Fs().CreateNew(path, handle);
}
int Close(uint16_t handle) {
  return Fs().Close(handle);
}
int Read(uint16_t handle, void* buffer, uint16_t count, uint16_t& got) {
  return Fs().Read(handle, buffer, count, got);
}
int Write(uint16_t handle, const void* buffer, uint16_t count, uint16_t& written) {
  if (handle == kStdOutput || handle == kStdError) {
    // The standard devices are the console: the local screen by the video BIOS's teletype, or
    // the host's standard error where the PC has no local screen.
    const char* text = static_cast<const char*>(buffer);
    if (MachineHost().HasLocalScreen()) {
      for (uint16_t i = 0; i < count; ++i) VideoTeletype(static_cast<uint8_t>(text[i]));
    } else {
      MachineHost().StandardError(text, count);
    }
    written = count;
    return kOk;
  }
  return Fs().Write(handle, buffer, count, written);
}
int Seek(uint16_t handle, int32_t offset, SeekFrom from, uint32_t& position) {
  return Fs().Seek(handle, offset, from, position);
}
int Truncate(uint16_t handle) {
  return Fs().Truncate(handle);
}
int LockRegion(uint16_t handle, uint32_t offset, uint32_t length) {
  return Fs().LockRegion(handle, offset, length);
}
int UnlockRegion(uint16_t handle, uint32_t offset, uint32_t length) {
  return Fs().UnlockRegion(handle, offset, length);
}
std::string HostErrorDetail() {
  return Fs().lastErrorDetail;
}

void BeginCriticalSection() {
  Regs regs;
  regs.ax = 0x8000;
  Intr(0x2A, regs);
}

void EndCriticalSection() {
  Regs regs;
  regs.ax = 0x8100;
  Intr(0x2A, regs);
}

int Delete(const std::string& path) {
  return Fs().Delete(path);
}
int GetAttributes(const std::string& path, uint8_t& attributes) {
  return Fs().GetAttributes(path, attributes);
}
int SetAttributes(const std::string& path, uint8_t attributes) {
  return Fs().SetAttributes(path, attributes);
}
int FindFirst(const std::string& path, uint8_t attributeMask, FindResult& found) {
  return Fs().FindFirst(path, attributeMask, found);
}
int GetCurrentDirectory(uint8_t drive, std::string& directory) {
  return Fs().GetCurrentDirectory(drive, directory);
}
int ChangeDirectory(const std::string& path) {
  return Fs().ChangeDirectory(path);
}

int Exec(const std::string& program, const std::string& commandTail) {
  return Fs().Exec(MachineHost(), program, commandTail, MachineSetupInfo().environment);
}

// DOS keeps names in capitals; an exact spelling is taken first, then any letter case.
std::string GetEnv(const std::string& name) {
  const auto& environment = MachineSetupInfo().environment;
  for (const auto& [key, value] : environment) {
    if (key == name) return value;
  }
  for (const auto& [key, value] : environment) {
    if (dospath::SameNameIgnoringCase(key, name)) return value;
  }
  return "";
}

int ParamCount() {
  return static_cast<int>(Parameters().size());
}

std::string ParamStr(int index) {
  if (index == 0) {
    const auto& line = MachineSetupInfo().commandLine;
    return line.empty() ? "" : line.front();
  }
  std::vector<std::string> words = Parameters();
  if (index < 0 || index > static_cast<int>(words.size())) return "";
  return words[index - 1];
}

}  // namespace pc::dos
