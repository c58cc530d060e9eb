// The DOS calls of dos.h on the installed machine's file system, environment and command line.
#include <cerrno>
#include <cstring>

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

// A failed file call, for the sysop: what was done to which file (its DOS path and the host path
// it stands for) and why, in the host's words where the host refused it. It becomes the last
// failure the run-time error report names; a refusal or a device error is logged at once, while
// a name that is not there (what a program looks for to see whether a file exists) is not.
int Noted(int error, int hostErrno, const char* operation, const std::string& dosPath,
          const std::string& hostPath) {
  if (error == kOk) return error;
  // The host's reason is the one that gave this error; a refusal by a DOS rule (a read-only
  // file, a name not there) has only the DOS words.
  if (DosErrorForHost(hostErrno, true) != error && DosErrorForHost(hostErrno, false) != error) {
    hostErrno = 0;
  }
  std::string text = std::string(operation) + " " + dospath::CutAtNul(dosPath);
  if (!hostPath.empty()) text += " (" + hostPath + ")";
  text += ": " + (hostErrno != 0 ? std::string(std::strerror(hostErrno)) : DosErrorText(error));
  Fs().lastFailure = text;
  Fs().lastFailureError = error;
  bool quiet = error == kFileNotFound || error == kPathNotFound || error == kNoMoreFiles ||
               error == kFileExists || error == kLockViolation;
  Fs().lastFailureLogged = !quiet;
  if (!quiet) MachineSysopLog("file error: " + text, SysopEvent::Kind::Problem);
  return error;
}

// For a call on a path: the host path is looked up again only to name it.
int NotedPath(int error, const char* operation, const std::string& path) {
  int hostErrno = errno;
  if (error == kOk) return error;
  dospath::Resolved r;
  std::string hostPath = Fs().Resolve(path, r) == kOk ? r.hostPath : std::string();
  return Noted(error, hostErrno, operation, path, hostPath);
}

int NotedHandle(int error, const char* operation, uint16_t handle) {
  int hostErrno = errno;
  if (error == kOk || handle >= DosFileSystem::Impl::kHandleCount) return error;
  return Noted(error, hostErrno, operation, Fs().dosName[handle], Fs().hostPath[handle]);
}

void NameHandle(int error, const std::string& path, uint16_t handle) {
  if (error != kOk || handle >= DosFileSystem::Impl::kHandleCount) return;
  Fs().dosName[handle] = dospath::CutAtNul(path);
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
  errno = 0;
  int error = Fs().Open(path, mode, handle);
  NameHandle(error, path, handle);
  return NotedPath(error, mode == OpenMode::Read ? "open for reading" : "open", path);
}
int Create(const std::string& path, uint16_t& handle) {
  errno = 0;
  int error = Fs().Create(path, handle);
  NameHandle(error, path, handle);
  return NotedPath(error, "create", path);
}
int CreateNew(const std::string& path, uint16_t& handle) {
  errno = 0;
  int error = Fs().CreateNew(path, handle);
  NameHandle(error, path, handle);
  return NotedPath(error, "create", path);
}
int Close(uint16_t handle) {
  errno = 0;
  int error = Fs().Close(handle);
  return NotedHandle(error, "close", handle);
}
int Read(uint16_t handle, void* buffer, uint16_t count, uint16_t& got) {
  errno = 0;
  return NotedHandle(Fs().Read(handle, buffer, count, got), "read", handle);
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
  errno = 0;
  int error = Fs().Write(handle, buffer, count, written);
  if (error == kOk && written < count && handle < DosFileSystem::Impl::kHandleCount) {
    // A full disk is no error to DOS, but the program will report the short write.
    Noted(kDiskWriteError, errno, "write", Fs().dosName[handle], Fs().hostPath[handle]);
    return error;
  }
  return NotedHandle(error, "write", handle);
}
int Seek(uint16_t handle, int32_t offset, SeekFrom from, uint32_t& position) {
  return Fs().Seek(handle, offset, from, position);
}
int Truncate(uint16_t handle) {
  errno = 0;
  return NotedHandle(Fs().Truncate(handle), "truncate", handle);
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

int PrivateFileFor(uint16_t handle, const std::string& extension, std::string& path) {
  return Fs().PrivateFileFor(handle, extension, path);
}
int GetFileTrust(uint16_t handle, FileTrust& trust) {
  errno = 0;
  return NotedHandle(Fs().GetFileTrust(handle, trust), "look at", handle);
}

int Delete(const std::string& path) {
  errno = 0;
  return NotedPath(Fs().Delete(path), "delete", path);
}
int GetAttributes(const std::string& path, uint8_t& attributes) {
  return Fs().GetAttributes(path, attributes);
}
int SetAttributes(const std::string& path, uint8_t attributes) {
  errno = 0;
  return NotedPath(Fs().SetAttributes(path, attributes), "set attributes of", path);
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
