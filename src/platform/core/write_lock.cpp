#include "platform/core/write_lock.h"

#include <fcntl.h>

#include <cerrno>

namespace pc {

namespace {

struct flock Region(short type, uint32_t offset, uint32_t length) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(offset);
  region.l_len = static_cast<off_t>(length);
  return region;
}

}  // namespace

int TryRegionLock(int fd, uint32_t offset, uint32_t length, short type) {
  struct flock region = Region(type, offset, length);
  while (fcntl(fd, F_OFD_SETLK, &region) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

bool OnlyReadLocked(int fd, uint32_t offset, uint32_t length) {
  struct flock asWriter = Region(F_WRLCK, offset, length);
  if (fcntl(fd, F_OFD_GETLK, &asWriter) != 0 || asWriter.l_type != F_RDLCK) return false;
  // A read lock and another's write lock can lie side by side on parts of the region: asked as
  // a reader, only a write lock is in the way.
  struct flock asReader = Region(F_RDLCK, offset, length);
  return fcntl(fd, F_OFD_GETLK, &asReader) == 0 && asReader.l_type == F_UNLCK;
}

}  // namespace pc
