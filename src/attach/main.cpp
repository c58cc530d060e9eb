// tollbell-attach: the sysop's view of a door that serves its console on a Unix socket
// (TOLLBELL_CONSOLE=socket:PATH), from any terminal. Given a directory of such sockets, it lists
// the nodes and attaches to the one chosen.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "attach/monitor.h"
#include "attach/node_list.h"
#include "attach/viewer.h"
#include "platform/host/console/visible_text.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("tollbell-attach %s\n", TOLLBELL_VERSION);
    return 0;
  }
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fprintf(argc == 2 ? stdout : stderr,
                 "usage: tollbell-attach SOCKET   attach to the door serving its console there\n"
                 "       tollbell-attach DIR      watch the nodes in DIR and attach to any\n"
                 "Ctrl-] detaches and leaves the door running.\n");
    return argc == 2 ? 0 : 2;
  }
  std::string path = argv[1];
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    std::fprintf(stderr, "tollbell-attach: %s: %s\n", pc::VisibleText(path).c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (S_ISDIR(info.st_mode)) {
    // Without a terminal (a script), the list once.
    if (!isatty(0) || !isatty(1)) return attach::PrintNodes(path);
    return attach::RunMonitor(path);
  }
  return attach::RunViewer(path);
}
