// The inside of the emulated DOS's file system (platform-internal): the drive table, current
// drive and directories, the handle table, and the operations behind dos.h. Tests may build a
// DosFileSystem of their own and call these directly.
#pragma once
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_file_system.h"
#include "platform/dos/dos_paths.h"
#include "platform/core/host.h"

namespace pc {

// Whether the host path names a symbolic link (for the sysop's account of a refusal only).
bool IsHostLink(const std::string& hostPath);

// DOS error numbers for host errno values: "writing" picks the fallback for the unexpected.
int DosErrorForHost(int hostErrno, bool writing);

// The words for a DOS error number ("access denied"); a number with no words gives "error N".
std::string DosErrorText(int error);

struct DosFileSystem::Impl {
  // As on DOS: 20 handles per program, 0-4 held by the standard devices (no files behind them
  // here, so file calls on them give "invalid handle").
  static constexpr int kHandleCount = 20;
  static constexpr int kFirstFileHandle = 5;

  dospath::DriveTable drives;
  int currentDrive = 2;                  // 0 = A:
  std::array<int, kHandleCount> hostFd;  // host descriptor of each handle, -1: free
  // What each open handle names, for the sysop's log: its DOS path (the host path is hostPath).
  std::array<std::string, kHandleCount> dosName;
  // The last file call that failed, as the sysop's log words it (empty: none yet), and its
  // DOS error.
  std::string lastFailure;
  int lastFailureError = 0;
  bool lastFailureLogged = false;  // it is in the sysop's log already
  std::array<std::string, kHandleCount> hostPath;  // the host file of each open handle
  std::array<bool, kHandleCount> regularFile{};    // the handle's file is a regular file
  // HostErrorDetail: host path and the host's error text (noted by const lookups as well).
  mutable std::string lastErrorDetail;
  int criticalSections = 0;  // open int 2Ah critical sections
  // The private folder's drive (0 = A:), -1 when the PC has none; then why says what was wrong
  // with the folder that was set.
  int privateDrive = -1;
  std::string privateFolder;  // its host path
  std::string privateWhy;
  // For each open handle: its folder lets users other than this one add names to it; the
  // descriptor of its lock file in the private folder (-1: none yet).
  std::array<bool, kHandleCount> inSharedFolder{};
  std::array<int, kHandleCount> ownLockFd;
  // A host descriptor held in reserve: when the process has used up its descriptors (the
  // sysop's console may take every one), a file the program opens gets this one, and it is
  // taken again at the next close. Looking a name up needs none, so without it a file found
  // would then fail to open. -1 while lent.
  int spareFd = -1;

  Impl();
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  int Open(const std::string& path, dos::OpenMode mode, uint16_t& handle);
  int Create(const std::string& path, uint16_t& handle);
  int CreateNew(const std::string& path, uint16_t& handle);
  int Close(uint16_t handle);
  int Read(uint16_t handle, void* buffer, uint16_t count, uint16_t& got);
  int Write(uint16_t handle, const void* buffer, uint16_t count, uint16_t& written);
  int Seek(uint16_t handle, int32_t offset, dos::SeekFrom from, uint32_t& position);
  int Truncate(uint16_t handle);
  int LockRegion(uint16_t handle, uint32_t offset, uint32_t length) {
    return SetLock(handle, offset, length, true);
  }
  int UnlockRegion(uint16_t handle, uint32_t offset, uint32_t length) {
    return SetLock(handle, offset, length, false);
  }
  int SetLock(uint16_t handle, uint32_t offset, uint32_t length, bool lock);
  // The private folder (dos.h) is given the last free drive; at its first use it is opened, or
  // made, and checked (PrivateFolderReady: false when it is none, with privateWhy).
  void SetUpPrivateFolder(const std::string& hostPath);
  bool PrivateFolderReady();
  int PrivateFileFor(uint16_t handle, const std::string& extension, std::string& path);
  int GetFileTrust(uint16_t handle, dos::FileTrust& trust);
  // The host name in the private folder that belongs to the open file (PrivateFileFor); false
  // when the PC has no private folder or the handle is no open file.
  bool PrivateNameFor(uint16_t handle, const std::string& extension, std::string& name);
  // The handle's lock file in the private folder, open (made when missing); -1 when there is
  // no private folder.
  int OwnLockFd(uint16_t handle);
  int Delete(const std::string& path);
  int GetAttributes(const std::string& path, uint8_t& attributes);
  int SetAttributes(const std::string& path, uint8_t attributes);
  int FindFirst(const std::string& path, uint8_t attributeMask, dos::FindResult& found);
  int GetCurrentDirectory(uint8_t drive, std::string& directory);
  int ChangeDirectory(const std::string& path);
  // Host directory of the current drive's current directory.
  std::string HostCurrentDirectory() const;
  // Runs a host program (dos_exec.cpp).
  int Exec(Host& host, const std::string& program, const std::string& commandTail,
           const std::vector<std::pair<std::string, std::string>>& environment);

