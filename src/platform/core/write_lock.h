// Write locks on a region of a host file that other programs see (open file description
// locks), taken without waiting, and what stands in their way. A program that may only read a
// file can hold no more than a read lock on it: a writer that must not be held up by readers
// asks whether that is all that is there.
#pragma once
#include <cstdint>

namespace pc {

// One lock call on length bytes from offset: type is F_WRLCK or F_UNLCK. 0, or the host's errno
// (EAGAIN or EACCES: another holds part of it).
int TryRegionLock(int fd, uint32_t offset, uint32_t length, short type);

// Whether what keeps a write lock off the region is read locks only (no other write lock on any
// part of it).
bool OnlyReadLocked(int fd, uint32_t offset, uint32_t length);

}  // namespace pc
