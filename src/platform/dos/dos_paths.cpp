#include "platform/dos/dos_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/core/directory_listing.h"

namespace pc::dospath {

namespace {

// No symbolic link below a drive's root is followed: each name is opened on its own, from the
// directory before it, so nothing else can lead a look-up out of the drive or into a folder
// another user put in place of one.
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool GlobMatch(const char* p, const char* n) {
  // Iterative '*' matching with one backtrack point: linear enough for file names.
  const char* star = nullptr;
  // Where matching restarts after a mismatch; each retry lets the '*' swallow one more character.
  // "A*C" on "ABCC" retries at the B and again at the last C, then matches.
  const char* resume = nullptr;
  while (*n != '\0') {
    if (*p == '*') {
      star = p++;
      resume = n;
    } else if (*p == '?' || (*p != '\0' && FoldAscii(*p) == FoldAscii(*n))) {
      ++p;
      ++n;
    } else if (star != nullptr) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

}  // namespace

std::string CutAtNul(const std::string& path) {
  return path.substr(0, path.find('\0'));
}

char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool HasWildcard(const std::string& name) {
  return name.find('*') != std::string::npos || name.find('?') != std::string::npos;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

bool MatchesPattern(const std::string& pattern, const std::string& name) {
  if (GlobMatch(pattern.c_str(), name.c_str())) return true;
  // "README.*" fails above on "README" for want of a dot, so the stem is tried alone. Names with a
  // dot are kept out, or "A.B.*" would match "A.B".
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos) {
    return GlobMatch(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
  }
  return false;
}

void SplitDrive(const std::string& path, int& drive, std::string& rest) {
  // "C:FOO" gives drive 2 and rest "FOO", still relative; "1:X" gives -2, which ResolveDirectory
  // turns into error 15.
  if (path.size() >= 2 && path[1] == ':') {
    char letter = FoldAscii(path[0]);
    drive = (letter >= 'A' && letter <= 'Z') ? letter - 'A' : -2;
    rest = path.substr(2);
  } else {
    drive = -1;
    rest = path;
  }
}

std::string HostPathOf(const Drive& drive, const std::vector<std::string>& names) {
  std::string path = drive.hostRoot;
  for (const std::string& name : names) {
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
  }
  return path;
}

std::string HostPathIn(const std::string& dir, const std::string& name) {
  // An empty dir yields the bare name, whereas HostPathOf puts a '/' in front of the first name
  // even when the root is empty.
  return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
}

DirFd& DirFd::operator=(DirFd&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before the new one is taken over; without the
    // self-check, moving onto itself would close it.
    Reset();
    fd_ = other.fd_;
    owned_ = other.owned_;
    other.fd_ = -1;
  }
  return *this;
}

void DirFd::Reset() {
  if (owned_ && fd_ >= 0) close(fd_);
  fd_ = -1;
  owned_ = false;
}

namespace {

bool OutOfDescriptors(int hostErrno) {
  return hostErrno == EMFILE || hostErrno == ENFILE;
}

}  // namespace

int FindHostEntry(int dirFd, const std::string& name, std::string& hostName, bool& isDirectory) {
  struct stat st {};
  // A link is a name like any other here; it is never taken for what it points to.
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    hostName = name;
    isDirectory = S_ISDIR(st.st_mode);
    return 0;
  }
  std::vector<std::string> candidates;
  if (!pc::ListDirectory(dirFd, candidates)) {
    if (OutOfDescriptors(errno)) return 4;
    return (errno == EACCES || errno == EPERM) ? 5 : 2;
  }
  candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                  [&name](const std::string& entry) {
                                    return !SameNameIgnoringCase(entry, name);
                                  }),
                   candidates.end());
  if (candidates.empty()) return 2;
  hostName = *std::min_element(candidates.begin(), candidates.end());
  // A link counts as a file that is there (one that cannot be opened).
  isDirectory = fstatat(dirFd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(st.st_mode);
  return 0;
}

namespace {

// The drive's root, open: the one the drive holds, else opened now by its path.
DirFd OpenRoot(const Drive& d) {
  if (d.rootFd >= 0) return DirFd::Borrowed(d.rootFd);
  // A failed open leaves -1 in the DirFd; ResolveDirectory tests valid() before using it.
  return DirFd::Owned(open(d.hostRoot.c_str(), kDirectoryFlags));
}

bool IsLinkIn(const DirFd& dir, const std::string& name) {
  struct stat st {};
  return fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The directory name in dir, open; an exact name that opens as a directory is the common case
// and costs one call. 0, 3 (missing or not a directory), 4 (no descriptor left) or 5 (dir
// cannot be listed, or the name is a symbolic link).
int OpenSubdirectory(const DirFd& dir, const std::string& name, std::string& hostName, DirFd& out) {
  int fd = openat(dir.get(), name.c_str(), kDirectoryFlags);
  if (fd < 0) {
    if (OutOfDescriptors(errno)) return 4;
    bool isDirectory = false;
    int found = FindHostEntry(dir.get(), name, hostName, isDirectory);
    if (found == 4 || found == 5) return found;
    if (found == 0 && IsLinkIn(dir, hostName)) return 5;
    if (found != 0 || !isDirectory) return 3;
    fd = openat(dir.get(), hostName.c_str(), kDirectoryFlags);
    if (fd < 0) return OutOfDescriptors(errno) ? 4 : 3;
  } else {
    hostName = name;
  }
  out = DirFd::Owned(fd);
  return 0;
}

}  // namespace

int ResolveDirectory(const DriveTable& drives, int currentDrive, const std::string& path,
                     Resolved& out, std::string& last) {
  int drive;
  std::string rest;
  SplitDrive(CutAtNul(path), drive, rest);
  if (drive == -1) drive = currentDrive;
  if (drive < 0 || drive >= kDriveCount || !drives[drive].mapped) return 15;
  const Drive& d = drives[drive];

  // Names are taken apart first: '.' is nothing, '..' goes up but never above the root.
  std::vector<std::string> names;
  if (rest.empty() || !IsSeparator(rest.front())) names = d.current;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string part = rest.substr(start, end - start);
    if (part == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!part.empty() && part != ".") {
      names.push_back(part);
    }
    start = end + 1;
  }

