// tollbell-attach DIR: the doors serving their consoles in a directory (one socket a node),
// each with its caller and what it is doing, paging nodes first, asked once.
#pragma once
#include <string>
#include <vector>

#include "platform/host/console/console_wire.h"

namespace attach {

struct NodeEntry {
  std::string name;  // the socket's file name
  std::string path;
  bool answered = false;
  pc::wire::NodeStatus status;
  std::string trouble;  // why it did not answer
};

// Asks every socket in the directory; paging nodes first, then by name. Nothing (and why set)
// when the directory cannot be opened or is not safe to use: another user's, or others can
// write to it.
std::vector<NodeEntry> ListNodes(const std::string& directory, std::string& why);
// Where a node's caller is, as the lists show it: the caller's address, and the BBS's number
// for the node when it is not the one the socket is known by (shownNumber); "-" for neither.
std::string CallerWhere(const pc::wire::NodeStatus& status, int shownNumber);
// The list as shown, one numbered line a node.
std::string FormatNodes(const std::string& directory, const std::vector<NodeEntry>& nodes);

// Prints the list once (for a script: tollbell-attach DIR without a terminal); the program's
// exit code, 1 when the directory cannot be used or holds no node.
int PrintNodes(const std::string& directory);

}  // namespace attach
