// A process descriptor (pidfd) for a child: readable once the child has ended, so that an idle
// wait can watch for it among other descriptors. The C library's wrapper is not declared for
// C++ here, so the system call is made directly.
#pragma once
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace pc {

inline int OpenProcessDescriptor(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace pc
