#include "platform/core/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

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

namespace {

struct RememberedListing {
  bool kept = false;
  dev_t device = 0;
  ino_t inode = 0;
  int64_t modified = 0;  // nanoseconds
  std::vector<std::string> names;
};

// A door looks in a few directories (its own, the BBS's); the oldest listing makes room.
std::array<RememberedListing, 4> gRemembered;
size_t gNextRemembered = 0;
// How long a directory must have gone unchanged before a listing of it is kept.
constexpr int64_t kSettledNanos = 100'000'000;

int64_t Nanos(const timespec& t) {
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

bool ListDirectoryRemembered(int dirFd, std::vector<std::string>& names) {
  struct stat st {};
  if (fstat(dirFd, &st) != 0) return ListDirectory(dirFd, names);
  const int64_t modified = Nanos(st.st_mtim);
  for (const RememberedListing& listing : gRemembered) {
    if (listing.kept && listing.device == st.st_dev && listing.inode == st.st_ino &&
        listing.modified == modified) {
      names = listing.names;
      return true;
    }
  }
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  if (!ListDirectory(dirFd, names)) return false;
  if (Nanos(now) - modified >= kSettledNanos) {
    RememberedListing& listing = gRemembered[gNextRemembered];
    gNextRemembered = (gNextRemembered + 1) % gRemembered.size();
    listing.kept = true;
    listing.device = st.st_dev;
    listing.inode = st.st_ino;
    listing.modified = modified;
    listing.names = names;
  }
  return true;
}

}  // namespace pc
