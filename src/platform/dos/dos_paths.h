// Path resolution of the emulated DOS (platform-internal): a DOS path (optional drive letter,
// '\' or '/' separators, relative to the drive's current directory) becomes a host directory,
// open, and a name in it. Names are matched against the host directory without regard to letter
// case. The drive's root is opened once; every directory on the way is opened from the one
// before it and every look-up in it is an *at() call on that descriptor, so no host path is
// resolved twice and a directory another user swaps for a link afterwards is not followed.
// No symbolic link below a drive's root is followed at all, whoever made it: a link on the way
// is "access denied", and a link as the last name is a file there that cannot be opened. (The
// root itself is the sysop's setting and may be a link.)
#pragma once
#include <sys/stat.h>

#include <array>
#include <string>
#include <vector>

namespace pc::dospath {

constexpr int kDriveCount = 26;

struct Drive {
  bool mapped = false;
  std::string hostRoot;              // host directory that is the drive's root
  std::vector<std::string> current;  // current directory, names as stored on the host
  // The root, open (O_PATH) since the drive was set up; -1: it could not be opened then, and
  // each resolution opens it anew by its path. The file system that sets it closes it.
  int rootFd = -1;
};

// A host directory open for *at() calls: a drive's root (borrowed from the drive) or one opened
// on the way (owned, closed with this). -1 when there is none.
class DirFd {
 public:
  DirFd() = default;
  static DirFd Borrowed(int fd) { return DirFd(fd, false); }
  static DirFd Owned(int fd) { return DirFd(fd, true); }
  DirFd(DirFd&& other) noexcept : fd_(other.fd_), owned_(other.owned_) { other.fd_ = -1; }
  DirFd& operator=(DirFd&& other) noexcept;
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  ~DirFd() { Reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  DirFd(int fd, bool owned) : fd_(fd), owned_(owned) {}
  void Reset();
  int fd_ = -1;
  bool owned_ = false;
};
using DriveTable = std::array<Drive, kDriveCount>;

struct Resolved {
  int drive = 0;                  // 0 = A:
  std::vector<std::string> dirs;  // host names from the root to the directory holding the target
  std::string name;               // host name when it exists, else as given; empty: the root
  bool exists = false;            // the target itself is there
  bool isDirectory = false;       // ... and is a directory
  std::string hostDir;            // host path of the directory holding the target
  std::string hostPath;           // host path of the target
  // The directory holding the target, open: name is looked up in it. When the target is the
  // drive's root, the root itself (name empty). Not valid after an error.
  DirFd dir;
};

// DOS names are ASCIIZ: a name ends at its first NUL, and nothing after it is part of it.
std::string CutAtNul(const std::string& path);

// Resolves path (cut at its first NUL before anything else). Returns 0, 15 (drive not mapped) or 3 (a directory on the way is missing or is
// a file, or a name on the way holds a wildcard); 5 when the host refuses to list a directory or
// a name on the way is a symbolic link; 4 when the process has no descriptor left.
// A missing last name is no error here: exists tells the caller, who gives 2 where it matters.
// On 3 or 5 from a directory on the way, hostDir is the host directory reached and name the
// name that is missing there (or not a directory, or could not be listed).
int Resolve(const DriveTable& drives, int currentDrive, const std::string& path, Resolved& out);

// The first half of Resolve: the directory holding the target, open in out.dir, and the last
// name as given in last (empty: the target is the directory itself, as for "C:\"). Same
// errors as Resolve for the directories on the way.
int ResolveDirectory(const DriveTable& drives, int currentDrive, const std::string& path,
                     Resolved& out, std::string& last);
// The second half: looks last up in out.dir and fills in the rest of out.
int ResolveLast(Resolved& out, const std::string& last);

// fstatat() of the target (a link is the link itself); the directory itself when the name is
// empty.
int StatTarget(const Resolved& r, struct stat& st);

// Splits off an optional drive letter: drive is -1 without one, -2 for a malformed one.
void SplitDrive(const std::string& path, int& drive, std::string& rest);
bool IsSeparator(char c);
bool HasWildcard(const std::string& name);
// DOS letters fold only in the ASCII range; code page 437 letters compare as they are.
char FoldAscii(char c);
bool SameNameIgnoringCase(const std::string& a, const std::string& b);
// Wildcard match, case-insensitive: '*' any run, '?' one character; a pattern ending in ".*"
// also matches the name without an extension, as on DOS ("*.*" matches everything).
bool MatchesPattern(const std::string& pattern, const std::string& name);

// Host path of a drive's directory given by host names below its root.
std::string HostPathOf(const Drive& drive, const std::vector<std::string>& names);
// Host path of name in the host directory dir.
std::string HostPathIn(const std::string& dir, const std::string& name);

// Looks name up in the open host directory dirFd: an exact match wins, else the first name (in
// byte order) equal without regard to case. Returns 0 (found), 2 (not there), 4 (no descriptor
// left to list it) or 5 (not listable).
int FindHostEntry(int dirFd, const std::string& name, std::string& hostName, bool& isDirectory);

}  // namespace pc::dospath
