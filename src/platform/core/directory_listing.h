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

// The same, from the listing last made of the same directory while its modification time
// still says no entry was added, removed or renamed since; a listing is kept only when the
// directory had not changed for a while before it was made, since a change's time may be taken
// from a coarser clock. Spares a look-up that finds no exact name a listing of its own.
bool ListDirectoryRemembered(int dirFd, std::vector<std::string>& names);

}  // namespace pc
