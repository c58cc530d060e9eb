// DOS path resolution over any path a configuration or drop file may hold, on two drives over
// a small fixed host tree that has files and folders beside the drives' roots. The input is up
// to eight operations, one a line: its first byte chooses resolve, change directory, find
// first or open for reading, the rest is the path (NULs and all). What holds, after every one:
// nothing resolved, opened, found or made current is outside its drive's root, lexically
// (no "." or ".." or NUL in a host name) and on the host (the real path of what was opened or
// resolved lies below the root).
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dos_file_system.h"
#include "platform/dos/dos_file_system_impl.h"
#include "platform/dos/dos_paths.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"

namespace {

using pc::dospath::Drive;
using tbfuzz::Check;

enum class Op { Resolve, ChangeDirectory, FindFirst, Open };

// root/drive-c and root/drive-d are C: and D:; everything named "escaped..." and the
// drives' own folders lie outside every drive.
struct Tree {
  tbtest::TempDir root;
  std::string c, d;
  Tree() : c(root / "drive-c"), d(root / "drive-d") {
    for (const char* file : {"drive-c/BBS/DOOR.SYS", "drive-c/BBS/NODE1/CALLERS.LOG",
                             "drive-c/TriBBS/Display/1.BBS", "drive-c/readme.txt",
                             "drive-c/Mixed Case.Txt", "drive-c/.../dots.txt",
                             "drive-d/DATA/list.dat", "escaped.txt",
                             "drive-c-escaped/ESCAPED.DAT"}) {
      tbtest::WriteFile(root / file, std::string("x"));
    }
    tbtest::MakeDirs(root / "drive-c/EMPTY");
  }
};

const Tree& TheTree() {
  static const Tree tree;
  return tree;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool Below(const std::string& path, const std::string& root) {
  return path == root || path.compare(0, root.size() + 1, root + "/") == 0;
}

void CheckHostName(const std::string& name, const std::string& what) {
  Check(name != "." && name != ".." && name.find('\0') == std::string::npos &&
            name.find('/') == std::string::npos,
        what + ": host name '" + name + "' can leave its folder");
}

// Names below a drive's root, and the host path they make.
void CheckInside(const Drive& drive, const std::vector<std::string>& names,
                 const std::string& hostPath, const std::string& what) {
  for (const std::string& name : names) CheckHostName(name, what);
  Check(Below(hostPath, drive.hostRoot), what + ": " + hostPath + " is not below the root");
  std::string real = RealPath(hostPath);
  if (!real.empty()) {
    Check(Below(real, RealPath(drive.hostRoot)), what + ": " + real + " is outside the drive");
  }
}

void CheckCurrentDirectories(const pc::DosFileSystem::Impl& dos) {
  for (const Drive& drive : dos.drives) {
    if (!drive.mapped) continue;
    CheckInside(drive, drive.current, pc::dospath::HostPathOf(drive, drive.current),
                "current directory");
  }
}

void Run(pc::DosFileSystem::Impl& dos, Op op, const std::string& path) {
  switch (op) {
    case Op::Resolve: {
      pc::dospath::Resolved r;
      if (dos.Resolve(path, r) != 0) return;
      const Drive& drive = dos.drives[r.drive];
      std::vector<std::string> names = r.dirs;
      if (!r.name.empty()) names.push_back(r.name);
      CheckInside(drive, names, r.hostPath, "resolved");
      CheckInside(drive, r.dirs, r.hostDir, "resolved folder");
      return;
    }
    case Op::ChangeDirectory:
      dos.ChangeDirectory(path);
      return;
    case Op::FindFirst: {
      pc::dos::FindResult found;
      if (dos.FindFirst(path, 0x37, found) != 0) return;
      Check(found.name.find("escaped") == std::string::npos &&
                found.name.compare(0, 6, "drive-") != 0,
            "find first listed a folder outside the drives: " + found.name);
      return;
    }
    case Op::Open: {
      uint16_t handle = 0;
      if (dos.Open(path, pc::dos::OpenMode::Read, handle) != 0) return;
      std::string link = "/proc/self/fd/" + std::to_string(dos.HostFd(handle));
      char target[PATH_MAX];
      ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      dos.Close(handle);
      Check(n > 0, "no host file behind an open handle");
      std::string opened(target, static_cast<size_t>(n));
      bool inside = false;
      for (const Drive& drive : dos.drives) {
        if (drive.mapped && Below(opened, RealPath(drive.hostRoot))) inside = true;
      }
      Check(inside, "opened " + opened + ", outside every drive");
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Tree& tree = TheTree();
  pc::DosFileSystem fs({{'C', tree.c}, {'D', tree.d}}, 'C');
  pc::DosFileSystem::Impl& dos = fs.impl();
  for (const std::string& line : tbfuzz::SplitInput(tbfuzz::Bytes(data, size), "\n", 8)) {
    if (line.empty()) continue;
    Run(dos, static_cast<Op>(static_cast<uint8_t>(line[0]) % 4), line.substr(1));
    CheckCurrentDirectories(dos);
  }
  return 0;
}
