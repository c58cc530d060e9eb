#include "platform/dos/dos_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace pc::dospath {

namespace {

bool StatIsDirectory(const std::string& path, bool& isDirectory) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool GlobMatch(const char* p, const char* n) {
  // Iterative '*' matching with one backtrack point: linear enough for file names.
  const char* star = nullptr;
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
  return name.find_first_of("*?") != std::string::npos;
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
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos) {
    return GlobMatch(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
  }
  return false;
}

void SplitDrive(const std::string& path, int& drive, std::string& rest) {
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

int FindHostEntry(const std::string& dir, const std::string& name, std::string& hostName,
                  bool& isDirectory) {
  std::string exact = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
  if (StatIsDirectory(exact, isDirectory)) {
    hostName = name;
    return 0;
  }
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return (errno == EACCES || errno == EPERM) ? 5 : 2;
  std::vector<std::string> candidates;
  while (dirent* entry = readdir(listing)) {
    std::string entryName = entry->d_name;
    if (entryName != "." && entryName != ".." && SameNameIgnoringCase(entryName, name)) {
      candidates.push_back(entryName);
    }
  }
  closedir(listing);
  if (candidates.empty()) return 2;
  std::sort(candidates.begin(), candidates.end());
  hostName = candidates.front();
  isDirectory = false;  // a dangling link counts as a file that is there
  StatIsDirectory(dir + "/" + hostName, isDirectory);
  return 0;
}

int Resolve(const DriveTable& drives, int currentDrive, const std::string& path, Resolved& out) {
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
  std::string dir = d.hostRoot;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    // A failure leaves where it stopped: the directory reached and the name not found in it.
    out.hostDir = dir;
    out.name = names[i];
    if (HasWildcard(names[i])) return 3;
    std::string hostName;
    bool isDirectory = false;
    int found = FindHostEntry(dir, names[i], hostName, isDirectory);
    if (found == 5) return 5;
    if (found != 0 || !isDirectory) return 3;
    out.dirs.push_back(hostName);
    dir = HostPathOf(d, out.dirs);
  }
  out.hostDir = dir;
  if (names.empty()) {
    out.exists = StatIsDirectory(dir, out.isDirectory) && out.isDirectory;
    if (!out.exists) return 3;
    out.hostPath = dir;
    return 0;
  }
  const std::string& last = names.back();
  bool isDirectory = false;
  int found = HasWildcard(last) ? 2 : FindHostEntry(dir, last, out.name, isDirectory);
  if (found == 5) return 5;
  if (found == 2) {
    // The directory itself must be there, or the name has nowhere to be.
    bool dirIsDirectory = false;
    if (!StatIsDirectory(dir, dirIsDirectory) || !dirIsDirectory) return 3;
    out.name = last;
  }
  out.exists = found == 0;
  out.isDirectory = out.exists && isDirectory;
  std::vector<std::string> all = out.dirs;
  all.push_back(out.name);
  out.hostPath = HostPathOf(d, all);
  return 0;
}

}  // namespace pc::dospath