  int Resolve(const std::string& path, dospath::Resolved& out) const {
    std::string last;
    int error = ResolveDirectory(path, out, last);
    return error != 0 ? error : NoteResolveError(dospath::ResolveLast(out, last), out);
  }
  // Resolve in its two halves (dospath::ResolveDirectory and ResolveLast).
  int ResolveDirectory(const std::string& path, dospath::Resolved& out, std::string& last) const {
    return NoteResolveError(dospath::ResolveDirectory(drives, currentDrive, path, out, last), out);
  }
  int ResolveLast(dospath::Resolved& out, const std::string& last) const {
    return NoteResolveError(dospath::ResolveLast(out, last), out);
  }
  // Notes where a resolution stopped for HostErrorDetail; returns error.
  int NoteResolveError(int error, const dospath::Resolved& out) const {
    if ((error == dos::kPathNotFound || error == dos::kAccessDenied) && !out.hostDir.empty()) {
      std::string there = dospath::HostPathIn(out.hostDir, out.name);
      lastErrorDetail = error == dos::kPathNotFound ? there + ": no such directory"
                        : IsHostLink(there)          ? there + ": a symbolic link, not followed"
                                                     : out.hostDir + ": cannot be listed";
    }
    if (error == dos::kTooManyOpenFiles) lastErrorDetail = out.hostDir + ": too many open files";
    return error;
  }
  // Opens name in r's directory for reading when it is there under that exact name and is no
  // directory; false (nothing changed) otherwise. A handle must be free.
  bool OpenExact(const dospath::Resolved& r, const std::string& name, uint16_t& handle);
  // openat() of r's target; out of descriptors, the spare is given up for it.
  int OpenFileAt(const dospath::Resolved& r, int flags, mode_t mode);
  // Gives slot the host descriptor fd of the file named file, found in the directory dirFd.
  void TakeHandle(int slot, int fd, const std::string& file, bool regular, int dirFd);
  int HostFd(uint16_t handle) const;  // -1 when the handle is not an open file
  int FreeHandle() const;             // -1 when all are taken
  int CreateFile(const std::string& path, bool onlyNew, uint16_t& handle);  // 3Ch and 5Bh
  // Notes what the host said about hostFile for HostErrorDetail.
  void NoteHostError(const std::string& hostFile, const std::string& what);
  void NoteHostErrno(const std::string& hostFile, int hostErrno);
  // A failed open of hostFile: HostFailure, but a link (never followed) is said to be one.
  int OpenFailure(const std::string& hostFile, int hostErrno, bool writing);
  // The host's errno as a DOS error, noted for HostErrorDetail.
  int HostFailure(const std::string& hostFile, int hostErrno, bool writing) {
    NoteHostErrno(hostFile, hostErrno);
    return DosErrorForHost(hostErrno, writing);
  }
};

// A command tail taken apart as DOS programs do it: the words between blanks and tabs.
std::vector<std::string> SplitAtBlanks(const std::string& text);

}  // namespace pc
