#include "platform/machine/host_file_names.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace pc {

namespace {

constexpr char kFirstFreeLetter = 'D';

// A host name that reads as one DOS name in a command tail: no blank (which splits the tail),
// no separator and no wildcard.
bool FitsDosName(const std::string& name) {
  return !name.empty() && name.find_first_of(" \\*?") == std::string::npos;
}

bool HasLetter(const std::vector<DriveMapping>& drives, char letter) {
  for (const DriveMapping& d : drives) {
    if (d.letter == letter) return true;
  }
  return false;
}

// The names from root down to path, when path lies below root (lexically; both normal).
bool NamesBelow(const fs::path& root, const fs::path& path, std::vector<std::string>& names) {
  fs::path relative = path.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return false;
  names.clear();
  for (const fs::path& part : relative) {
    if (part == ".") continue;
    names.push_back(part.string());
  }
  return !names.empty();
}

std::string DosName(char letter, const std::vector<std::string>& names) {
  std::string name = std::string(1, letter) + ":";
  for (const std::string& part : names) name += "\\" + part;
  return name;
}

}  // namespace

std::string DosNameForHostFile(const std::string& argument, std::vector<DriveMapping>& drives) {
  if (argument.empty() || argument.front() != '/') return {};
  fs::path file = fs::path(argument).lexically_normal();
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return {};
  const std::string fileName = file.filename().string();
  if (!FitsDosName(fileName)) return {};

  const DriveMapping* best = nullptr;
  std::vector<std::string> bestNames;
  for (const DriveMapping& drive : drives) {
    std::vector<std::string> names;
    if (!NamesBelow(fs::path(drive.hostRoot).lexically_normal(), file, names)) continue;
    bool fits = true;
    for (const std::string& name : names) fits = fits && FitsDosName(name);
    if (!fits) continue;
    if (best == nullptr || names.size() < bestNames.size()) {
      best = &drive;
      bestNames = names;
    }
  }
  if (best != nullptr) return DosName(best->letter, bestNames);

  for (char letter = kFirstFreeLetter; letter <= 'Z'; ++letter) {
    if (HasLetter(drives, letter)) continue;
    drives.push_back(DriveMapping{letter, file.parent_path().string()});
    return DosName(letter, {fileName});
  }
  return {};  // every letter is taken
}

std::string FileNamingHint(const std::vector<DriveMapping>& drives, const std::string& name) {
  std::string root;
  for (const DriveMapping& d : drives) {
    if (d.letter == 'C') root = d.hostRoot;
  }
  // The example names the file as the sysop did, by its last name.
  std::string example = name.substr(name.find_last_of("/\\:") + 1);
  if (example.empty()) example = "door.cfg";
  std::string inRoot = root + (root.empty() || root.back() == '/' ? "" : "/") + example;
  return "drive C: is the host folder " + root + " (TOLLBELL_DRIVE_C sets it): name the file " +
         "by a DOS name on a drive (" + example + " or C:\\" + example + " is " + inRoot +
         ") or by the absolute host path of a file that exists";
}

}  // namespace pc
