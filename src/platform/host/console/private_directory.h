// Directories that hold a door's console sockets, and the peers on them. A root door serving
// its console in a directory another user can write would let that user swap the socket for
// a fake door, or turn the door's own calls on files elsewhere; so a directory is used only
// when it belongs to this user (or root) and no one else can write to it, checked on the
// opened directory itself, and every later call is made relative to that descriptor. A viewer
// may look into another user's directory of that kind: no one else can write to it, so only its
// owner or root can have made a socket there, and those are the doors it trusts.
#pragma once
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <string>

namespace pc {

// Opens path as a directory (its last component must not be a symbolic link) and checks it:
// owned by this process's effective user or by root, no write bit for its group or for others.
// With create, a missing directory is made 0700 from the start (its missing parents too, the
// same way). The descriptor (close-on-exec), or -1 with why one line naming the directory and
// what is wrong with it.
// What is wrong is said with the command that mends it.
int OpenPrivateDirectory(const std::string& path, bool create, std::string& why);
// For a viewer: the same, but the directory may belong to any user.
int OpenWatchedDirectory(const std::string& path, std::string& why);

// The same rules for a directory already open (fd from open or openat); false with why naming
// shownPath. With anyOwner, as for OpenWatchedDirectory.
bool DirectoryIsPrivate(int directoryFd, const std::string& shownPath, std::string& why,
                        bool anyOwner = false);

// A user as messages name it: "tollbell (999)", or the number alone when it has no name.
std::string UserName(uid_t uid);

// True when uid is this process's effective user or root: the users a console may trust.
bool IsTrustedUser(uid_t uid);
// For a viewer, in an open directory checked by OpenWatchedDirectory: those two, and the
// directory's owner.
bool IsTrustedIn(int directoryFd, uid_t uid);

// The peer of a connected Unix socket runs as this process's effective user or as root
// (SO_PEERCRED). False with why saying which user it runs as.
bool PeerIsTrusted(int socketFd, std::string& why);
// For a viewer: the peer runs as a user IsTrustedIn the directory; false with why naming the
// rule and the users.
bool PeerIsTrustedIn(int socketFd, int directoryFd, std::string& why);
// Why a file of uid in the directory is not trusted, for a viewer ("belongs to user ...").
std::string UntrustedOwner(int directoryFd, uid_t uid);

// A Unix socket address for name inside the open directory, reached through the directory's
// descriptor (/proc/self/fd/N/name), so that bind and connect use that very directory and no
// path is looked up again. False when the name is empty, has a '/' or is too long.
bool SocketAddressIn(int directoryFd, const std::string& name, sockaddr_un& address,
                     socklen_t& length);

// Connects a new stream socket (close-on-exec; non-blocking when asked) to name in the open
// directory. The descriptor, or -1 with errno set.
int ConnectIn(int directoryFd, const std::string& name, bool nonBlocking);

// Splits a socket path into its directory ("." when it names none) and its last component.
// False when the path has no file name (empty, or ends in '/').
bool SplitSocketPath(const std::string& path, std::string& directory, std::string& name);

}  // namespace pc
