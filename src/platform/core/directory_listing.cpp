#include "platform/core/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pc {

bool ListDirectory(int dirFd, std::vector<std::string>& names) {
  names.clear();
  // A fresh open, not a dup: a dup would share (and move) the directory's position.
  int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    int saved = errno;
    close(fd);
    errno = saved;
    return false;
  }
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(listing);
  return true;
}

}  // namespace pc
