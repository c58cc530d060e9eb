// The drive table, current directories and open handles of the emulated DOS, and the file
// calls behind dos.h. DOS rules are kept even where the host would allow more: a file whose
// owner may not write it is read-only, so it cannot be opened for writing, truncated or deleted,
// whoever the host user is.
#include "platform/dos/dos_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/core/directory_listing.h"
#include "platform/core/write_lock.h"
#include "platform/dos/dos_file_system_impl.h"

namespace pc {

namespace {

constexpr int kReportedDrives = 26;  // what function 0Eh reports: drives A: to Z:
// Every file is opened without following a link and without waiting: the open of a pipe or a
// device that nobody serves never hangs the program, and what was opened is then looked at on
// the descriptor itself.
constexpr int kFileOpenFlags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;

bool OwnerMayWrite(const struct stat& st) {
  return (st.st_mode & S_IWUSR) != 0;
}

bool ReadOnlyOnHost(const dospath::Resolved& r) {
  struct stat st {};
  return dospath::StatTarget(r, st) == 0 && !S_ISDIR(st.st_mode) && !OwnerMayWrite(st);
}

// A plain name that can stand for itself: the exact host name is tried first, with no listing.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && !dospath::HasWildcard(name);
}

// A folder no other user can add a name to: its owner is this user or root, and neither its
// group nor others may write it.
bool FolderIsClosed(const struct stat& folder) {
  bool trustedOwner = folder.st_uid == geteuid() || folder.st_uid == 0;
  return trustedOwner && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The private folder at path, open: made 0700 with its missing parents when it is not there,
// then checked on the descriptor: a directory of this user that nobody else may enter.
int OpenOrMakePrivateFolder(const std::string& path, std::string& why) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') {
      std::string part = path.substr(0, at);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
        why = part + ": cannot be made: " + std::strerror(errno);
        return -1;
      }
    }
  }
  int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    why = path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    why = path + ": not a private folder of this user (owner " + std::to_string(st.st_uid) +
          ", mode " + mode + ")";
    close(fd);
    return -1;
  }
  return fd;
}

uint8_t AttributesOf(const std::string& hostName, const struct stat& st) {
  uint8_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= dos::kAttrDirectory;
  if (S_ISREG(st.st_mode)) attributes |= dos::kAttrArchive;
  if (!OwnerMayWrite(st)) attributes |= dos::kAttrReadOnly;
  // The host's convention for hidden files; the system attribute has no host counterpart.
  if (!hostName.empty() && hostName.front() == '.') attributes |= dos::kAttrHidden;
  return attributes;
}

}  // namespace

// errno to DOS error. Missing names are mostly caught during resolution (2 or 3); what the host
// reports later is mapped the same way. Refusals are "access denied"; running out of
// descriptors is "too many open files"; everything else is a disk error of the direction.
int DosErrorForHost(int hostErrno, bool writing) {
  switch (hostErrno) {
    case 0:
      return dos::kOk;
    case ENOENT:
      return dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return dos::kPathNotFound;
    case ELOOP:  // a symbolic link, which is never followed
    case ENXIO:  // a pipe or socket with nobody at the other end
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case EBADF:  // handles are checked first: this is a file open in the other direction
      return dos::kAccessDenied;
    case EMFILE:
    case ENFILE:
      return dos::kTooManyOpenFiles;
    default:
      return writing ? dos::kDiskWriteError : dos::kDiskReadError;
  }
}

std::string DosErrorText(int error) {
  switch (error) {
    case dos::kInvalidFunction:
      return "invalid function";
    case dos::kFileNotFound:
      return "file not found";
    case dos::kPathNotFound:
      return "path not found";
    case dos::kTooManyOpenFiles:
      return "too many open files";
    case dos::kAccessDenied:
      return "access denied";
    case dos::kInvalidHandle:
      return "invalid handle";
    case dos::kInvalidDrive:
      return "invalid drive";
    case dos::kNoMoreFiles:
      return "no more files";
    case dos::kLockViolation:
      return "lock violation";
    case dos::kFileExists:
      return "file exists";
    case dos::kDiskReadError:
      return "disk read error";
    case dos::kDiskWriteError:
      return "disk write error";
    default:
      return "error " + std::to_string(error);
  }
}

