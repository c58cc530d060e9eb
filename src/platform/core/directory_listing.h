// The names in a directory held open, read through a descriptor of the listing's own, so that
// the directory's descriptor (which may be O_PATH) keeps its position and nothing is looked up
// by path again.
#pragma once
#include <string>
#include <vector>

namespace pc {

// The names in the open directory dirFd ("." and ".." left out), in the host's order. False
// when it cannot be listed, with errno telling why.
bool ListDirectory(int dirFd, std::vector<std::string>& names);

}  // namespace pc
