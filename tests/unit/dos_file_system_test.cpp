// The emulated DOS's drives, paths, handles, attributes, directory search and program runs,
// on a file system object of its own over temporary host directories.
#include "platform/dos/dos_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/cpu.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_file_system_impl.h"
#include "platform/dos/dos_paths.h"
#include "support/sim_pc.h"
#include "support/temp_dir.h"

namespace {

using pc::dos::FindResult;
using pc::dos::OpenMode;
using pc::dos::SeekFrom;
using tbtest::FileExistsOnHost;
using tbtest::ReadFile;
using tbtest::WriteFile;

mode_t HostMode(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

class DosFileSystemTest : public ::testing::Test {
 protected:
  DosFileSystemTest() : fs_({{'C', c_.path()}, {'d', d_.path()}}, 'C'), dos_(fs_.impl()) {
    WriteFile(c_ / "TriBBS/Display/1.bbs", "display one");
    WriteFile(c_ / "door.SYS", "door sys");
    WriteFile(c_ / "nwork/callers.log", "log");
    WriteFile(c_ / ".hidden", "secret");
    WriteFile(d_ / "sub/file.txt", "on d");
  }

  // Reads the whole DOS file, or gives the error number as text.
  std::string Slurp(const std::string& path) {
    uint16_t handle = 0;
    if (int error = dos_.Open(path, OpenMode::Read, handle))
      return "error " + std::to_string(error);
    std::string text;
    char chunk[64];
    uint16_t got = 0;
    do {
      EXPECT_EQ(dos_.Read(handle, chunk, sizeof chunk, got), 0);
      text.append(chunk, got);
    } while (got == sizeof chunk);
    EXPECT_EQ(dos_.Close(handle), 0);
    return text;
  }

  int CurrentDrive() {
    pc::Regs regs;
    regs.ax = 0x1900;
    fs_.DriveCall(regs);
    return regs.al();
  }

  std::string CurrentDirectory(uint8_t drive = 0) {
    std::string directory;
    int error = dos_.GetCurrentDirectory(drive, directory);
    return error ? "error " + std::to_string(error) : directory;
  }

  tbtest::TempDir c_, d_;
  pc::DosFileSystem fs_;
  pc::DosFileSystem::Impl& dos_;
};

struct PathCase {
  const char* path;
  const char* expected;  // the file's content, or "error N"
};

TEST_F(DosFileSystemTest, PathsResolveWithoutRegardToCaseAndStayInsideTheDrive) {
  const PathCase cases[] = {
      {"C:\\TRIBBS\\DISPLAY\\1.BBS", "display one"},
      {"c:/tribbs/display/1.bbs", "display one"},
      {"\\tribbs/DISPLAY\\1.Bbs", "display one"},
      {"C:\\\\TRIBBS\\\\DISPLAY\\1.BBS", "display one"},
      {".\\tribbs\\.\\display\\1.bbs", "display one"},
      {"DOOR.SYS", "door sys"},
      {"c:door.sys", "door sys"},
      {"\\nwork\\callers.log", "log"},
      {"..\\door.sys", "door sys"},
      {"tribbs\\..\\..\\..\\door.sys", "door sys"},
      {"D:\\SUB\\FILE.TXT", "on d"},
      {"..\\..\\..\\etc\\passwd", "error 3"},  // '..' cannot reach the host's root
      {"C:\\TRIBBS\\NOPE.TXT", "error 2"},
      {"C:\\NODIR\\1.BBS", "error 3"},
      {"C:\\door.sys\\1.bbs", "error 3"},       // a file where a directory should be
      {"C:\\TRI*\\DISPLAY\\1.BBS", "error 3"},  // no wildcards on the way
      {"E:\\DOOR.SYS", "error 15"},
      {"1:\\DOOR.SYS", "error 15"},
      {"C:\\TRIBBS", "error 5"},  // a directory is not a file to open
      {"", "error 5"},            // the current directory itself
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(Slurp(c.path), c.expected) << c.path;
  }
}

// DOS names are ASCIIZ: what follows a NUL is no part of the name, whatever the host would make
// of it. A drive one level down in a directory that holds a file of its own shows any escape.
TEST(DosAsciizNames, ANameEndsAtItsFirstNul) {
  using namespace std::string_literals;
  tbtest::TempDir outer;
  WriteFile(outer / "outside.txt", "outside");
  WriteFile(outer / "drive/inside.txt", "inside");
  WriteFile(outer / "drive/sub/deeper.txt", "deeper");
  pc::DosFileSystem fs({{'C', outer / "drive"}}, 'C');
  pc::DosFileSystem::Impl& dos = fs.impl();

  struct NulCase {
    std::string path;
    int error;            // of Open for reading
    const char* content;  // when it opens
  };
  const NulCase opens[] = {
      {"C:\\..\0\\outside.txt"s, 5, ""},  // "C:\.." is the root: a directory
      {"C:\\..\0\\..\\outside.txt"s, 5, ""},
      {"INSIDE.TXT\0\\..\\..\\outside.txt"s, 0, "inside"},
      {"\0C:\\inside.txt"s, 5, ""},  // nothing before the NUL: the current directory
      {"C:\\SUB\\DEEPER.TXT\0.bak"s, 0, "deeper"},
  };
  for (const NulCase& c : opens) {
    uint16_t handle = 0;
    int error = dos.Open(c.path, OpenMode::Read, handle);
    EXPECT_EQ(error, c.error) << "case of " << c.path.size() << " bytes";
    if (error != 0) continue;
    char text[16] = {};
    uint16_t got = 0;
    EXPECT_EQ(dos.Read(handle, text, sizeof text, got), 0);
    EXPECT_EQ(std::string(text, got), c.content);
    EXPECT_EQ(dos.Close(handle), 0);
  }

  FindResult found;
  EXPECT_EQ(dos.FindFirst("C:\\..\0\\*.TXT"s, 0x2F, found), 2);  // ".." in C:\ matches nothing
  EXPECT_EQ(dos.FindFirst("C:\\..\0"s, 0x10, found), 2);
  ASSERT_EQ(dos.FindFirst("C:\\*.TXT\0\\..\\..\\*.*"s, 0x2F, found), 0);
  EXPECT_EQ(found.name, "inside.txt");

  EXPECT_EQ(dos.ChangeDirectory("C:\\..\0\\"s), 0);  // "C:\..": the root itself
  EXPECT_EQ(dos.HostCurrentDirectory(), outer / "drive");
  EXPECT_EQ(dos.ChangeDirectory("SUB\0\\..\\.."s), 0);
  EXPECT_EQ(dos.HostCurrentDirectory(), outer / "drive/sub");
  EXPECT_EQ(dos.ChangeDirectory("\0\\"s), 3);  // an empty name
  EXPECT_EQ(dos.HostCurrentDirectory(), outer / "drive/sub");

  uint16_t handle = 0;
  ASSERT_EQ(dos.Create("\\NEW.TXT\0\\..\\..\\escaped.txt"s, handle), 0);
  EXPECT_EQ(dos.Close(handle), 0);
  EXPECT_TRUE(FileExistsOnHost(outer / "drive/NEW.TXT"));
  EXPECT_FALSE(FileExistsOnHost(outer / "escaped.txt"));
}

TEST_F(DosFileSystemTest, AnExactSpellingWinsOverAnotherCase) {
  WriteFile(c_ / "Readme", "mixed");
  WriteFile(c_ / "README", "upper");
  EXPECT_EQ(Slurp("Readme"), "mixed");
  EXPECT_EQ(Slurp("README"), "upper");
  EXPECT_EQ(Slurp("readme"), "upper");  // no exact one: the first in byte order
  FindResult found;
  ASSERT_EQ(dos_.FindFirst("Readme", 0, found), 0);
  EXPECT_EQ(found.name, "Readme");
  ASSERT_EQ(dos_.FindFirst("readme", 0, found), 0);
  EXPECT_EQ(found.name, "README");
}

TEST_F(DosFileSystemTest, EveryLookUpSeesTheDirectoryAsItIsNow) {
  FindResult found;
  EXPECT_EQ(dos_.FindFirst("news.txt", 0, found), 2);
  EXPECT_EQ(Slurp("news.txt"), "error 2");
  // Created by another program between two look-ups: found at once, under another case too.
  WriteFile(c_ / "NEWS.TXT", "upper");
  ASSERT_EQ(dos_.FindFirst("news.txt", 0, found), 0);
  EXPECT_EQ(found.name, "NEWS.TXT");
  EXPECT_EQ(Slurp("news.txt"), "upper");
  // Then the exact spelling appears, and wins from then on.
  WriteFile(c_ / "news.txt", "exact");
  ASSERT_EQ(dos_.FindFirst("news.txt", 0, found), 0);
  EXPECT_EQ(found.name, "news.txt");
  EXPECT_EQ(Slurp("news.txt"), "exact");
  // Gone again: not found by either call.
  ASSERT_EQ(unlink((c_ / "news.txt").c_str()), 0);
  ASSERT_EQ(unlink((c_ / "NEWS.TXT").c_str()), 0);
  EXPECT_EQ(dos_.FindFirst("news.txt", 0, found), 2);
  EXPECT_EQ(Slurp("news.txt"), "error 2");
  // A file that became a directory is one.
  tbtest::MakeDirs(c_ / "news.txt");
  EXPECT_EQ(Slurp("news.txt"), "error 5");
  EXPECT_EQ(dos_.FindFirst("news.txt", 0, found), 2);
}

TEST_F(DosFileSystemTest, AnExactNameOfAKindNotAskedForGivesWayToAnotherCase) {
  tbtest::MakeDirs(c_ / "data");
  WriteFile(c_ / "DATA", "file");
  FindResult found;
  ASSERT_EQ(dos_.FindFirst("data", 0, found), 0);
  EXPECT_EQ(found.name, "DATA");
  ASSERT_EQ(dos_.FindFirst("data", 0x10, found), 0);
  EXPECT_EQ(found.name, "data");
  // Opening takes the exact name, whatever it is: here a directory.
  EXPECT_EQ(Slurp("data"), "error 5");
  EXPECT_EQ(Slurp("Data"), "file");
}

TEST_F(DosFileSystemTest, TheDrivesRootStaysTheDirectoryItWasWhenTheDriveWasSetUp) {
  // Another user moves the directory away and puts a link to theirs in its place.
  tbtest::TempDir theirs;
  WriteFile(theirs / "door.SYS", "theirs");
  WriteFile(theirs / "planted.txt", "planted");
  std::string moved = c_.path() + ".moved";
  ASSERT_EQ(rename(c_.path().c_str(), moved.c_str()), 0);
  ASSERT_EQ(symlink(theirs.path().c_str(), c_.path().c_str()), 0);
  FindResult found;
  EXPECT_EQ(Slurp("DOOR.SYS"), "door sys");
  EXPECT_EQ(Slurp("door.SYS"), "door sys");
  EXPECT_EQ(Slurp("C:\\TRIBBS\\DISPLAY\\1.BBS"), "display one");
  EXPECT_EQ(dos_.FindFirst("planted.txt", 0, found), 2);
  EXPECT_EQ(dos_.FindFirst("*.TXT", 0, found), 18);
  EXPECT_EQ(Slurp("planted.txt"), "error 2");
  ASSERT_EQ(unlink(c_.path().c_str()), 0);
  ASSERT_EQ(rename(moved.c_str(), c_.path().c_str()), 0);
}

TEST_F(DosFileSystemTest, WithTheProcesssDescriptorsUsedUpAFileFoundStillOpens) {
  // In a child: it uses up every descriptor it may have, as a console with many viewers can.
  // Nothing in it touches the fixture or gtest, which may need a descriptor of their own.
  pc::DosFileSystem::Impl& dos = dos_;
  pid_t child = fork();
  if (child == 0) {
    rlimit few{64, 64};
    if (setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(9);
    std::vector<int> taken;
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
    if (errno != EMFILE) _exit(10);
    // The names as they are on the host: another case would take a listing, which needs one.
    FindResult found;
    if (dos.FindFirst("door.SYS", 0, found) != 0) _exit(11);
    uint16_t first = 0, second = 0, got = 0;
    char text[16] = {};
    if (dos.Open("door.SYS", OpenMode::Read, first) != 0) _exit(12);
    if (dos.Read(first, text, sizeof text, got) != 0 || std::string(text, got) != "door sys") {
      _exit(13);
    }
    // A second file at once is one too many; the spare comes back with the close.
    if (dos.Open(".hidden", OpenMode::Read, second) != 4) _exit(14);
    // A folder on the way cannot be opened either: that is no missing path.
    if (dos.Open("TriBBS\\Display\\1.bbs", OpenMode::Read, second) != 4) _exit(18);
    if (dos.FindFirst("TriBBS\\Display\\1.bbs", 0, found) != 4) _exit(19);
    if (dos.Close(first) != 0) _exit(15);
    if (open("/dev/null", O_RDONLY) >= 0) _exit(16);  // the spare took the freed descriptor
    if (dos.Open(".hidden", OpenMode::Read, second) != 0 || dos.Close(second) != 0) _exit(17);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DosFileSystemTest, NewFilesKeepTheirCaseAndExistingOnesAreReused) {
  uint16_t handle = 0;
  ASSERT_EQ(dos_.Create("c:\\tribbs\\display\\Two.BBS", handle), 0);
  EXPECT_EQ(dos_.Close(handle), 0);
  EXPECT_TRUE(FileExistsOnHost(c_ / "TriBBS/Display/Two.BBS"));

  ASSERT_EQ(dos_.Create("DOOR.sys", handle), 0);  // truncates door.SYS, makes no second file
  uint16_t written = 0;
  EXPECT_EQ(dos_.Write(handle, "new", 3, written), 0);
  EXPECT_EQ(written, 3);
  EXPECT_EQ(dos_.Close(handle), 0);
  EXPECT_EQ(ReadFile(c_ / "door.SYS"), "new");
  EXPECT_FALSE(FileExistsOnHost(c_ / "DOOR.sys"));

  EXPECT_EQ(dos_.Create("C:\\NODIR\\X.TXT", handle), 3);
  EXPECT_EQ(dos_.Create("C:\\TRIBBS", handle), 5);
  EXPECT_EQ(dos_.Create("C:\\*.TXT", handle), 3);
  EXPECT_EQ(dos_.Create("Q:\\X.TXT", handle), 15);
}

TEST_F(DosFileSystemTest, EachDriveHasItsOwnCurrentDirectory) {
  EXPECT_EQ(CurrentDirectory(), "");
  ASSERT_EQ(dos_.ChangeDirectory("tribbs\\display"), 0);
  EXPECT_EQ(CurrentDirectory(), "TriBBS\\Display");  // as the host stores the names
  EXPECT_EQ(CurrentDirectory(3), "TriBBS\\Display");
  EXPECT_EQ(Slurp("1.BBS"), "display one");
  EXPECT_EQ(Slurp("..\\..\\DOOR.SYS"), "door sys");

  // Naming another drive changes that drive's directory; the current drive stays C:.
  ASSERT_EQ(dos_.ChangeDirectory("D:SUB"), 0);
  EXPECT_EQ(CurrentDirectory(4), "sub");
  EXPECT_EQ(CurrentDirectory(), "TriBBS\\Display");
  EXPECT_EQ(CurrentDrive(), 2);
  EXPECT_EQ(Slurp("D:FILE.TXT"), "on d");

  EXPECT_EQ(dos_.ChangeDirectory(".."), 0);
  EXPECT_EQ(CurrentDirectory(), "TriBBS");
  EXPECT_EQ(dos_.HostCurrentDirectory(), c_ / "TriBBS");
  EXPECT_EQ(dos_.ChangeDirectory("\\"), 0);
  EXPECT_EQ(CurrentDirectory(), "");

  EXPECT_EQ(dos_.ChangeDirectory("nothere"), 3);
  EXPECT_EQ(dos_.ChangeDirectory("door.sys"), 3);
  EXPECT_EQ(dos_.ChangeDirectory(""), 3);
  EXPECT_EQ(dos_.ChangeDirectory("Q:\\"), 15);
  EXPECT_EQ(CurrentDirectory(17), "error 15");
  EXPECT_EQ(CurrentDirectory(27), "error 15");
}

TEST_F(DosFileSystemTest, DriveCallsGetAndSetTheCurrentDrive) {
  EXPECT_EQ(CurrentDrive(), 2);
  pc::Regs regs;
  regs.ax = 0x0E00;
  regs.dx = 3;  // D:
  fs_.DriveCall(regs);
  EXPECT_EQ(regs.al(), 26);
  EXPECT_EQ(CurrentDrive(), 3);
  EXPECT_EQ(Slurp("SUB\\FILE.TXT"), "on d");

  regs.ax = 0x0E00;
  regs.dx = 16;  // Q: has no mapping
  fs_.DriveCall(regs);
  EXPECT_EQ(regs.al(), 26);
  EXPECT_EQ(CurrentDrive(), 3);

  regs = {};
  regs.ax = 0x4711;  // not a drive call: nothing changes
  fs_.DriveCall(regs);
  EXPECT_EQ(regs.ax, 0x4711);
}

TEST(DosFileSystemSetup, AnUnmappedStartDriveFallsBackToC) {
  tbtest::TempDir c;
  pc::DosFileSystem fs({{'C', c.path()}}, 'X');
  pc::Regs regs;
  regs.ax = 0x1900;
  fs.DriveCall(regs);
  EXPECT_EQ(regs.al(), 2);
}

TEST_F(DosFileSystemTest, HandlesRunOutAfterFifteenFiles) {
  std::vector<uint16_t> handles;
  uint16_t handle = 0;
  for (int i = 0; i < 15; ++i) {
    ASSERT_EQ(dos_.Open("DOOR.SYS", OpenMode::Read, handle), 0) << i;
    EXPECT_GE(handle, 5);  // 0-4 belong to the standard devices
    handles.push_back(handle);
  }
  EXPECT_EQ(dos_.Open("DOOR.SYS", OpenMode::Read, handle), 4);
  EXPECT_EQ(dos_.Create("NEW.TXT", handle), 4);
  ASSERT_EQ(dos_.Close(handles[3]), 0);
  EXPECT_EQ(dos_.Open("DOOR.SYS", OpenMode::Read, handle), 0);
  EXPECT_EQ(handle, handles[3]);
}

TEST_F(DosFileSystemTest, CallsOnHandlesThatAreNotOpenFilesAreRefused) {
  char byte = 0;
  uint16_t count = 0;
  uint32_t position = 0;
  for (uint16_t handle : {0, 1, 4, 7, 19, 20, 999}) {
    EXPECT_EQ(dos_.Read(handle, &byte, 1, count), 6) << handle;
    EXPECT_EQ(dos_.Write(handle, &byte, 1, count), 6) << handle;
    EXPECT_EQ(dos_.Seek(handle, 0, SeekFrom::Start, position), 6) << handle;
    EXPECT_EQ(dos_.Truncate(handle), 6) << handle;
    EXPECT_EQ(dos_.Close(handle), 6) << handle;
  }
  uint16_t handle = 0;
  ASSERT_EQ(dos_.Open("DOOR.SYS", OpenMode::Read, handle), 0);
  ASSERT_EQ(dos_.Close(handle), 0);
  EXPECT_EQ(dos_.Close(handle), 6);
}

TEST_F(DosFileSystemTest, ReadWriteSeekAndTruncate) {
  uint16_t handle = 0;
  ASSERT_EQ(dos_.Create("DATA.BIN", handle), 0);
  uint16_t count = 0;
  ASSERT_EQ(dos_.Write(handle, "hello world", 11, count), 0);
  EXPECT_EQ(count, 11);
  uint32_t position = 0;
  ASSERT_EQ(dos_.Seek(handle, 0, SeekFrom::End, position), 0);
  EXPECT_EQ(position, 11u);
  ASSERT_EQ(dos_.Seek(handle, -6, SeekFrom::Current, position), 0);
  EXPECT_EQ(position, 5u);
  ASSERT_EQ(dos_.Truncate(handle), 0);
  ASSERT_EQ(dos_.Seek(handle, 1, SeekFrom::Start, position), 0);
  char buffer[16] = {};
  ASSERT_EQ(dos_.Read(handle, buffer, sizeof buffer, count), 0);
  EXPECT_EQ(count, 4);  // short only because the file ends
  EXPECT_EQ(std::string(buffer, count), "ello");
  EXPECT_EQ(dos_.Read(handle, buffer, sizeof buffer, count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(dos_.Seek(handle, -1, SeekFrom::Start, position), 0);  // an unsigned position
  EXPECT_EQ(position, 0xFFFFFFFFu);
  EXPECT_EQ(dos_.Close(handle), 0);
  EXPECT_EQ(ReadFile(c_ / "DATA.BIN"), "hello");

  // Write mode leaves the content until it is overwritten.
  ASSERT_EQ(dos_.Open("data.bin", OpenMode::Write, handle), 0);
  EXPECT_EQ(dos_.Read(handle, buffer, 1, count), 5);  // the host refuses: not open for reading
  ASSERT_EQ(dos_.Write(handle, "J", 1, count), 0);
  EXPECT_EQ(dos_.Close(handle), 0);
  EXPECT_EQ(ReadFile(c_ / "DATA.BIN"), "Jello");
}

TEST_F(DosFileSystemTest, CreateNewMakesAFileOnlyWhereThereIsNone) {
  uint16_t handle = 0;
  // Any letter case names the file that is there; it is left as it is.
  EXPECT_EQ(dos_.CreateNew("NWORK\\CALLERS.LOG", handle), pc::dos::kFileExists);
  EXPECT_EQ(ReadFile(c_ / "nwork/callers.log"), "log");
  EXPECT_EQ(dos_.CreateNew("NODIR\\NEW.LOG", handle), 3);
  ASSERT_EQ(dos_.CreateNew("nwork\\New.Log", handle), 0);
  uint16_t count = 0;
  EXPECT_EQ(dos_.Write(handle, "first", 5, count), 0);
  EXPECT_EQ(dos_.Close(handle), 0);
  EXPECT_EQ(ReadFile(c_ / "nwork/New.Log"), "first");
  EXPECT_EQ(dos_.CreateNew("NWORK\\NEW.LOG", handle), pc::dos::kFileExists);
  EXPECT_EQ(ReadFile(c_ / "nwork/New.Log"), "first");
}

// A lock belongs to its handle: another handle on the same file, in this program or another,
// is kept out until the lock is given back or its handle closed.
TEST_F(DosFileSystemTest, ALockedRegionKeepsEveryOtherHandleOut) {
  uint16_t first = 0, second = 0, reader = 0;
  ASSERT_EQ(dos_.Open("nwork\\callers.log", OpenMode::ReadWrite, first), 0);
  ASSERT_EQ(dos_.Open("nwork\\callers.log", OpenMode::ReadWrite, second), 0);
  ASSERT_EQ(dos_.LockRegion(first, 0, 0xFFFFFFFF), 0);
  EXPECT_EQ(dos_.LockRegion(second, 0, 0xFFFFFFFF), pc::dos::kLockViolation);
  EXPECT_EQ(dos_.LockRegion(second, 100, 1), pc::dos::kLockViolation);
  EXPECT_EQ(dos_.LockRegion(second, 0, 0), 0);  // no bytes: nothing to lock
  // A host program that asks for the same lock sees it held.
  pid_t child = fork();
  if (child == 0) {
    int fd = open((c_ / "nwork/callers.log").c_str(), O_RDWR);
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    _exit(fd >= 0 && fcntl(fd, F_OFD_SETLK, &region) != 0 && errno == EAGAIN ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ASSERT_EQ(dos_.UnlockRegion(first, 0, 0xFFFFFFFF), 0);
  ASSERT_EQ(dos_.LockRegion(second, 0, 0xFFFFFFFF), 0);
  EXPECT_EQ(dos_.LockRegion(first, 0, 10), pc::dos::kLockViolation);
  EXPECT_EQ(dos_.Close(second), 0);  // closing the handle ends its lock
  EXPECT_EQ(dos_.LockRegion(first, 0, 10), 0);
  EXPECT_EQ(dos_.Close(first), 0);

  ASSERT_EQ(dos_.Open("nwork\\callers.log", OpenMode::Read, reader), 0);
  EXPECT_EQ(dos_.LockRegion(reader, 0, 10), pc::dos::kAccessDenied);  // not open for writing
  EXPECT_EQ(dos_.Close(reader), 0);
  EXPECT_EQ(dos_.LockRegion(reader, 0, 10), pc::dos::kInvalidHandle);
}

struct DeniedCase {
  const char* what;
  int (*call)(pc::DosFileSystem::Impl&);
};

TEST_F(DosFileSystemTest, ReadOnlyFilesAndDirectoriesAreAccessDenied) {
  WriteFile(c_ / "locked.txt", "keep");
  chmod((c_ / "locked.txt").c_str(), 0444);
  static uint16_t handle = 0;
  const DeniedCase cases[] = {
      {"open read-only file for writing",
       [](pc::DosFileSystem::Impl& d) { return d.Open("LOCKED.TXT", OpenMode::Write, handle); }},
      {"open read-only file for reading and writing",
       [](pc::DosFileSystem::Impl& d) {
         return d.Open("LOCKED.TXT", OpenMode::ReadWrite, handle);
       }},
      {"create over a read-only file",
       [](pc::DosFileSystem::Impl& d) { return d.Create("LOCKED.TXT", handle); }},
      {"delete a read-only file",
       [](pc::DosFileSystem::Impl& d) { return d.Delete("LOCKED.TXT"); }},
      {"open a directory",
       [](pc::DosFileSystem::Impl& d) { return d.Open("NWORK", OpenMode::Read, handle); }},
      {"delete a directory", [](pc::DosFileSystem::Impl& d) { return d.Delete("NWORK"); }},
  };
  for (const DeniedCase& c : cases) {
    EXPECT_EQ(c.call(dos_), 5) << c.what;
  }
  EXPECT_EQ(ReadFile(c_ / "locked.txt"), "keep");
  EXPECT_EQ(Slurp("locked.txt"), "keep");  // reading is allowed
}

TEST_F(DosFileSystemTest, AFileTheHostWillNotLetUsReadIsAccessDenied) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "running as root: permission bits do not stop reading";
  }
  WriteFile(c_ / "private.txt", "x");
  chmod((c_ / "private.txt").c_str(), 0);
  uint16_t handle = 0;
  EXPECT_EQ(dos_.Open("PRIVATE.TXT", OpenMode::Read, handle), 5);
}

TEST_F(DosFileSystemTest, AFullDiskGivesAShortWriteWithoutAnError) {
  WriteFile(c_ / "full.dat", "");
  tbtest::DiskFullPast full(0);
  uint16_t handle = 0;
  ASSERT_EQ(dos_.Open("FULL.DAT", OpenMode::Write, handle), 0);
  uint16_t written = 99;
  EXPECT_EQ(dos_.Write(handle, "0123456789", 10, written), 0);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(dos_.Close(handle), 0);
}

TEST_F(DosFileSystemTest, AttributesComeFromTheHost) {
  struct AttributeCase {
    const char* path;
    int error;
    uint8_t attributes;
  };
  const AttributeCase cases[] = {
      {"DOOR.SYS", 0, pc::dos::kAttrArchive},
      {"TRIBBS", 0, pc::dos::kAttrDirectory},
      {".HIDDEN", 0, pc::dos::kAttrArchive | pc::dos::kAttrHidden},
      {"MISSING.TXT", 2, 0},
      {"NODIR\\X", 3, 0},
  };
  for (const AttributeCase& c : cases) {
    uint8_t attributes = 0;
    EXPECT_EQ(dos_.GetAttributes(c.path, attributes), c.error) << c.path;
    if (c.error == 0) {
      EXPECT_EQ(attributes, c.attributes) << c.path;
    }
  }
}

TEST_F(DosFileSystemTest, ReadOnlyIsTheHostsWritePermission) {
  chmod((c_ / "door.SYS").c_str(), 0664);
  ASSERT_EQ(dos_.SetAttributes("door.sys", pc::dos::kAttrReadOnly | pc::dos::kAttrArchive), 0);
  EXPECT_EQ(HostMode(c_ / "door.SYS"), 0444u);
  uint8_t attributes = 0;
  ASSERT_EQ(dos_.GetAttributes("DOOR.SYS", attributes), 0);
  EXPECT_EQ(attributes, pc::dos::kAttrReadOnly | pc::dos::kAttrArchive);
  uint16_t handle = 0;
  EXPECT_EQ(dos_.Open("DOOR.SYS", OpenMode::ReadWrite, handle), 5);

  // Clearing it gives the owner write permission back, nothing more.
  ASSERT_EQ(dos_.SetAttributes("DOOR.SYS", pc::dos::kAttrArchive), 0);
  EXPECT_EQ(HostMode(c_ / "door.SYS"), 0644u);
  ASSERT_EQ(dos_.GetAttributes("DOOR.SYS", attributes), 0);
  EXPECT_EQ(attributes, pc::dos::kAttrArchive);
  EXPECT_EQ(dos_.Delete("DOOR.SYS"), 0);

  EXPECT_EQ(dos_.SetAttributes("NWORK\\CALLERS.LOG", pc::dos::kAttrDirectory), 5);
  EXPECT_EQ(dos_.SetAttributes("NWORK\\CALLERS.LOG", pc::dos::kAttrVolume), 5);
  EXPECT_EQ(dos_.SetAttributes("MISSING.TXT", 0), 2);
  // A directory's host permissions stay as they are.
  mode_t before = HostMode(c_ / "nwork");
  EXPECT_EQ(dos_.SetAttributes("NWORK", pc::dos::kAttrReadOnly), 0);
  EXPECT_EQ(HostMode(c_ / "nwork"), before);
}

TEST_F(DosFileSystemTest, DeleteRemovesTheFileWhateverTheCase) {
  EXPECT_EQ(dos_.Delete("\\NWORK\\Callers.Log"), 0);
  EXPECT_FALSE(FileExistsOnHost(c_ / "nwork/callers.log"));
  EXPECT_EQ(dos_.Delete("\\NWORK\\CALLERS.LOG"), 2);
  EXPECT_EQ(dos_.Delete("\\NOPE\\CALLERS.LOG"), 3);
  EXPECT_EQ(dos_.Delete("*.SYS"), 2);  // no wildcards for deleting
  EXPECT_TRUE(FileExistsOnHost(c_ / "door.SYS"));
}

TEST_F(DosFileSystemTest, FindFirstHonoursTheAttributeMask) {
  WriteFile(c_ / "utility.go", "");
  WriteFile(c_ / "ro.txt", "");
  chmod((c_ / "ro.txt").c_str(), 0444);
  struct FindCase {
    const char* path;
    uint8_t mask;
    int error;
    const char* name;
    uint8_t attributes;
  };
  const FindCase cases[] = {
      {"UTILITY.GO", 0x2F, 0, "utility.go", 0x20},
      {"C:\\TRIBBS", 0x2F, 2, "", 0},  // a directory is not asked for
      {"C:\\TRIBBS", 0x10, 0, "TriBBS", 0x10},
      {".HIDDEN", 0x2F, 0, ".hidden", 0x22},
      {".HIDDEN", 0x00, 2, "", 0},
      {"RO.TXT", 0x00, 0, "ro.txt", 0x21},  // read-only and archive are normal files
      {"*.SYS", 0x00, 0, "door.SYS", 0x20},
      {"C:\\TRIBBS\\DISPLAY\\?.BBS", 0x2F, 0, "1.bbs", 0x20},
      {"/tribbs/display/*.*", 0x2F, 0, "1.bbs", 0x20},
      {"NWORK\\*.*", 0x2F, 0, "callers.log", 0x20},
      {"*.XYZ", 0x2F, 18, "", 0},
      {"C:\\NODIR\\*.*", 0x2F, 3, "", 0},
      {"DOOR.SYS\\*.*", 0x2F, 3, "", 0},
      {"E:\\*.*", 0x2F, 15, "", 0},
      {"", 0x2F, 2, "", 0},
      {"C:\\", 0x2F, 2, "", 0},
  };
  for (const FindCase& c : cases) {
    FindResult found;
    EXPECT_EQ(dos_.FindFirst(c.path, c.mask, found), c.error) << c.path;
    if (c.error == 0) {
      EXPECT_EQ(found.name, c.name) << c.path;
      EXPECT_EQ(found.attributes, c.attributes) << c.path;
    }
  }
  FindResult found;
  ASSERT_EQ(dos_.FindFirst("D:\\SUB\\FILE.TXT", 0, found), 0);
  EXPECT_EQ(found.size, 4u);
}

TEST(DosPatterns, WildcardsMatchAsOnDos) {
  struct PatternCase {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const PatternCase cases[] = {
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"FOO.*", "foo", true},
      {"FOO.*", "foo.bar", true},
      {"FOO.*", "foobar", false},
      {"*.BBS", "1.bbs", true},
      {"?.BBS", "12.bbs", false},
      {"?.BBS", "1.bbs", true},
      {"A*B", "AxxB", true},
      {"A*B", "AxxBc", false},
      {"*", "x.y", true},
      {"UTILITY.GO", "Utility.Go", true},
      {"UTILITY.GO", "UTILITY.GOX", false},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(pc::dospath::MatchesPattern(c.pattern, c.name), c.matches)
        << c.pattern << " " << c.name;
  }
}

TEST(DosErrors, HostErrorsMapToDosNumbers) {
  struct ErrorCase {
    int hostErrno;
    bool writing;
    int dosError;
  };
  const ErrorCase cases[] = {
      {ENOENT, false, 2}, {ENOTDIR, false, 3}, {EACCES, false, 5}, {EPERM, true, 5},
      {EROFS, true, 5},   {EISDIR, false, 5},  {EMFILE, false, 4}, {ENFILE, true, 4},
      {EBADF, false, 5},  {EIO, false, 100},   {EIO, true, 101},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(pc::DosErrorForHost(c.hostErrno, c.writing), c.dosError) << c.hostErrno;
  }
}

// A host that counts how often the terminal was handed to a child and taken back, and names
// the child's standard descriptors.
class CountingHost : public pc::Host {
 public:
  int suspended = 0, resumed = 0;
  ChildDescriptors forChild;
  int64_t NowMicros() override { return 0; }
  int64_t LocalTimeMicros() override { return 0; }
  uint32_t WaitForEvents(int64_t, const std::vector<pc::HostWait>&) override { return 0; }
  void TakeKeys(std::deque<pc::KeyPair>&) override {}
  bool HasLocalScreen() const override { return false; }
  void Present(const pc::ScreenView&, bool) override {}
  void SpeakerTone(unsigned) override {}
  void StandardError(const char*, int) override {}
  ChildDescriptors SuspendForChild() override {
    ++suspended;
    return forChild;
  }
  void ResumeAfterChild() override { ++resumed; }
  void Shutdown(const pc::ScreenView&) override {}
};

bool NoChildLeft() {
  int status = 0;
  return waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

TEST_F(DosFileSystemTest, ExecRunsAHostProgramAndWaitsForIt) {
  CountingHost host;
  EXPECT_EQ(dos_.Exec(host, "/bin/true", "", {}), 0);
  EXPECT_EQ(host.suspended, 1);
  EXPECT_EQ(host.resumed, 1);
  EXPECT_TRUE(NoChildLeft());

  // A bare name is looked for on the search path.
  EXPECT_EQ(dos_.Exec(host, "true", "", {}), 0);
  EXPECT_EQ(host.resumed, 2);
}

TEST_F(DosFileSystemTest, AProgramThatCannotStartIsFileNotFound) {
  WriteFile(c_ / "notexec.sh", "#!/bin/sh\n");
  chmod((c_ / "notexec.sh").c_str(), 0644);
  CountingHost host;
  for (const std::string& program : {std::string("/nonexistent/program"),
                                     std::string("no-such-program-anywhere"), c_ / "notexec.sh"}) {
    EXPECT_EQ(dos_.Exec(host, program, "", {}), 2) << program;
    EXPECT_TRUE(NoChildLeft()) << program;
  }
  EXPECT_EQ(dos_.Exec(host, "", "", {}), 2);
  EXPECT_EQ(host.suspended, host.resumed);
}

TEST_F(DosFileSystemTest, TheChildGetsTheTailTheEnvironmentAndTheCurrentDirectory) {
  WriteFile(c_ / "probe.sh",
            "#!/bin/sh\npwd -P > \"$1\"\necho \"$#:$2:$GREETING:$HOME\" >> \"$1\"\n");
  chmod((c_ / "probe.sh").c_str(), 0755);
  ASSERT_EQ(dos_.ChangeDirectory("TRIBBS\\DISPLAY"), 0);
  CountingHost host;
  ASSERT_EQ(dos_.Exec(host, c_ / "probe.sh", "  out.txt   second ", {{"GREETING", "hi there"}}), 0);
  char* real = realpath((c_ / "TriBBS/Display").c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  std::string expectedDirectory = real;
  free(real);
  // Only the machine's environment reaches the child: HOME is not part of it.
  EXPECT_EQ(ReadFile(c_ / "TriBBS/Display/out.txt"), expectedDirectory + "\n2:second:hi there:\n");
}

// The host's variables for the child (its terminal's type, the user's home) take the place of
// the machine's own of the same name; the others stay.
TEST_F(DosFileSystemTest, TheHostsVariablesForTheChildTakePrecedence) {
  WriteFile(c_ / "probe.sh", "#!/bin/sh\necho \"$TERM:$HOME:$GREETING:$SHELL\" > \"$1\"\n");
  chmod((c_ / "probe.sh").c_str(), 0755);
  CountingHost host;
  host.forChild.environment = {{"TERM", "tmux-256color"}, {"HOME", "/home/sysop"}};
  ASSERT_EQ(dos_.Exec(host, c_ / "probe.sh", "out.txt",
                      {{"TERM", "dumb"}, {"HOME", "/"}, {"GREETING", "hi"}}),
            0);
  EXPECT_EQ(ReadFile(c_ / "out.txt"), "tmux-256color:/home/sysop:hi:\n");
}

// The child's standard input, output and error are the ones the host names, never the
// process's own (which may be a caller's socket); one the host leaves out is /dev/null.
TEST_F(DosFileSystemTest, TheChildGetsTheStandardDescriptorsTheHostNames) {
  WriteFile(c_ / "probe.sh",
            "#!/bin/sh\nread line\necho \"out:$line\"\necho \"err:$line\" >&2\n"
            "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\necho \"$fds\" > \"$1\"\n");
  chmod((c_ / "probe.sh").c_str(), 0755);
  int input[2], output[2], error[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(error, O_CLOEXEC), 0);
  ASSERT_EQ(write(input[1], "typed\n", 6), 6);
  close(input[1]);

  CountingHost host;
  host.forChild = {input[0], output[1], error[1], false, {}};
  ASSERT_EQ(dos_.Exec(host, c_ / "probe.sh", "first.txt", {}), 0);
  close(input[0]);
  close(output[1]);
  close(error[1]);
  auto drain = [](int fd) {
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(fd);
    return text;
  };
  EXPECT_EQ(drain(output[0]), "out:typed\n");
  EXPECT_EQ(drain(error[0]), "err:typed\n");

  host.forChild = {};
  ASSERT_EQ(dos_.Exec(host, c_ / "probe.sh", "second.txt", {}), 0);
  EXPECT_EQ(ReadFile(c_ / "second.txt"), "/dev/null\n/dev/null\n/dev/null\n");
  EXPECT_EQ(host.resumed, 2);
}

// The calls of dos.h on an installed machine.

TEST(DosMachineCalls, EnvironmentLookupGivesEmptyForUnsetNames) {
  tbtest::SimPcOptions options;
  options.environment = {{"COMSPEC", "/bin/sh"}, {"Path", "x"}, {"PATH", "y"}};
  tbtest::SimPc machine(options);
  EXPECT_EQ(pc::dos::GetEnv("COMSPEC"), "/bin/sh");
  EXPECT_EQ(pc::dos::GetEnv("comspec"), "/bin/sh");
  EXPECT_EQ(pc::dos::GetEnv("PATH"), "y");  // the exact spelling first
  EXPECT_EQ(pc::dos::GetEnv("TEMP"), "");
  EXPECT_EQ(pc::dos::GetEnv(""), "");
}

TEST(DosMachineCalls, TheCommandLineIsSplitAtBlanks) {
  tbtest::SimPcOptions options;
  options.commandLine = {"C:\\DOORS\\TOLLBELL.EXE", "tollbell.cfg", "/L  3", ""};
  tbtest::SimPc machine(options);
  EXPECT_EQ(pc::dos::ParamCount(), 3);
  const char* expected[] = {"C:\\DOORS\\TOLLBELL.EXE", "tollbell.cfg", "/L", "3", "", ""};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(pc::dos::ParamStr(i), expected[i]) << i;
  }
  EXPECT_EQ(pc::dos::ParamStr(-1), "");
}

TEST(DosMachineCalls, WithoutArgumentsThereAreNoParameters) {
  tbtest::SimPc machine;
  EXPECT_EQ(pc::dos::ParamCount(), 0);
  EXPECT_EQ(pc::dos::ParamStr(1), "");
}

TEST(DosMachineCalls, ExecHandsTheTerminalToTheChildAndRunsItWhereDosIs) {
  tbtest::SimPcOptions options;
  options.environment = {{"MARK", "from the machine"}};
  tbtest::SimPc machine(options);
  WriteFile(machine.HostPath("Work/probe.sh"), "#!/bin/sh\necho \"$MARK\" > \"$1\"\n");
  chmod(machine.HostPath("Work/probe.sh").c_str(), 0755);
  ASSERT_EQ(pc::dos::ChangeDirectory("C:\\WORK"), 0);
  EXPECT_EQ(pc::dos::Exec(machine.HostPath("Work/probe.sh"), "seen.txt"), 0);
  EXPECT_EQ(machine.host().ChildRuns(), 1);
  EXPECT_EQ(ReadFile(machine.HostPath("Work/seen.txt")), "from the machine\n");
  EXPECT_EQ(pc::dos::Exec("/nonexistent/shell", ""), 2);
  EXPECT_TRUE(NoChildLeft());
}

TEST(DosMachineCalls, FileCallsReachTheMachinesDriveC) {
  tbtest::SimPc machine;
  uint16_t handle = 0;
  ASSERT_EQ(pc::dos::Create("C:\\Fresh.Txt", handle), 0);
  uint16_t written = 0;
  ASSERT_EQ(pc::dos::Write(handle, "abc", 3, written), 0);
  ASSERT_EQ(pc::dos::Close(handle), 0);
  EXPECT_EQ(ReadFile(machine.HostPath("Fresh.Txt")), "abc");
  FindResult found;
  ASSERT_EQ(pc::dos::FindFirst("FRESH.TXT", 0x2F, found), 0);
  EXPECT_EQ(found.size, 3u);
  pc::Regs regs;
  regs.ax = 0x1900;
  pc::Intr(0x21, regs);
  EXPECT_EQ(regs.al(), 2);
}

}  // namespace

namespace {

// What a look-up of each DOS path gives, as Slurp words it: a link anywhere below the root is
// never followed, whatever it points at, and the file behind it keeps its bytes.
TEST_F(DosFileSystemTest, NoLinkBelowTheRootIsFollowed) {
  tbtest::TempDir outside;
  WriteFile(outside / "secret.txt", "outside");
  WriteFile(outside / "sub/1.bbs", "outside display");
  ASSERT_EQ(symlink((outside / "secret.txt").c_str(), (c_ / "nwork/out.log").c_str()), 0);
  ASSERT_EQ(symlink((c_ / "door.SYS").c_str(), (c_ / "nwork/in.log").c_str()), 0);
  ASSERT_EQ(symlink((outside / "sub").c_str(), (c_ / "OUTDIR").c_str()), 0);
  ASSERT_EQ(symlink("TriBBS", (c_ / "INDIR").c_str()), 0);
  struct Case {
    const char* path;
    const char* slurped;  // reading
    int written;          // opening for writing, then creating
  };
  const Case cases[] = {
      {"NWORK\\OUT.LOG", "error 5", 5},
      {"nwork\\in.log", "error 5", 5},
      {"OUTDIR\\1.BBS", "error 5", 5},
      {"C:\\INDIR\\DISPLAY\\1.BBS", "error 5", 5},
      {"outdir\\..\\door.SYS", "door sys", 0},  // ".." goes up by name, never through the link
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Slurp(c.path), c.slurped) << c.path;
    uint16_t handle = 0;
    int opened = dos_.Open(c.path, OpenMode::ReadWrite, handle);
    EXPECT_EQ(opened, c.written) << c.path;
    if (opened == 0) dos_.Close(handle);
    int created = dos_.Create(c.path, handle);
    EXPECT_EQ(created, c.written) << c.path;
    if (created == 0) dos_.Close(handle);
    EXPECT_NE(dos_.CreateNew(c.path, handle), 0) << c.path;
  }
  EXPECT_EQ(ReadFile(outside / "secret.txt"), "outside");
  EXPECT_EQ(ReadFile(outside / "sub/1.bbs"), "outside display");
  EXPECT_EQ(ReadFile(c_ / "TriBBS/Display/1.bbs"), "display one");
  // A link is a name that is there: found, but neither a folder nor made read-only through.
  FindResult found;
  EXPECT_EQ(dos_.FindFirst("NWORK\\OUT.LOG", 0, found), 0);
  EXPECT_EQ(found.attributes & pc::dos::kAttrArchive, 0);
  EXPECT_EQ(dos_.ChangeDirectory("OUTDIR"), 3);
  EXPECT_EQ(dos_.SetAttributes("NWORK\\OUT.LOG", pc::dos::kAttrReadOnly), 5);
  EXPECT_EQ(HostMode(outside / "secret.txt") & 0200, 0200u);
  // What the sysop's log is told names the link.
  EXPECT_EQ(Slurp("OUTDIR\\1.BBS"), "error 5");
  EXPECT_EQ(dos_.lastErrorDetail, c_ / "OUTDIR: a symbolic link, not followed");
}

// A file opened for writing or created is a plain file: a pipe (with or without a reader) or a
// device is refused at once, and reading one never waits.
TEST_F(DosFileSystemTest, OnlyAPlainFileIsWrittenAndNothingWaitsToOpen) {
  ASSERT_EQ(mkfifo((c_ / "nwork/pipe.log").c_str(), 0666), 0);
  // A device only where the test may make one (root).
  const bool device = mknod((c_ / "nwork/null.log").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  for (const char* path : {"NWORK\\PIPE.LOG", "NWORK\\NULL.LOG"}) {
    if (!device && std::string(path) == "NWORK\\NULL.LOG") continue;  // no mknod here
    uint16_t handle = 0;
    EXPECT_EQ(dos_.Open(path, OpenMode::Write, handle), 5) << path;
    EXPECT_EQ(dos_.Open(path, OpenMode::ReadWrite, handle), 5) << path;
    EXPECT_EQ(dos_.Create(path, handle), 5) << path;
  }
  // Read: the open does not wait for a writer, and there is nothing to read.
  EXPECT_EQ(Slurp("NWORK\\PIPE.LOG"), "");
}

// A file system of its own with a private folder, made by it below a temporary home.
class PrivateFolderTest : public ::testing::Test {
 protected:
  PrivateFolderTest()
      : folder_(home_ / "state/tollbell"),
        fs_({{'C', c_.path()}}, 'C', folder_),
        dos_(fs_.impl()) {
    WriteFile(c_ / "nwork/callers.log", "log");
  }

  tbtest::TempDir c_, home_;
  std::string folder_;
  pc::DosFileSystem fs_;
  pc::DosFileSystem::Impl& dos_;
};

// The folder is made 0700; a file's private name comes from the file itself, whatever the path
// that opened it, and lives on the last free drive.
TEST_F(PrivateFolderTest, AFilesPrivateNameIsTheSameByEveryPath) {
  EXPECT_FALSE(FileExistsOnHost(home_ / "state")) << "made only once it is asked for";
  struct stat st {};
  ASSERT_EQ(stat((c_ / "nwork/callers.log").c_str(), &st), 0);
  char name[96];
  std::snprintf(name, sizeof name, "Z:\\callers_log.%llx.%llx.jnl",
                static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  uint16_t first = 0, second = 0;
  ASSERT_EQ(dos_.Open("C:\\NWORK\\CALLERS.LOG", OpenMode::ReadWrite, first), 0);
  ASSERT_EQ(dos_.Open("nwork\\..\\nwork\\callers.log", OpenMode::Read, second), 0);
  std::string one, two;
  ASSERT_EQ(dos_.PrivateFileFor(first, "jnl", one), 0);
  ASSERT_EQ(dos_.PrivateFileFor(second, "jnl", two), 0);
  EXPECT_EQ(one, name);
  EXPECT_EQ(two, name);
  EXPECT_EQ(HostMode(folder_), 0700u);
  // The private drive is a drive like any other.
  uint16_t journal = 0;
  ASSERT_EQ(dos_.CreateNew(one, journal), 0);
  EXPECT_EQ(dos_.Close(journal), 0);
  EXPECT_TRUE(FileExistsOnHost(folder_ + "/" + std::string(name).substr(3)));
  EXPECT_EQ(dos_.PrivateFileFor(19, "jnl", one), pc::dos::kInvalidHandle);
  dos_.Close(first);
  dos_.Close(second);
}

// A folder that others could add names to is no private folder: the PC has none then.
TEST(PrivateFolder, AFolderOthersMayEnterOrOfAnotherUserIsNone) {
  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;  // 0: the test's own user
    const char* why;
  };
  const Case cases[] = {
      {"readable by others", 0755, 0, "not a private folder of this user"},
      {"writable by its group", 0770, 0, "not a private folder of this user"},
      {"of another user", 0700, 65534, "not a private folder of this user (owner 65534"},
  };
  for (const Case& c : cases) {
    if (c.owner != 0 && geteuid() != 0) continue;  // only root gives a folder away
    tbtest::TempDir c_drive, folder;
    WriteFile(c_drive / "callers.log", "log");
    ASSERT_EQ(chmod(folder.path().c_str(), c.mode), 0);
    if (c.owner != 0) {
      ASSERT_EQ(chown(folder.path().c_str(), c.owner, c.owner), 0);
    }
    pc::DosFileSystem fs({{'C', c_drive.path()}}, 'C', folder.path());
    uint16_t handle = 0;
    ASSERT_EQ(fs.impl().Open("CALLERS.LOG", OpenMode::ReadWrite, handle), 0);
    std::string path;
    EXPECT_EQ(fs.impl().PrivateFileFor(handle, "jnl", path), pc::dos::kInvalidFunction) << c.what;
    EXPECT_NE(fs.impl().lastErrorDetail.find(c.why), std::string::npos)
        << c.what << ": " << fs.impl().lastErrorDetail;
    // Without a private folder the lock is the file's own, as before.
    EXPECT_EQ(fs.impl().LockRegion(handle, 0, 0xFFFFFFFF), 0) << c.what;
    fs.impl().Close(handle);
  }
}

// What a file is, as the host says it, for a program that must know who could have written it.
TEST_F(PrivateFolderTest, TheTrustOfAFileComesFromTheHost) {
  tbtest::TempDir scratch;
  WriteFile(c_ / "open/shared.log", "x");
  ASSERT_EQ(chmod((c_ / "open").c_str(), 0777), 0);
  WriteFile(c_ / "nwork/linked.log", "x");
  ASSERT_EQ(link((c_ / "nwork/linked.log").c_str(), (scratch / "second").c_str()), 0);
  WriteFile(c_ / "nwork/theirs.log", "x");
  ASSERT_EQ(chmod((c_ / "nwork/theirs.log").c_str(), 0666), 0);
  struct Case {
    const char* path;
    bool plain, othersMayWrite, shared;
  };
  const Case cases[] = {
      {"NWORK\\CALLERS.LOG", true, false, false},
      {"OPEN\\SHARED.LOG", true, false, true},
      {"NWORK\\LINKED.LOG", false, false, false},
      {"NWORK\\THEIRS.LOG", true, true, false},
  };
  for (const Case& c : cases) {
    uint16_t handle = 0;
    ASSERT_EQ(dos_.Open(c.path, OpenMode::Read, handle), 0) << c.path;
    pc::dos::FileTrust trust;
    ASSERT_EQ(dos_.GetFileTrust(handle, trust), 0) << c.path;
    EXPECT_EQ(trust.plainFile, c.plain) << c.path;
    EXPECT_TRUE(trust.ownUser) << c.path;
    EXPECT_EQ(trust.othersMayWrite, c.othersMayWrite) << c.path;
    EXPECT_EQ(trust.inSharedFolder, c.shared) << c.path;
    dos_.Close(handle);
  }
}

// With a private folder, a lock is held on a lock file there as well: another handle (another
// node of this user) is kept out by it, a writer's lock on the file still keeps the lock off,
// and a reader's lock on the file no longer does.
TEST_F(PrivateFolderTest, AReadersLockDoesNotKeepALockOff) {
  const std::string log = c_ / "nwork/callers.log";
  struct Case {
    const char* what;
    short otherLock;  // what another program holds on the whole file (F_UNLCK: nothing)
    int result;
  };
  const Case cases[] = {
      {"nothing held", F_UNLCK, 0},
      {"a reader's lock", F_RDLCK, 0},
      {"a writer's lock", F_WRLCK, pc::dos::kLockViolation},
  };
  for (const Case& c : cases) {
    int other = open(log.c_str(), (c.otherLock == F_RDLCK ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    ASSERT_GE(other, 0);
    if (c.otherLock != F_UNLCK) {
      struct flock whole {};
      whole.l_type = c.otherLock;
      whole.l_whence = SEEK_SET;
      ASSERT_EQ(fcntl(other, F_OFD_SETLK, &whole), 0) << c.what;
    }
    uint16_t mine = 0, node = 0;
    ASSERT_EQ(dos_.Open("NWORK\\CALLERS.LOG", OpenMode::ReadWrite, mine), 0);
    ASSERT_EQ(dos_.Open("NWORK\\CALLERS.LOG", OpenMode::ReadWrite, node), 0);
    EXPECT_EQ(dos_.LockRegion(mine, 0, 0xFFFFFFFF), c.result) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(dos_.LockRegion(node, 0, 0xFFFFFFFF), pc::dos::kLockViolation) << c.what;
      EXPECT_EQ(dos_.UnlockRegion(mine, 0, 0xFFFFFFFF), 0) << c.what;
      EXPECT_EQ(dos_.LockRegion(node, 0, 0xFFFFFFFF), 0) << c.what;
    } else {
      // Given up whole: the lock file is free for the next one.
      close(other);
      other = -1;
      EXPECT_EQ(dos_.LockRegion(node, 0, 0xFFFFFFFF), 0) << c.what;
    }
    dos_.Close(mine);
    dos_.Close(node);
    if (other >= 0) close(other);
  }
}

}  // namespace