bool IsHostLink(const std::string& hostPath) {
  struct stat st {};
  return lstat(hostPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

DosFileSystem::Impl::Impl() {
  hostFd.fill(-1);
  ownLockFd.fill(-1);
  spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void DosFileSystem::Impl::NoteHostError(const std::string& hostFile, const std::string& what) {
  lastErrorDetail = hostFile + ": " + what;
}

void DosFileSystem::Impl::NoteHostErrno(const std::string& hostFile, int hostErrno) {
  NoteHostError(hostFile, std::strerror(hostErrno));
}

DosFileSystem::Impl::~Impl() {
  for (int& fd : hostFd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  for (int& fd : ownLockFd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  for (dospath::Drive& drive : drives) {
    if (drive.rootFd >= 0) close(drive.rootFd);
    drive.rootFd = -1;
  }
  if (spareFd >= 0) close(spareFd);
}

DosFileSystem::DosFileSystem(const std::vector<DriveMapping>& drives, char currentDrive,
                             const std::string& privateFolder)
    : impl_(std::make_unique<Impl>()) {
  for (const DriveMapping& mapping : drives) {
    int index = dospath::FoldAscii(mapping.letter) - 'A';
    if (index < 0 || index >= dospath::kDriveCount) continue;
    std::string root = mapping.hostRoot.empty() ? "." : mapping.hostRoot;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    dospath::Drive& drive = impl_->drives[index];
    if (drive.rootFd >= 0) close(drive.rootFd);
    // Opened once: every look-up on the drive starts from this directory, whatever its path
    // names later.
    int rootFd = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    drive = dospath::Drive{true, root, {}, rootFd};
  }
  impl_->SetUpPrivateFolder(privateFolder);
  // The named drive, else C:, else the first one there is.
  int wanted = dospath::FoldAscii(currentDrive) - 'A';
  if (wanted >= 0 && wanted < dospath::kDriveCount && impl_->drives[wanted].mapped) {
    impl_->currentDrive = wanted;
  } else if (!impl_->drives[2].mapped) {
    for (int i = 0; i < dospath::kDriveCount; ++i) {
      if (impl_->drives[i].mapped) {
        impl_->currentDrive = i;
        break;
      }
    }
  }
}

DosFileSystem::~DosFileSystem() = default;

void DosFileSystem::DriveCall(Regs& regs) {
  Impl& fs = *impl_;
  switch (regs.ah()) {
    case 0x19:
      regs.set_al(static_cast<uint8_t>(fs.currentDrive));
      break;
    case 0x0E:
      if (regs.dl() < dospath::kDriveCount && fs.drives[regs.dl()].mapped) {
        fs.currentDrive = regs.dl();
      }
      regs.set_al(kReportedDrives);
      break;
    default:
      break;
  }
}

int DosFileSystem::Impl::HostFd(uint16_t handle) const {
  if (handle < kFirstFileHandle || handle >= kHandleCount) return -1;
  return hostFd[handle];
}

int DosFileSystem::Impl::FreeHandle() const {
  for (int i = kFirstFileHandle; i < kHandleCount; ++i) {
    if (hostFd[i] < 0) return i;
  }
  return -1;
}

int DosFileSystem::Impl::Open(const std::string& path, dos::OpenMode mode, uint16_t& handle) {
  dospath::Resolved r;
  std::string last;
  if (int error = ResolveDirectory(path, r, last)) return error;
  // Reading a file named as it is on the host, the common case: opened at once, and what it is
  // seen on the descriptor. Anything else takes the look-up below, which gives its error.
  if (mode == dos::OpenMode::Read && PlainName(last) && FreeHandle() >= 0 &&
      OpenExact(r, last, handle)) {
    return dos::kOk;
  }
  if (int error = ResolveLast(r, last)) return error;
  if (!r.exists) return dos::kFileNotFound;
  if (r.isDirectory) {
    NoteHostError(r.hostPath, "a directory");
    return dos::kAccessDenied;
  }
  bool writing = mode != dos::OpenMode::Read;
  if (writing && ReadOnlyOnHost(r)) {
    NoteHostError(r.hostPath, "read-only");
    return dos::kAccessDenied;
  }
  int slot = FreeHandle();
  if (slot < 0) return dos::kTooManyOpenFiles;
  int flags = mode == dos::OpenMode::Read    ? O_RDONLY
              : mode == dos::OpenMode::Write ? O_WRONLY
                                             : O_RDWR;
  int fd = OpenFileAt(r, flags | kFileOpenFlags, 0);
  if (fd < 0) return OpenFailure(r.hostPath, errno, writing);
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (writing && !S_ISREG(st.st_mode))) {
    close(fd);
    NoteHostError(r.hostPath, "not a plain file");
    return dos::kAccessDenied;
  }
  TakeHandle(slot, fd, r.hostPath, S_ISREG(st.st_mode), r.dir.get());
  handle = static_cast<uint16_t>(slot);
  return dos::kOk;
}

bool DosFileSystem::Impl::OpenExact(const dospath::Resolved& r, const std::string& name,
                                    uint16_t& handle) {
  int fd = openat(r.dir.get(), name.c_str(), O_RDONLY | kFileOpenFlags);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return false;
  }
  int slot = FreeHandle();
  TakeHandle(slot, fd, dospath::HostPathIn(r.hostDir, name), S_ISREG(st.st_mode), r.dir.get());
  handle = static_cast<uint16_t>(slot);
  return true;
}

int DosFileSystem::Impl::OpenFileAt(const dospath::Resolved& r, int flags, mode_t mode) {
  int fd = openat(r.dir.get(), r.name.c_str(), flags, mode);
  if (fd < 0 && errno == EMFILE && spareFd >= 0) {
    close(spareFd);
    spareFd = -1;
    fd = openat(r.dir.get(), r.name.c_str(), flags, mode);
  }
  return fd;
}

void DosFileSystem::Impl::TakeHandle(int slot, int fd, const std::string& file, bool regular,
                                     int dirFd) {
  hostFd[slot] = fd;
  hostPath[slot] = file;
  regularFile[slot] = regular;
  struct stat folder {};
  inSharedFolder[slot] = fstat(dirFd, &folder) != 0 || !FolderIsClosed(folder);
}

int DosFileSystem::Impl::OpenFailure(const std::string& hostFile, int hostErrno, bool writing) {
  if (hostErrno != ELOOP) return HostFailure(hostFile, hostErrno, writing);
  // The host's words for it ("too many levels of symbolic links") would mislead the sysop.
  NoteHostError(hostFile, "a symbolic link, not followed");
  errno = 0;
  return dos::kAccessDenied;
}

int DosFileSystem::Impl::Create(const std::string& path, uint16_t& handle) {
  return CreateFile(path, false, handle);
}

int DosFileSystem::Impl::CreateNew(const std::string& path, uint16_t& handle) {
  return CreateFile(path, true, handle);
}

int DosFileSystem::Impl::CreateFile(const std::string& path, bool onlyNew, uint16_t& handle) {
  dospath::Resolved r;
  if (int error = Resolve(path, r)) return error;
  if (r.name.empty() || dospath::HasWildcard(r.name)) return dos::kPathNotFound;
  if (onlyNew && r.exists) return dos::kFileExists;
  if (r.exists && r.isDirectory) {
    NoteHostError(r.hostPath, "a directory");
    return dos::kAccessDenied;
  }
  if (r.exists && ReadOnlyOnHost(r)) {
    NoteHostError(r.hostPath, "read-only");
    return dos::kAccessDenied;
  }
  int slot = FreeHandle();
  if (slot < 0) return dos::kTooManyOpenFiles;
  // O_EXCL: of two programs creating the same new file at once, one gets it and the other is
  // told it exists, rather than emptying what the first has begun to write. A file that is
  // there is emptied only once it is seen to be a plain file.
  int flags = O_RDWR | O_CREAT | kFileOpenFlags | (onlyNew ? O_EXCL : 0);
  // 0666 as the host's umask allows: the file is as any other program would create it.
  int fd = OpenFileAt(r, flags, 0666);
  if (fd < 0) {
    return onlyNew && errno == EEXIST ? dos::kFileExists : OpenFailure(r.hostPath, errno, true);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    NoteHostError(r.hostPath, "not a plain file");
    return dos::kAccessDenied;
  }
  if (!onlyNew && st.st_size != 0 && ftruncate(fd, 0) != 0) {
    int truncateErrno = errno;
    close(fd);
    return HostFailure(r.hostPath, truncateErrno, true);
  }
  TakeHandle(slot, fd, r.hostPath, true, r.dir.get());
  handle = static_cast<uint16_t>(slot);
  return dos::kOk;
}

int DosFileSystem::Impl::Close(uint16_t handle) {
  int fd = HostFd(handle);
  if (fd < 0) return dos::kInvalidHandle;
  hostFd[handle] = -1;
  if (ownLockFd[handle] >= 0) close(ownLockFd[handle]);  // its locks go with it
  ownLockFd[handle] = -1;
  // The host path stays with the freed handle, for the report of a failed close, until the
  // handle is given out again.
  const std::string& file = hostPath[handle];
  // The descriptor is gone even when close reports an error; EINTR is no failure of the data.
  int closed = close(fd);
  int closeErrno = errno;
  // The spare lent to a file comes back with the first descriptor freed.
  if (spareFd < 0) spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (closed != 0 && closeErrno != EINTR) return HostFailure(file, closeErrno, true);
  return dos::kOk;
}

int DosFileSystem::Impl::Read(uint16_t handle, void* buffer, uint16_t count, uint16_t& got) {
  got = 0;
  int fd = HostFd(handle);
  if (fd < 0) return dos::kInvalidHandle;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (got < count) {
    ssize_t n = read(fd, bytes + got, count - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return HostFailure(hostPath[handle], errno, false);
    }
    if (n == 0) break;  // end of the file
    got = static_cast<uint16_t>(got + n);
    // A regular file comes up short only at its end: asking again would find nothing.
    if (regularFile[handle] && got < count) break;
  }
  return dos::kOk;
}

int DosFileSystem::Impl::Write(uint16_t handle, const void* buffer, uint16_t count,
                               uint16_t& written) {
  written = 0;
  int fd = HostFd(handle);
  if (fd < 0) return dos::kInvalidHandle;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (written < count) {
    ssize_t n = write(fd, bytes + written, count - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full disk is no error on DOS: the caller sees the short count.
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
        NoteHostErrno(hostPath[handle], errno);
        break;
      }
      return HostFailure(hostPath[handle], errno, true);
    }
    if (n == 0) break;
    written = static_cast<uint16_t>(written + n);
  }
  return dos::kOk;
}

int DosFileSystem::Impl::Seek(uint16_t handle, int32_t offset, dos::SeekFrom from,
                              uint32_t& position) {
  int fd = HostFd(handle);
  if (fd < 0) return dos::kInvalidHandle;
  off_t result;
  switch (from) {
    case dos::SeekFrom::Start:
      // From the start the offset is an unsigned 32-bit position, as in CX:DX.
      result = lseek(fd, static_cast<off_t>(static_cast<uint32_t>(offset)), SEEK_SET);
      break;
    case dos::SeekFrom::Current:
      result = lseek(fd, offset, SEEK_CUR);
      break;
    case dos::SeekFrom::End:
      result = lseek(fd, offset, SEEK_END);
      break;
    default:
      return dos::kInvalidFunction;
  }
  if (result < 0) return DosErrorForHost(errno, false);
  position = static_cast<uint32_t>(result);
  return dos::kOk;
}

int DosFileSystem::Impl::Truncate(uint16_t handle) {
  int fd = HostFd(handle);
  if (fd < 0) return dos::kInvalidHandle;
  off_t position = lseek(fd, 0, SEEK_CUR);
  if (position < 0) return HostFailure(hostPath[handle], errno, true);
  if (ftruncate(fd, position) != 0) return HostFailure(hostPath[handle], errno, true);
  return dos::kOk;
}

// Open file description locks: like SHARE's, they belong to the handle (not to the process as
// classic POSIX record locks do), and programs on the host that lock the file see them.
int DosFileSystem::Impl::SetLock(uint16_t handle, uint32_t offset, uint32_t length, bool lock) {
  int fd = HostFd(handle);
  if (fd < 0) return dos::kInvalidHandle;
  if (length == 0) return dos::kOk;
  int own = OwnLockFd(handle);
  if (!lock) {
    if (own >= 0) TryRegionLock(own, offset, length, F_UNLCK);
    int error = TryRegionLock(fd, offset, length, F_UNLCK);
    return error == 0 ? dos::kOk : HostFailure(hostPath[handle], error, false);
  }
  // The lock file first: only a node of this user can hold it.
  if (own >= 0) {
    int error = TryRegionLock(own, offset, length, F_WRLCK);
    if (error == EAGAIN || error == EACCES) {
      NoteHostError(hostPath[handle], "locked by another program");
      return dos::kLockViolation;
    }
    if (error != 0) return HostFailure(hostPath[handle], error, true);
  }
  int error = TryRegionLock(fd, offset, length, F_WRLCK);
  if (error == EAGAIN || error == EACCES) {
    // A program that may only read the file can hold no more than a read lock on it; with the
    // lock file held, that keeps nobody out who could change the file.
    if (own >= 0 && OnlyReadLocked(fd, offset, length)) return dos::kOk;
    if (own >= 0) TryRegionLock(own, offset, length, F_UNLCK);
    NoteHostError(hostPath[handle], "locked by another program");
    return dos::kLockViolation;
  }
  if (error != 0) {
    if (own >= 0) TryRegionLock(own, offset, length, F_UNLCK);
    return HostFailure(hostPath[handle], error, true);
  }
  return dos::kOk;
}

void DosFileSystem::Impl::SetUpPrivateFolder(const std::string& hostPath) {
  if (hostPath.empty()) {
    privateWhy = "no private folder is set";
    return;
  }
  // The last letter no drive has; the folder itself is made only when a program first asks
  // for it, so a door that saves nothing leaves nothing behind.
  for (int letter = dospath::kDriveCount - 1; letter >= 0; --letter) {
    if (!drives[letter].mapped) {
      privateDrive = letter;
      privateFolder = hostPath;
      return;
    }
  }
  privateWhy = hostPath + ": no drive letter is left for it";
}

bool DosFileSystem::Impl::PrivateFolderReady() {
  if (privateDrive < 0) return false;
  if (drives[privateDrive].mapped) return true;
  int fd = OpenOrMakePrivateFolder(privateFolder, privateWhy);
  if (fd < 0) {
    privateDrive = -1;
    return false;
  }
  drives[privateDrive] = dospath::Drive{true, privateFolder, {}, fd};
  return true;
}

bool DosFileSystem::Impl::PrivateNameFor(uint16_t handle, const std::string& extension,
                                         std::string& name) {
  int fd = HostFd(handle);
  struct stat st {};
  if (fd < 0 || !PrivateFolderReady() || fstat(fd, &st) != 0) return false;
  // The file's own name, for the sysop who looks, then its identity on the host.
  const std::string& file = hostPath[handle];
  std::string base = file.substr(file.find_last_of('/') + 1);
  for (char& c : base) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-';
    if (!plain) c = '_';
  }
  char identity[48];
  std::snprintf(identity, sizeof identity, ".%llx.%llx.",
                static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  name = base + identity + extension;
  return true;
}

int DosFileSystem::Impl::PrivateFileFor(uint16_t handle, const std::string& extension,
                                        std::string& path) {
  if (HostFd(handle) < 0) return dos::kInvalidHandle;
  std::string name;
  if (!PrivateNameFor(handle, extension, name)) {
    lastErrorDetail = privateWhy;
    return dos::kInvalidFunction;
  }
  path = std::string(1, static_cast<char>('A' + privateDrive)) + ":\\" + name;
  return dos::kOk;
}

int DosFileSystem::Impl::GetFileTrust(uint16_t handle, dos::FileTrust& trust) {
  int fd = HostFd(handle);
  if (fd < 0) return dos::kInvalidHandle;
  struct stat st {};
  if (fstat(fd, &st) != 0) return HostFailure(hostPath[handle], errno, false);
  trust.plainFile = S_ISREG(st.st_mode) && st.st_nlink == 1;
  trust.ownUser = st.st_uid == geteuid();
  trust.othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  trust.inSharedFolder = inSharedFolder[handle];
  return dos::kOk;
}

int DosFileSystem::Impl::OwnLockFd(uint16_t handle) {
  if (ownLockFd[handle] >= 0) return ownLockFd[handle];
  std::string name;
  if (!PrivateNameFor(handle, "lck", name)) return -1;
  int fd = openat(drives[privateDrive].rootFd, name.c_str(),
                  O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
  struct stat st {};
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
  }
  ownLockFd[handle] = fd;
  return fd;
}

int DosFileSystem::Impl::Delete(const std::string& path) {
  dospath::Resolved r;
  if (int error = Resolve(path, r)) return error;
  if (!r.exists) return dos::kFileNotFound;
  if (r.isDirectory || ReadOnlyOnHost(r)) return dos::kAccessDenied;
  if (unlinkat(r.dir.get(), r.name.c_str(), 0) != 0) return DosErrorForHost(errno, true);
  return dos::kOk;
}

int DosFileSystem::Impl::GetAttributes(const std::string& path, uint8_t& attributes) {
  dospath::Resolved r;
  if (int error = Resolve(path, r)) return error;
  if (!r.exists) return dos::kFileNotFound;
  struct stat st {};
  if (dospath::StatTarget(r, st) != 0) return DosErrorForHost(errno, false);
  attributes = AttributesOf(r.name, st);
  return dos::kOk;
}

// Only read-only maps onto the host (the write permission bits). Hidden follows the host name
// and is not renamed; archive and system have no host counterpart and are accepted silently.
int DosFileSystem::Impl::SetAttributes(const std::string& path, uint8_t attributes) {
  dospath::Resolved r;
  if (int error = Resolve(path, r)) return error;
  if (!r.exists) return dos::kFileNotFound;
  if (attributes & (dos::kAttrVolume | dos::kAttrDirectory)) return dos::kAccessDenied;
  // A directory's host permissions are no DOS attribute: making it read-only would stop files
  // being created in it, which DOS never does.
  if (r.isDirectory) return dos::kOk;
  struct stat st {};
  if (dospath::StatTarget(r, st) != 0) return DosErrorForHost(errno, false);
  // The host would change what a link points to.
  if (S_ISLNK(st.st_mode)) return dos::kAccessDenied;
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = (attributes & dos::kAttrReadOnly) ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH))
                                                    : (mode | S_IWUSR);
  if (wanted != mode && fchmodat(r.dir.get(), r.name.c_str(), wanted, 0) != 0) {
    return DosErrorForHost(errno, true);
  }
  return dos::kOk;
}

