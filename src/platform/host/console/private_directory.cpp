/*
 * Opens a directory and judges it by its descriptor, so that the sockets in it are reached through
 * the very directory that passed the checks. Both public openers run OpenDirectory, which finds
 * the directory by name in its opened parent and hands the new descriptor to DirectoryIsPrivate.
 * The caller owns the descriptor it gets and passes it to the address, connect and peer functions,
 * so it has to stay open while those are in use. Nothing is kept between calls; failures are told
 * in why, or in errno by ConnectIn.
 */
#include "platform/host/console/private_directory.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pc {

namespace {

// The mask drops the file type bits: st_mode 040775 of a directory gives "0775".
std::string Octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
  return text;
}

// path without its trailing slashes ("/" stays "/").
std::string Trimmed(const std::string& path) {
  std::string out = path;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// What stops path (at name in parentFd) from being opened as a directory, for the message.
std::string OpenFailure(int parentFd, const std::string& name, const std::string& path, int error) {
  // Opening a symbolic link with O_DIRECTORY and O_NOFOLLOW may fail with either code, so the
  // entry itself is looked at, without following it, to tell a link from a plain file.
  if (error == ENOTDIR || error == ELOOP) {
    struct stat info {};
    if (fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(info.st_mode)) return path + ": is a symbolic link";
      return path + ": is not a directory";
    }
  }
  if (error == ENOENT) return path + ": does not exist";
  return path + ": " + std::strerror(error);
}

// The owner of the open directory; -1 when it cannot be told.
uid_t OwnerOf(int directoryFd) {
  struct stat info {};
  return fstat(directoryFd, &info) == 0 ? info.st_uid : uid_t(-1);
}

std::string PlainUserName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // A failed lookup, a buffer that is too small included, falls back to the number, so messages
  // always have something to show.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::to_string(uid);
  }
  return found->pw_name;
}

// Who is trusted, for a message: "this user (sam (1000)), root or the directory's owner
// (tollbell (999))"; owner -1 (or one of the others) leaves the owner out.
std::string TrustedUsers(uid_t owner) {
  std::vector<std::string> users;
  if (geteuid() != 0) users.push_back("this user (" + UserName(geteuid()) + ")");
  users.push_back("root");
  if (owner != uid_t(-1) && owner != geteuid() && owner != 0) {
    users.push_back("the directory's owner (" + UserName(owner) + ")");
  }
  // "root" is always in the list, so front() exists. The last entry is joined with " or " and
  // those before it with ", ".
  std::string rule = users.front();
  for (size_t i = 1; i < users.size(); ++i) {
    rule += (i + 1 == users.size() ? " or " : ", ") + users[i];
  }
  return rule;
}

// Declared ahead because the public openers call it, while it calls OpenPrivateDirectory itself to
// make missing parents.
int OpenDirectory(const std::string& givenPath, bool create, bool anyOwner, std::string& why);

}  // namespace

std::string UserName(uid_t uid) {
  std::string name = PlainUserName(uid);
  std::string number = std::to_string(uid);
  // PlainUserName gives the number back for a user without a name; the comparison avoids "999
  // (999)".
  return name == number ? number : name + " (" + number + ")";
}

bool IsTrustedUser(uid_t uid) {
  return uid == geteuid() || uid == 0;
}

bool IsTrustedIn(int directoryFd, uid_t uid) {
  return IsTrustedUser(uid) || uid == OwnerOf(directoryFd);
}

std::string UntrustedOwner(int directoryFd, uid_t uid) {
  return "belongs to user " + UserName(uid) + ", not to " + TrustedUsers(OwnerOf(directoryFd));
}

bool DirectoryIsPrivate(int directoryFd, const std::string& shownPath, std::string& why,
                        bool anyOwner) {
  struct stat info {};
  if (fstat(directoryFd, &info) != 0) {
    why = shownPath + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    why = shownPath + ": is not a directory";
    return false;
  }
  // anyOwner lifts this ownership rule only; the write bits below are checked for everyone. The
  // chown hint takes PlainUserName, since "sam (1000)" would not work as a command argument.
  if (!anyOwner && !IsTrustedUser(info.st_uid)) {
    why = shownPath + ": belongs to user " + UserName(info.st_uid) + ", not to " +
          TrustedUsers(uid_t(-1)) + "; make it this user's (chown " + PlainUserName(geteuid()) +
          " " + shownPath + ") or name a directory of its own";
    return false;
  }
  // When both bits are set, others are named. The sticky bit makes no difference: a directory of
  // mode 1777 is refused too.
  const char* writer = (info.st_mode & S_IWOTH) ? "others" : "its group";
  if (info.st_mode & (S_IWOTH | S_IWGRP)) {
    why = shownPath + ": " + writer + " can write to it (mode " + Octal(info.st_mode) +
          "); make it private: chmod 700 " + shownPath;
    return false;
  }
  return true;
}

