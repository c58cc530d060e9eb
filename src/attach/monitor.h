// tollbell-attach DIR on a terminal: the node monitor. It watches every door that serves its
// console in the directory (one socket a node, named for its number: node1, node2...), lists
// them live with their callers and what they do, rings once when a page starts and attaches to
// a node by its number, or with P to the one that pages. While the sysop views one node, a page
// on another rings and shows a notice, and Ctrl-P goes there. Detaching comes back to the list.
//
// The nodes tell their own changes (a watcher's connection to each door); new sockets are seen
// through inotify. Nothing wakes the monitor while nothing changes.
#pragma once
#include <string>

namespace attach {

// The program's exit code: 0 when the sysop leaves, 1 when the directory cannot be used.
int RunMonitor(const std::string& directory);

}  // namespace attach