int DosFileSystem::Impl::FindFirst(const std::string& asciiz, uint8_t attributeMask,
                                   dos::FindResult& found) {
  // The directory part resolves like any path; the last part is the pattern.
  const std::string path = dospath::CutAtNul(asciiz);
  size_t cut = path.find_last_of("\\/");
  std::string directory, pattern;
  if (cut != std::string::npos) {
    directory = path.substr(0, cut + 1);
    pattern = path.substr(cut + 1);
  } else if (path.size() >= 2 && path[1] == ':') {
    directory = path.substr(0, 2);
    pattern = path.substr(2);
  } else {
    pattern = path;
  }
  dospath::Resolved r;
  if (int error = Resolve(directory, r)) return error;
  if (!r.exists || !r.isDirectory) return dos::kPathNotFound;
  if (pattern.empty()) return dos::kFileNotFound;

  // The directory searched, open: the one resolved, or the directory named in it.
  dospath::DirFd searched;
  if (r.name.empty()) {
    searched = dospath::DirFd::Borrowed(r.dir.get());
  } else {
    int fd = openat(r.dir.get(), r.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return dos::kPathNotFound;
    searched = dospath::DirFd::Owned(fd);
  }
  const uint8_t askedOnly = dos::kAttrHidden | dos::kAttrSystem | dos::kAttrDirectory;
  // Takes name when it is there and of the kinds asked for.
  auto take = [&](const std::string& name) {
    struct stat st {};
    if (fstatat(searched.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    uint8_t attributes = AttributesOf(name, st);
    if ((attributes & askedOnly) & ~attributeMask) return false;
    found.name = name;
    found.attributes = attributes;
    found.size = st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX
                                                             : static_cast<uint32_t>(st.st_size);
    return true;
  };
  // A plain name's exact spelling wins: when it is there and of the kinds asked for, no listing.
  bool plain = PlainName(pattern);
  if (plain && take(pattern)) return dos::kOk;
  std::vector<std::string> names;
  if (!pc::ListDirectory(searched.get(), names)) return dos::kPathNotFound;
  names.erase(std::remove_if(names.begin(), names.end(),
                             [&pattern](const std::string& name) {
                               return !dospath::MatchesPattern(pattern, name);
                             }),
              names.end());
  // Byte order keeps the answer the same from run to run.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (plain && name == pattern) continue;  // tried above
    if (take(name)) return dos::kOk;
  }
  return dospath::HasWildcard(pattern) ? dos::kNoMoreFiles : dos::kFileNotFound;
}

int DosFileSystem::Impl::GetCurrentDirectory(uint8_t drive, std::string& directory) {
  int index = drive == 0 ? currentDrive : drive - 1;
  if (index >= dospath::kDriveCount || !drives[index].mapped) return dos::kInvalidDrive;
  directory.clear();
  for (const std::string& name : drives[index].current) {
    if (!directory.empty()) directory += '\\';
    directory += name;
  }
  return dos::kOk;
}

int DosFileSystem::Impl::ChangeDirectory(const std::string& path) {
  if (dospath::CutAtNul(path).empty()) return dos::kPathNotFound;
  dospath::Resolved r;
  if (int error = Resolve(path, r)) return error;
  if (!r.exists || !r.isDirectory) return dos::kPathNotFound;
  // A drive named in the path gets the new directory; the current drive stays, as on DOS.
  std::vector<std::string> names = r.dirs;
  if (!r.name.empty()) names.push_back(r.name);
  drives[r.drive].current = names;
  return dos::kOk;
}

std::string DosFileSystem::Impl::HostCurrentDirectory() const {
  const dospath::Drive& drive = drives[currentDrive];
  return dospath::HostPathOf(drive, drive.current);
}

}  // namespace pc