int OpenPrivateDirectory(const std::string& givenPath, bool create, std::string& why) {
  return OpenDirectory(givenPath, create, false, why);
}

int OpenWatchedDirectory(const std::string& givenPath, std::string& why) {
  return OpenDirectory(givenPath, false, true, why);
}

namespace {

int OpenDirectory(const std::string& givenPath, bool create, bool anyOwner, std::string& why) {
  std::string path = Trimmed(givenPath);
  if (path.empty()) {
    why = "the directory name is empty";
    return -1;
  }
  // The parent is opened once and the directory is found in it by name, so that what is made
  // and what is checked are the same directory.
  std::string parent, name;
  // "/run/door" splits into "/run" and "door", "/door" into "/" and "door", and a bare "door" is
  // looked up in ".". The root has no name in a parent, so it is opened as "." in itself.
  size_t slash = path.rfind('/');
  if (path == "/") {
    parent = "/";
    name = ".";
  } else if (slash == std::string::npos) {
    parent = ".";
    name = path;
  } else {
    parent = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
  int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Recursion makes the missing levels from the top down: for "a/b/c" with only "a" there, the
  // inner call makes and checks "a/b" and returns its descriptor as the parent for "c".
  if (parentFd < 0 && errno == ENOENT && create) {
    // A missing parent is made the same way; only this program's own directories are made.
    parentFd = OpenPrivateDirectory(parent, true, why);
    if (parentFd < 0) return -1;
  } else if (parentFd < 0) {
    why = OpenFailure(AT_FDCWD, parent, parent, errno);
    return -1;
  }
  if (create) {
    // 0700 asks for no more than the owner's bits, whatever the umask takes away.
    int made = mkdirat(parentFd, name.c_str(), 0700);
    int error = errno;
    // EEXIST is no failure here: whatever already has the name must still pass the openat and the
    // checks below.
    if (made != 0 && error != EEXIST) {
      why = path + ": cannot make it: " + std::strerror(error);
      close(parentFd);
      return -1;
    }
  }
  int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // OpenFailure looks the name up in parentFd, so the parent is closed only afterwards.
    why = OpenFailure(parentFd, name, path, errno);
    close(parentFd);
    return -1;
  }
  close(parentFd);
  if (!DirectoryIsPrivate(fd, path, why, anyOwner)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool PeerIsTrustedIn(int socketFd, int directoryFd, std::string& why) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  // The kernel supplies these credentials for the connected socket; the peer does not send them as
  // data.
  if (getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    why = std::string("cannot read the peer's credentials: ") + std::strerror(errno);
    return false;
  }
  if (!IsTrustedIn(directoryFd, credentials.uid)) {
    why = "the peer runs as user " + UserName(credentials.uid) + ", not as " +
          TrustedUsers(OwnerOf(directoryFd));
    return false;
  }
  return true;
}

bool PeerIsTrusted(int socketFd, std::string& why) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    why = std::string("cannot read the peer's credentials: ") + std::strerror(errno);
    return false;
  }
  if (!IsTrustedUser(credentials.uid)) {
    why = "the peer runs as user " + UserName(credentials.uid) + ", not as " +
          TrustedUsers(uid_t(-1));
    return false;
  }
  return true;
}

bool SocketAddressIn(int directoryFd, const std::string& name, sockaddr_un& address,
                     socklen_t& length) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (directoryFd < 0 || name.empty() || name.find('/') != std::string::npos) return false;
  // The path goes through this process's own descriptor table, so the address works only in this
  // process and only while directoryFd is open.
  std::string path = "/proc/self/fd/" + std::to_string(directoryFd) + "/" + name;
  // Equal size is refused too, which leaves room for the closing NUL that the memset has already
  // put there.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  // The length counts the family field, the path and its NUL: "/proc/self/fd/7/door" has 20
  // characters, so 21 are added to the offset.
  length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

int ConnectIn(int directoryFd, const std::string& name, bool nonBlocking) {
  sockaddr_un address{};
  socklen_t length = 0;
  if (!SocketAddressIn(directoryFd, name, address, length)) {
    // SocketAddressIn sets no errno, so one is given here for each of its refusals, an empty name
    // or one with a '/' included.
    errno = ENAMETOOLONG;
    return -1;
  }
  // With nonBlocking, a listener whose queue is full makes connect fail at once with EAGAIN
  // instead of waiting.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return -1;
  int connected;
  do {
    connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) {
    // close may change errno, so the reason connect failed is kept across it.
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool SplitSocketPath(const std::string& path, std::string& directory, std::string& name) {
  if (path.empty() || path.back() == '/') return false;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    directory = ".";
    name = path;
  } else {
    directory = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
  // "." and ".." name directories, not sockets. On this refusal directory and name have already
  // been written; the early return above leaves them untouched.
  return !name.empty() && name != "." && name != "..";
}

}  // namespace pc
