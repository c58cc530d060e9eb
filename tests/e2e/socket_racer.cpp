// Another user racing a door for the path of its console socket, for the end-to-end tests: it
// keeps swapping things under the door's feet in a directory it can write, as fast as it can,
// for SECONDS.
//
// Usage: socket_racer MODE DIR NAME TARGET SECONDS
//   swap  whenever DIR/NAME is a socket, a symbolic link to TARGET is renamed over it (a door
//         that sets the socket's mode by its path afterwards sets TARGET's)
//   flip  DIR/NAME keeps turning from nothing into a symbolic link to TARGET and back (a door
//         that makes the directory and then sets its mode by path sets TARGET's); an empty
//         directory made there is removed again
// Prints "ready" once it runs.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double Seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 || (std::strcmp(argv[1], "swap") != 0 && std::strcmp(argv[1], "flip") != 0)) {
    std::fprintf(stderr, "usage: socket_racer swap|flip DIR NAME TARGET SECONDS\n");
    return 2;
  }
  bool swap = std::strcmp(argv[1], "swap") == 0;
  std::string path = std::string(argv[2]) + "/" + argv[3];
  std::string spare = std::string(argv[2]) + "/.racer-" + std::to_string(getpid());
  const char* target = argv[4];
  double deadline = Seconds() + std::atof(argv[5]);
  if (swap && symlink(target, spare.c_str()) != 0) {
    std::perror(spare.c_str());
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  for (unsigned long n = 1;; ++n) {
    if (swap) {
      struct stat info {};
      if (lstat(path.c_str(), &info) == 0) {
        if (S_ISSOCK(info.st_mode)) {
          rename(spare.c_str(), path.c_str());
          symlink(target, spare.c_str());
        } else if (S_ISLNK(info.st_mode)) {
          unlink(path.c_str());  // for the next start
        }
      }
    } else {
      if (symlink(target, path.c_str()) == 0) unlink(path.c_str());
      rmdir(path.c_str());
    }
    if (n % 1024 == 0 && Seconds() > deadline) return 0;
  }
}