  out = Resolved{};
  out.drive = drive;
  last.clear();
  std::string dir = d.hostRoot;
  DirFd current = OpenRoot(d);
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    // A failure leaves where it stopped: the directory reached and the name not found in it.
    out.hostDir = dir;
    out.name = names[i];
    if (HasWildcard(names[i])) return 3;
    if (!current.valid()) return OutOfDescriptors(errno) ? 4 : 3;  // the root is not there
    std::string hostName;
    DirFd next;
    if (int error = OpenSubdirectory(current, names[i], hostName, next)) return error;
    out.dirs.push_back(hostName);
    dir = HostPathOf(d, out.dirs);
    current = std::move(next);
  }
  out.hostDir = dir;
  out.name.clear();
  if (!current.valid()) return OutOfDescriptors(errno) ? 4 : 3;
  out.dir = std::move(current);
  if (!names.empty()) last = names.back();
  return 0;
}

int ResolveLast(Resolved& out, const std::string& last) {
  if (last.empty()) {
    // The directory itself: it opened as one.
    out.exists = true;
    out.isDirectory = true;
    out.hostPath = out.hostDir;
    return 0;
  }
  bool isDirectory = false;
  int found = HasWildcard(last) ? 2 : FindHostEntry(out.dir.get(), last, out.name, isDirectory);
  if (found == 4 || found == 5) return found;
  if (found == 2) out.name = last;
  out.exists = found == 0;
  out.isDirectory = out.exists && isDirectory;
  out.hostPath = HostPathIn(out.hostDir, out.name);
  return 0;
}

int Resolve(const DriveTable& drives, int currentDrive, const std::string& path, Resolved& out) {
  std::string last;
  if (int error = ResolveDirectory(drives, currentDrive, path, out, last)) return error;
  return ResolveLast(out, last);
}

int StatTarget(const Resolved& r, struct stat& st) {
  if (r.name.empty()) return fstat(r.dir.get(), &st);
  return fstatat(r.dir.get(), r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
}

}  // namespace pc::dospath
