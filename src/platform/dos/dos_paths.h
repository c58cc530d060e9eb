// Path resolution of the emulated DOS (platform-internal): a DOS path (optional drive letter,
// '\' or '/' separators, relative to the drive's current directory) becomes a host path below
// the drive's root. Names are matched against the host directory without regard to letter case.
#pragma once
#include <array>
#include <string>
#include <vector>

namespace pc::dospath {

constexpr int kDriveCount = 26;

struct Drive {
  bool mapped = false;
  std::string hostRoot;              // host directory that is the drive's root
  std::vector<std::string> current;  // current directory, names as stored on the host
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
};

// DOS names are ASCIIZ: a name ends at its first NUL, and nothing after it is part of it.
std::string CutAtNul(const std::string& path);

// Resolves path (cut at its first NUL before anything else). Returns 0, 15 (drive not mapped) or 3 (a directory on the way is missing or is
// a file, or a name on the way holds a wildcard); 5 when the host refuses to list a directory.
// A missing last name is no error here: exists tells the caller, who gives 2 where it matters.
// On 3 or 5 from a directory on the way, hostDir is the host directory reached and name the
// name that is missing there (or not a directory, or could not be listed).
int Resolve(const DriveTable& drives, int currentDrive, const std::string& path, Resolved& out);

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

// Looks name up in the host directory dir: an exact match wins, else the first name (in byte
// order) equal without regard to case. Returns 0 (found), 2 (not there) or 5 (not listable).
int FindHostEntry(const std::string& dir, const std::string& name, std::string& hostName,
                  bool& isDirectory);

}  // namespace pc::dospath
