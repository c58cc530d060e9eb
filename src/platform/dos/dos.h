// DOS services of the emulated PC that pass names or buffers (int 21h functions 3Ch-43h, 47h,
// 4Bh, 4Eh, 59h, 5Bh, the record locks of 5Ch, this PC's extensions E0h and E1h and the program
// segment prefix, and the critical section of int 2Ah), in function form. Paths are DOS paths;
// they resolve through the drive table (dos_file_system.h). No symbolic link below a drive's
// root is followed, and a file opened for writing or created is a plain file; anything else is
// 5 (access denied). Every call returns 0 or a DOS error number.
#pragma once
#include <cstdint>
#include <string>

namespace pc::dos {

// DOS error numbers used by the emulated DOS and by the run-time's I/O errors.
constexpr int kOk = 0;
constexpr int kInvalidFunction = 1;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kInvalidDrive = 15;
constexpr int kNoMoreFiles = 18;
constexpr int kLockViolation = 33;
constexpr int kFileExists = 80;
constexpr int kDiskReadError = 100;   // run-time: read failed or came up short where it may not
constexpr int kDiskWriteError = 101;  // run-time: write came up short (disk full)
constexpr int kFileNotOpen = 103;

// File attributes.
constexpr uint8_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04,
                  kAttrVolume = 0x08, kAttrDirectory = 0x10, kAttrArchive = 0x20;

// Handles 0, 1 and 2 are open from the start: standard input, standard output and standard
// error; what is written to handle 2 goes to the host's standard error device. IOCTL get device
// information (int 21h AX=4400h, BX = handle) answers DX with bit 7 set for a device and, for
// handle 1, bit 1 set when standard output is the local screen (clear where the PC has none).
constexpr uint16_t kStdInput = 0, kStdOutput = 1, kStdError = 2;

enum class OpenMode : uint8_t { Read = 0, Write = 1, ReadWrite = 2 };
enum class SeekFrom : uint8_t { Start = 0, Current = 1, End = 2 };

int Open(const std::string& path, OpenMode mode, uint16_t& handle);  // 3Dh
int Create(const std::string& path, uint16_t& handle);                // 3Ch: new or truncated
// 5Bh: a new file, created only when no file of that name exists (else 80, the file untouched).
int CreateNew(const std::string& path, uint16_t& handle);
int Close(uint16_t handle);                                           // 3Eh
// 3Fh: got < count only at the end of the file.
int Read(uint16_t handle, void* buffer, uint16_t count, uint16_t& got);
// 40h: written < count when the disk is full (DOS reports no error for that).
int Write(uint16_t handle, const void* buffer, uint16_t count, uint16_t& written);
int Seek(uint16_t handle, int32_t offset, SeekFrom from, uint32_t& position);  // 42h
int Truncate(uint16_t handle);  // 40h with a count of 0: cut the file at the position
// 5Ch, as SHARE gives it: locks length bytes from offset against every other program (33 when
// another holds any of them; the caller tries again later), and unlocks them. The handle must be
// open for writing. A lock ends at the latest when its handle is closed. With a private folder
// the lock is held twice: on a lock file there that only this user can open (it is what keeps
// the nodes of this user apart) and on the file itself where it can be had; a read lock of
// another program on the file (one that can only read it) does not stop it.
int LockRegion(uint16_t handle, uint32_t offset, uint32_t length);    // 5C00h
int UnlockRegion(uint16_t handle, uint32_t offset, uint32_t length);  // 5C01h

// 59h's account, for the sysop's log: the host file the last failed file call went to and what
// the host said ("/srv/bbs/nwork/callers.log: No space left on device"), also for a write that
// came up short; empty when no call has failed on a host file. Never meant for a caller.
std::string HostErrorDetail();

// int 2Ah AH=80h and 81h: a critical section begins and ends (they nest). Inside it the program
// is not ended from outside: a request to end it (a signal to the process) waits for the end.
void BeginCriticalSection();
void EndCriticalSection();

// Extensions of this PC's DOS for a program whose folders other users' programs share
// (int 21h AH=E0h and E1h; no DOS of a real PC answers them).
//
// E0h: the DOS path of the file with this extension that belongs to the open file, in the
// program's private folder: a folder of the program's own user that no other user can add
// names to (made 0700 and checked at the first call; every node run as this user shares it).
// Its name comes from the host's identity of the open file, so every program that opens the
// same file, by whatever path, gets the same one. 1 (invalid function) when the PC has no
// private folder (HostErrorDetail says why), 6 when the handle is no open file.
int PrivateFileFor(uint16_t handle, const std::string& extension, std::string& path);

// E1h: what the host says of an open file, for a program that must know who could have
// written it.
struct FileTrust {
  bool plainFile = false;       // a regular file with no other name (link) than this one
  bool ownUser = false;         // owned by the program's own user
  bool othersMayWrite = false;  // its group or others may write it
  bool inSharedFolder = false;  // its folder lets users other than its owner (or root) add names
};
int GetFileTrust(uint16_t handle, FileTrust& trust);

int Delete(const std::string& path);                                  // 41h
int GetAttributes(const std::string& path, uint8_t& attributes);      // 4300h
int SetAttributes(const std::string& path, uint8_t attributes);       // 4301h

struct FindResult {
  std::string name;  // as stored on the host
  uint8_t attributes = 0;
  uint32_t size = 0;
};
// 4Eh: first entry matching the name (wildcards * and ? in the last part) whose attributes fit
// the mask (normal files always match; hidden, system and directory entries only when asked).
int FindFirst(const std::string& path, uint8_t attributeMask, FindResult& found);

// 47h: current directory of a drive (0 = default, 1 = A:), without drive letter or leading '\'.
int GetCurrentDirectory(uint8_t drive, std::string& directory);
int ChangeDirectory(const std::string& path);  // 3Bh

// 4Bh: runs a program with its command tail and waits for it; the sysop's terminal is handed to
// it and taken back. The program is a host program name or path (the command interpreter).
int Exec(const std::string& program, const std::string& commandTail);

// Environment of the program; a name that is not set gives an empty text.
std::string GetEnv(const std::string& name);

// The command line: ParamCount arguments split at blanks; ParamStr(0) is the program's own path.
int ParamCount();
std::string ParamStr(int index);

}  // namespace pc::dos
